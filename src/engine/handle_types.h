// A process's handles by object type: reading the system's two answers (every handle of every
// process with its type index, and the table of type names) and grouping one process's handles into
// the evidence of its alert. Platform-free: the Windows census hands the raw buffers in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alert_sink.h"

namespace quenmarl {

// The object type names by type index, as the system numbers the types in its handle records.
class HandleTypeNames {
public:
    // The name of the type with that index; null when the table has none.
    const std::wstring* Find(std::uint32_t typeIndex) const;
    void Set(std::uint32_t typeIndex, std::wstring name);
    bool Empty() const { return byIndex_.empty(); }
    // The index of the type of that name, if the table has it.
    std::optional<std::uint32_t> IndexOf(std::wstring_view name) const;
    // The table with every index moved by `offset` (names moved below 0 are dropped).
    HandleTypeNames Shifted(int offset) const;

private:
    std::vector<std::wstring> byIndex_;  // empty string: no type of that index
};

// Reads the answer of NtQueryObject(ObjectTypesInformation) in the 64-bit layout: the number of
// types, then, from the first pointer-aligned offset, one type record after another, each followed
// by its name and padded to pointer alignment. Each name goes to the index its record carries
// (TypeIndex), not to its position: Windows numbers its types from 2. Nothing when the buffer is
// cut short or a record does not fit in it.
std::optional<HandleTypeNames> ParseObjectTypes(std::span<const std::byte> buffer);

// One process's handles counted by type index.
struct ProcessHandleCounts {
    std::uint32_t pid = 0;
    std::uint32_t total = 0;
    std::vector<std::uint32_t> byTypeIndex;  // handles per type index; shorter than the highest index + 1 when none
};

// Reads the answer of NtQuerySystemInformation(SystemExtendedHandleInformation) in the 64-bit
// layout and counts the handles of each pid asked for, in the order asked (a pid asked twice is
// counted once, at its first place). Nothing when the buffer is shorter than the count it declares.
std::optional<std::vector<ProcessHandleCounts>> CountHandlesByType(std::span<const std::byte> buffer,
                                                                   std::span<const std::uint32_t> pids);

// How far the handle list's type indexes lie from those the type records carry, found from one
// handle whose type is known (its process, its value, its type's name): the list's index for that
// handle minus the record's TypeIndex. Windows numbers both alike (0); Wine numbers its handle list
// by the records' positions, two below their TypeIndex (-2). Nothing when the handle is not listed
// or the type has no record.
std::optional<int> HandleIndexOffset(std::span<const std::byte> handles, std::uint64_t pid, std::uint64_t handleValue,
                                     const HandleTypeNames& names, std::wstring_view typeName);

// True when every type index the counts use has a name in the table.
bool NamesCover(const HandleTypeNames& names, const ProcessHandleCounts& counts);

// The counts under their type names (a type the table lacks is "Type <index>"), in index order.
std::vector<HandleTypeCount> NameHandleTypes(const ProcessHandleCounts& counts, const HandleTypeNames& names);

// The evidence of one process's handles: the types most numerous first, ties by name, at most
// AlertEvidence::kKeptHandleTypes of them; the others only counted. Types without handles are left out.
AlertEvidence GroupHandleTypes(std::vector<HandleTypeCount> types);

// The handle types as one line, the most numerous first: "Event 3100, File 1200, Key 640, Thread 80,
// +4 types", at most `named` types by name and the rest counted; empty without handle types.
std::wstring HandleTypesText(const AlertEvidence& evidence, std::size_t named = 4);

// Reads the handles of processes by type, once for several processes.
class IHandleCensus {
public:
    // One list per pid, in the order given: that process's handles by type, empty when none of its
    // handles was seen (it ended, or the system lists none). False when the system's handles could
    // not be read at all; the lists are then empty.
    virtual bool Read(std::span<const std::uint32_t> pids, std::vector<std::vector<HandleTypeCount>>& byPid) = 0;
    virtual ~IHandleCensus() = default;
};

// Gives every alert that broke a handle limit the handles of its process by type, with one read of
// the census for all of them; alerts of other limits, and a process whose handles were not seen,
// keep no evidence. Without such an alert, or without a census, nothing is read.
void AttachHandleTypes(std::vector<AlertRecord>& alerts, IHandleCensus* census);

}  // namespace quenmarl
