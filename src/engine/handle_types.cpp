/*
 * Decodes the system's raw type list and handle list and turns them into handle counts by type
 * name for alerts. ParseObjectTypes builds the name table and CountHandlesByType tallies handles
 * by type index; NameHandleTypes joins the two, and GroupHandleTypes merges, orders and shortens
 * the result. HandleIndexOffset and Shifted bring the names to the handle list's numbering, which
 * must happen before the join. AttachHandleTypes runs the last stage, from a census to the
 * evidence stored in the alerts.
 */
#include "engine/handle_types.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/format.h"
#include "common/trace.h"

namespace quenmarl {
namespace {

// The 64-bit layouts of the two answers, as offsets, so that both builds read them alike.
namespace types_layout {
constexpr std::size_t kFirstRecord = 8;    // after the ULONG count, aligned to a pointer
constexpr std::size_t kRecordBytes = 104;  // OBJECT_TYPE_INFORMATION
constexpr std::size_t kNameLength = 0;     // TypeName.Length, in bytes
constexpr std::size_t kNameMaximum = 2;    // TypeName.MaximumLength: the room the name takes
constexpr std::size_t kTypeIndex = 90;
constexpr std::size_t kAlignment = 8;
}  // namespace types_layout

namespace handles_layout {
constexpr std::size_t kFirstEntry = 16;   // NumberOfHandles and a reserved pointer-sized field
constexpr std::size_t kEntryBytes = 40;   // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX
constexpr std::size_t kProcessId = 8;     // UniqueProcessId
constexpr std::size_t kHandleValue = 16;  // HandleValue
constexpr std::size_t kTypeIndex = 30;    // ObjectTypeIndex
}  // namespace handles_layout

// Copies the bytes instead of casting the pointer, so the field's alignment doesn't matter. The
// caller must already have checked that sizeof(T) bytes lie within the buffer.
template <typename T>
T Read(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

const std::wstring* HandleTypeNames::Find(std::uint32_t typeIndex) const {
    if (typeIndex >= byIndex_.size() || byIndex_[typeIndex].empty()) return nullptr;
    return &byIndex_[typeIndex];
}

// Growing the table leaves empty names in the gap. An empty name means "no such type" to Find,
// IndexOf and Shifted.
void HandleTypeNames::Set(std::uint32_t typeIndex, std::wstring name) {
    if (typeIndex >= byIndex_.size()) byIndex_.resize(typeIndex + 1);
    byIndex_[typeIndex] = std::move(name);
}

std::optional<std::uint32_t> HandleTypeNames::IndexOf(std::wstring_view name) const {
    for (std::uint32_t i = 0; i < byIndex_.size(); ++i) {
        if (!byIndex_[i].empty() && byIndex_[i] == name) return i;
    }
    return std::nullopt;
}

HandleTypeNames HandleTypeNames::Shifted(int offset) const {
    HandleTypeNames shifted;
    for (std::uint32_t i = 0; i < byIndex_.size(); ++i) {
        // Signed arithmetic lets a target below zero show as such instead of wrapping: with offset
        // -2, index 5 moves to 3, while index 1 would land on -1 and is dropped.
        const long long to = static_cast<long long>(i) + offset;
        if (!byIndex_[i].empty() && to >= 0) shifted.Set(static_cast<std::uint32_t>(to), byIndex_[i]);
    }
    return shifted;
}

std::optional<HandleTypeNames> ParseObjectTypes(std::span<const std::byte> buffer) {
    using namespace types_layout;
    if (buffer.size() < sizeof(std::uint32_t)) return std::nullopt;
    const auto count = Read<std::uint32_t>(buffer.data());
    HandleTypeNames names;
    std::size_t at = kFirstRecord;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` was rounded up after the previous record and may lie past the end when the last
        // name has no padding. Testing that first keeps the unsigned subtraction from wrapping.
        if (at > buffer.size() || buffer.size() - at < kRecordBytes) return std::nullopt;
        const std::byte* record = buffer.data() + at;
        const auto length = Read<std::uint16_t>(record + kNameLength);
        // Taking the larger of the two lengths means the bounds check below covers every byte of
        // the name that is read.
        const auto room = std::max(Read<std::uint16_t>(record + kNameMaximum), length);
        const std::size_t nameAt = at + kRecordBytes;
        if (buffer.size() - nameAt < room) return std::nullopt;
        std::wstring name(length / sizeof(char16_t), L'\0');
        // Copied unit by unit, since wchar_t may be wider than the 16-bit units in the buffer.
        for (std::size_t c = 0; c < name.size(); ++c) {
            name[c] = static_cast<wchar_t>(Read<char16_t>(buffer.data() + nameAt + c * sizeof(char16_t)));
        }
        const auto index = Read<std::uint8_t>(record + kTypeIndex);
        if (!name.empty()) names.Set(index, std::move(name));
        // The next record starts on an 8-byte boundary: with room 14 the name takes 16 bytes, so a
        // record at 8 is followed by one at 8 + 104 + 16 = 128.
        at = nameAt + (room + kAlignment - 1) / kAlignment * kAlignment;
    }
    return names;
}

std::optional<std::vector<ProcessHandleCounts>> CountHandlesByType(std::span<const std::byte> buffer,
                                                                   std::span<const std::uint32_t> pids) {
    using namespace handles_layout;
    if (buffer.size() < kFirstEntry) return std::nullopt;
    const auto count = Read<std::uint64_t>(buffer.data());
    // Dividing the space, rather than multiplying the count, can't overflow on a huge count. A
    // 100-byte buffer has room for (100 - 16) / 40 = 2 entries.
    if (count > (buffer.size() - kFirstEntry) / kEntryBytes) return std::nullopt;
    std::vector<ProcessHandleCounts> result;
    for (const std::uint32_t pid : pids) {
        // A repeated pid gets one result, and a pid without handles keeps its result with a total
        // of 0. The results follow the order in which the pids first appear.
        if (std::none_of(result.begin(), result.end(), [pid](const auto& r) { return r.pid == pid; })) {
            result.push_back({pid, 0, {}});
        }
    }
    if (result.empty()) return result;
    const std::byte* entry = buffer.data() + kFirstEntry;
    for (std::uint64_t i = 0; i < count; ++i, entry += kEntryBytes) {
        const auto pid = Read<std::uint64_t>(entry + kProcessId);
        // A handful of processes at most: a walk is quicker than any lookup structure.
        for (ProcessHandleCounts& wanted : result) {
            if (wanted.pid != pid) continue;
            const auto type = Read<std::uint16_t>(entry + kTypeIndex);
            if (type >= wanted.byTypeIndex.size()) wanted.byTypeIndex.resize(type + 1u);
            ++wanted.byTypeIndex[type];
            ++wanted.total;
            break;
        }
    }
    return result;
}

// Finds the entry of one known handle and compares its type index with the recorded one: 14 in the
// list against 16 in the names gives -2, the offset Shifted takes. Pid and handle value must both
// match, because different processes can hold equal handle values.
std::optional<int> HandleIndexOffset(std::span<const std::byte> handles, std::uint64_t pid, std::uint64_t handleValue,
                                     const HandleTypeNames& names, std::wstring_view typeName) {
    using namespace handles_layout;
    const std::optional<std::uint32_t> recorded = names.IndexOf(typeName);
    if (!recorded || handles.size() < kFirstEntry) return std::nullopt;
    const auto count = Read<std::uint64_t>(handles.data());
    if (count > (handles.size() - kFirstEntry) / kEntryBytes) return std::nullopt;
    const std::byte* entry = handles.data() + kFirstEntry;
    for (std::uint64_t i = 0; i < count; ++i, entry += kEntryBytes) {
        if (Read<std::uint64_t>(entry + kProcessId) != pid || Read<std::uint64_t>(entry + kHandleValue) != handleValue) {
            continue;
        }
        return static_cast<int>(Read<std::uint16_t>(entry + kTypeIndex)) - static_cast<int>(*recorded);
    }
    return std::nullopt;
}

bool NamesCover(const HandleTypeNames& names, const ProcessHandleCounts& counts) {
    // Zero counters are mostly gaps below a higher index, so they need no name.
    for (std::uint32_t type = 0; type < counts.byTypeIndex.size(); ++type) {
        if (counts.byTypeIndex[type] != 0 && !names.Find(type)) return false;
    }
    return true;
}

std::vector<HandleTypeCount> NameHandleTypes(const ProcessHandleCounts& counts, const HandleTypeNames& names) {
    std::vector<HandleTypeCount> types;
    for (std::uint32_t type = 0; type < counts.byTypeIndex.size(); ++type) {
        if (counts.byTypeIndex[type] == 0) continue;
        const std::wstring* name = names.Find(type);
        // An index without a name still counts, under a label such as "Type 70".
        types.push_back({name ? *name : Format(L"Type %u", type), counts.byTypeIndex[type]});
    }
    return types;
}

AlertEvidence GroupHandleTypes(std::vector<HandleTypeCount> types) {
    // Two indexes may carry one name (a table read before a type was added): they count as one type.
    std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.typeName < b.typeName; });
    std::vector<HandleTypeCount> merged;
    for (HandleTypeCount& type : types) {
        if (type.count == 0) continue;
        if (!merged.empty() && merged.back().typeName == type.typeName) {
            merged.back().count += type.count;
        } else {
            merged.push_back(std::move(type));
        }
    }
    // The stable sort keeps types with equal counts in name order, so equal input gives equal
    // text.
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    AlertEvidence evidence;
    const std::size_t kept = std::min(merged.size(), AlertEvidence::kKeptHandleTypes);
    // Types past the limit survive as a number of types and a sum of their handles.
    for (std::size_t i = kept; i < merged.size(); ++i) {
        ++evidence.otherHandleTypes;
        evidence.otherHandles += merged[i].count;
    }
    merged.resize(kept);
    evidence.handleTypes = std::move(merged);
    return evidence;
}

std::wstring HandleTypesText(const AlertEvidence& evidence, std::size_t named) {
    std::wstring text;
    const std::size_t shown = std::min(named, evidence.handleTypes.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (!text.empty()) text += L", ";
        text += Format(L"%s %u", evidence.handleTypes[i].typeName, evidence.handleTypes[i].count);
    }
    // Counts the types held but not named plus those already cut off: 5 held, 3 named and 2 cut
    // off give "+4 types". `shown` never exceeds the size, so the subtraction can't wrap.
    const std::size_t more = evidence.handleTypes.size() - shown + evidence.otherHandleTypes;
    if (more != 0) text += Format(L", +%zu type%s", more, more == 1 ? L"" : L"s");
    return text;
}

void AttachHandleTypes(std::vector<AlertRecord>& alerts, IHandleCensus* census) {
    if (!census) return;
    // Each process once, even when several of its rules alerted: their alerts share one evidence.
    std::vector<std::uint32_t> pids;
    for (const AlertRecord& alert : alerts) {
        if ((alert.violationBits & kViolationHandleLimits) && std::find(pids.begin(), pids.end(), alert.pid) == pids.end()) {
            pids.push_back(alert.pid);
        }
    }
    if (pids.empty()) return;
    std::vector<std::vector<HandleTypeCount>> byPid;
    // Results are matched to pids by position alone, so a list of another length is discarded and
    // the alerts stay as they were.
    if (!census->Read(pids, byPid) || byPid.size() != pids.size()) return;
    std::vector<std::shared_ptr<const AlertEvidence>> evidence(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (!byPid[i].empty()) evidence[i] = std::make_shared<const AlertEvidence>(GroupHandleTypes(std::move(byPid[i])));
    }
    for (AlertRecord& alert : alerts) {
        if (!(alert.violationBits & kViolationHandleLimits)) continue;
        // The search always succeeds, because the same violation test filled `pids` above. A
        // process with no types listed gets a null evidence pointer.
        const auto at = std::find(pids.begin(), pids.end(), alert.pid) - pids.begin();
        alert.evidence = evidence[static_cast<std::size_t>(at)];
        if (alert.evidence) {
            DebugTrace(L"AttachHandleTypes - PID %u (%s): %s", alert.pid, alert.processName,
                       HandleTypesText(*alert.evidence));
        }
    }
}

}  // namespace quenmarl
