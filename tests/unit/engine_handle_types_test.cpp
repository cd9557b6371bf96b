// Handles by type: the system's type list and handle list as bytes, the grouping into an alert's
// evidence, its one-line text, and the one read per poll that gives handle alerts their evidence.
#include <gtest/gtest.h>

#include <cstring>

#include "common/format.h"
#include "engine/evaluation.h"
#include "engine/handle_types.h"
#include "fake_clock.h"
#include "recording_sink.h"
#include "rule_builder.h"

namespace quenmarl {
namespace {

template <typename T>
void Put(std::vector<std::byte>& bytes, std::size_t at, T value) {
    if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

struct TypeRecord {
    std::u16string name;
    std::uint8_t typeIndex;
};

// The type list as the system answers it: the count, then from offset 8 each 104-byte record, its
// name (with its terminating zero, as MaximumLength counts it) and padding to 8 bytes.
std::vector<std::byte> TypeList(const std::vector<TypeRecord>& types) {
    std::vector<std::byte> bytes;
    Put<std::uint32_t>(bytes, 0, static_cast<std::uint32_t>(types.size()));
    std::size_t at = 8;
    for (const TypeRecord& type : types) {
        const auto length = static_cast<std::uint16_t>(type.name.size() * 2);
        Put<std::uint16_t>(bytes, at, length);
        Put<std::uint16_t>(bytes, at + 2, static_cast<std::uint16_t>(length + 2));
        Put<std::uint32_t>(bytes, at + 16, 0xDEADBEEF);  // the object counts, never read
        Put<std::uint8_t>(bytes, at + 90, type.typeIndex);
        for (std::size_t c = 0; c <= type.name.size(); ++c) {
            Put<char16_t>(bytes, at + 104 + c * 2, c < type.name.size() ? type.name[c] : u'\0');
        }
        at += 104 + (length + 2u + 7u) / 8u * 8u;
        bytes.resize(at);
    }
    return bytes;
}

struct Handle {
    std::uint64_t pid;
    std::uint16_t typeIndex;
};

// The handle list: its count and a reserved field, then one 40-byte entry per handle.
std::vector<std::byte> HandleList(const std::vector<Handle>& handles) {
    std::vector<std::byte> bytes(16 + handles.size() * 40);
    Put<std::uint64_t>(bytes, 0, handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const std::size_t at = 16 + i * 40;
        Put<std::uint64_t>(bytes, at, 0xFFFF800000000000ull + i);  // the object's address
        Put<std::uint64_t>(bytes, at + 8, handles[i].pid);
        Put<std::uint64_t>(bytes, at + 16, 4 * (i + 1));            // the handle value
        Put<std::uint16_t>(bytes, at + 30, handles[i].typeIndex);
    }
    return bytes;
}

std::vector<HandleTypeCount> Named(const std::vector<std::byte>& handles, const HandleTypeNames& names,
                                   std::uint32_t pid) {
    const std::uint32_t pids[] = {pid};
    const auto counts = CountHandlesByType(handles, pids);
    if (!counts || counts->size() != 1) return {};
    return NameHandleTypes(counts->front(), names);
}

TEST(HandleTypeNames, MapsEachRecordByItsOwnTypeIndexInEveryLayout) {
    // Windows numbers its type records from 2 (the first record is index 2) and its handle list
    // alike; Wine's records carry the same TypeIndex, but its handle list numbers the types by
    // position. A known handle (this process's event) tells the two apart; mapping by position alone
    // would shift every name by two on Windows.
    struct Layout {
        const char* name;
        std::uint8_t firstRecordIndex;
        int handleOffset;  // handle list index minus record TypeIndex
    };
    for (const Layout layout : {Layout{"windows", 2, 0}, Layout{"wine", 2, -2}, Layout{"records by position", 0, 0}}) {
        SCOPED_TRACE(layout.name);
        const std::uint8_t t = layout.firstRecordIndex;
        // Names of lengths that pad differently: "Key" (8 bytes with its zero), "Event" (12), "Thread" (14).
        const auto list = TypeList({{u"Type", t}, {u"Directory", static_cast<std::uint8_t>(t + 1)},
                                    {u"Event", static_cast<std::uint8_t>(t + 2)}, {u"Key", static_cast<std::uint8_t>(t + 3)},
                                    {u"Thread", static_cast<std::uint8_t>(t + 4)}});
        const std::optional<HandleTypeNames> records = ParseObjectTypes(list);
        ASSERT_TRUE(records);
        EXPECT_EQ(records->IndexOf(L"Event"), t + 2u);
        const auto h = [&](std::uint32_t recordIndex) { return static_cast<std::uint16_t>(recordIndex + layout.handleOffset); };
        // The first handle is the known event of process 99 (value 4).
        const auto handles = HandleList({{99, h(t + 2u)}, {40, h(t + 2u)}, {40, h(t + 2u)}, {40, h(t + 3u)},
                                         {41, h(t + 4u)}, {40, h(t + 4u)}});
        const std::optional<int> offset = HandleIndexOffset(handles, 99, 4, *records, L"Event");
        ASSERT_EQ(offset, layout.handleOffset);
        const HandleTypeNames names = records->Shifted(*offset);
        const std::vector<HandleTypeCount> expected = {{L"Event", 2}, {L"Key", 1}, {L"Thread", 1}};
        EXPECT_EQ(Named(handles, names, 40), expected);
        EXPECT_EQ(names.Find(h(t + 5u)), nullptr);
        EXPECT_FALSE(HandleIndexOffset(handles, 99, 8, *records, L"Event")) << "a handle not listed";
        EXPECT_FALSE(HandleIndexOffset(handles, 99, 4, *records, L"Mutant")) << "a type without a record";
    }
}

TEST(HandleTypeNames, AnIndexOutsideTheTableIsNamedByNumberAndReported) {
    const HandleTypeNames names = *ParseObjectTypes(TypeList({{u"Event", 2}}));
    const std::uint32_t pids[] = {7};
    const auto counts = CountHandlesByType(HandleList({{7, 2}, {7, 9}, {7, 9}}), pids);
    ASSERT_TRUE(counts);
    EXPECT_FALSE(NamesCover(names, counts->front()));
    const std::vector<HandleTypeCount> expected = {{L"Event", 1}, {L"Type 9", 2}};
    EXPECT_EQ(NameHandleTypes(counts->front(), names), expected);
}

TEST(HandleTypeNames, BuffersCutShortAreRefused) {
    // The last name ("File" and its zero: 10 bytes, padded to 16) cut by one byte.
    const auto types = TypeList({{u"Event", 2}, {u"File", 3}});
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{8 + 103}, types.size() - 7}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ParseObjectTypes(std::span(types).first(cut)));
    }
    EXPECT_TRUE(ParseObjectTypes(types));

    const auto handles = HandleList({{1, 2}, {1, 2}});
    const std::uint32_t pids[] = {1};
    for (const std::size_t cut : {std::size_t{0}, std::size_t{15}, handles.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(CountHandlesByType(std::span(handles).first(cut), pids));
    }
    // A count far beyond the buffer (a torn answer) is refused, not read past the end.
    auto torn = handles;
    Put<std::uint64_t>(torn, 0, ~0ull);
    EXPECT_FALSE(CountHandlesByType(torn, pids));
}

TEST(CountHandlesByType, CountsOnlyThePidsAskedInTheirOrderEachOnce) {
    const auto handles = HandleList({{5, 2}, {9, 3}, {5, 3}, {6, 2}, {5, 2}, {0x100000009ull, 2}});
    const std::uint32_t pids[] = {9, 5, 9, 77};
    const auto counts = CountHandlesByType(handles, pids);
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size(), 3u);
    EXPECT_EQ((*counts)[0].pid, 9u);
    EXPECT_EQ((*counts)[0].total, 1u) << "a process id beyond 32 bits is another process";
    EXPECT_EQ((*counts)[1].pid, 5u);
    EXPECT_EQ((*counts)[1].total, 3u);
    EXPECT_EQ((*counts)[1].byTypeIndex, (std::vector<std::uint32_t>{0, 0, 2, 1}));
    EXPECT_EQ((*counts)[2].pid, 77u);
    EXPECT_EQ((*counts)[2].total, 0u);
}

TEST(GroupHandleTypes, MostNumerousFirstTiesByNameAtMostSixteenKept) {
    struct Case {
        const char* what;
        std::vector<HandleTypeCount> in;
        std::vector<HandleTypeCount> kept;
        std::uint32_t otherTypes, otherHandles;
    };
    std::vector<HandleTypeCount> twenty;
    for (std::uint32_t i = 0; i < 20; ++i) twenty.push_back({Format(L"T%02u", i), 100 - i});
    const std::vector<HandleTypeCount> sixteen(twenty.begin(), twenty.begin() + 16);
    const Case cases[] = {
        {"sorted", {{L"Key", 640}, {L"Event", 3100}, {L"Thread", 80}, {L"File", 1200}},
         {{L"Event", 3100}, {L"File", 1200}, {L"Key", 640}, {L"Thread", 80}}, 0, 0},
        {"ties by name", {{L"Mutant", 5}, {L"Event", 5}, {L"Key", 9}}, {{L"Key", 9}, {L"Event", 5}, {L"Mutant", 5}}, 0, 0},
        {"one name under two indexes counts once", {{L"Event", 2}, {L"File", 3}, {L"Event", 2}},
         {{L"Event", 4}, {L"File", 3}}, 0, 0},
        {"types without handles are left out", {{L"Event", 0}, {L"File", 1}}, {{L"File", 1}}, 0, 0},
        {"the rest counted", twenty, sixteen, 4, 84 + 83 + 82 + 81},
        {"nothing", {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlertEvidence evidence = GroupHandleTypes(c.in);
        EXPECT_EQ(evidence.handleTypes, c.kept);
        EXPECT_EQ(evidence.otherHandleTypes, c.otherTypes);
        EXPECT_EQ(evidence.otherHandles, c.otherHandles);
        EXPECT_EQ(evidence.dump, AlertEvidence::Dump::None);
    }
}

TEST(HandleTypesText, NamesTheFirstTypesAndCountsTheRest) {
    const AlertEvidence eight = GroupHandleTypes({{L"Event", 3100}, {L"File", 1200}, {L"Key", 640}, {L"Thread", 80},
                                                  {L"Mutant", 9}, {L"Section", 8}, {L"Timer", 7}, {L"Port", 6}});
    EXPECT_EQ(HandleTypesText(eight), L"Event 3100, File 1200, Key 640, Thread 80, +4 types");
    EXPECT_EQ(HandleTypesText(GroupHandleTypes({{L"Event", 3}, {L"File", 2}})), L"Event 3, File 2");
    EXPECT_EQ(HandleTypesText(GroupHandleTypes({{L"Event", 3}, {L"File", 2}}), 1), L"Event 3, +1 type");
    AlertEvidence cut = GroupHandleTypes({{L"Event", 3}});
    cut.otherHandleTypes = 2;  // kept types all shown, some beyond them
    EXPECT_EQ(HandleTypesText(cut, 16), L"Event 3, +2 types");
    EXPECT_EQ(HandleTypesText(AlertEvidence{}), L"");
}

// A census that answers from a table and counts its reads.
class FakeCensus final : public IHandleCensus {
public:
    bool Read(std::span<const std::uint32_t> pids, std::vector<std::vector<HandleTypeCount>>& byPid) override {
        reads.emplace_back(pids.begin(), pids.end());
        byPid.clear();
        if (fail) return false;
        for (const std::uint32_t pid : pids) {
            const auto it = table.find(pid);
            byPid.push_back(it == table.end() ? std::vector<HandleTypeCount>{} : it->second);
        }
        return true;
    }
    std::map<std::uint32_t, std::vector<HandleTypeCount>> table;
    std::vector<std::vector<std::uint32_t>> reads;
    bool fail = false;
};

ProcessSample Sample(std::uint32_t pid, std::wstring name, std::uint32_t handles, std::uint32_t threads) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.handleCount = handles;
    s.threadCount = threads;
    return s;
}

TEST(HandleTypesAtAlertTime, OneReadPerPollOnlyForHandleAlertsWhichCarryTheirProcessTypes) {
    test::FakeClock clock;
    test::RecordingSink sink;
    RuleEvaluator evaluator(clock);
    FakeCensus census;
    census.table[20] = {{L"Event", 500}, {L"File", 7}};
    census.table[30] = {{L"Key", 9}};
    ThresholdRule handles = test::MakeRule(1, L"*");
    handles.maxHandles = 100;
    handles.cooldownSeconds = 0;
    ThresholdRule both = test::MakeRule(2, L"b.exe");
    both.maxHandles = 100;
    both.maxThreads = 10;
    both.cooldownSeconds = 0;
    ThresholdRule threads = test::MakeRule(3, L"*");
    threads.maxThreads = 10;
    threads.cooldownSeconds = 0;
    const RuleList rules = {handles, both, threads};
    // a.exe: threads only; b.exe: handles under two rules and threads; c.exe: handles, no handles seen; d.exe: handles.
    const std::vector<ProcessSample> samples = {Sample(10, L"a.exe", 5, 50), Sample(20, L"b.exe", 600, 50),
                                                Sample(40, L"c.exe", 700, 1), Sample(30, L"d.exe", 200, 1)};
    evaluator.EvaluateRules(EnabledRules(rules), samples, &sink, {}, &census);

    ASSERT_EQ(census.reads.size(), 1u) << "one read for the whole poll";
    EXPECT_EQ(census.reads[0], (std::vector<std::uint32_t>{20, 40, 30})) << "each process once, in alert order";
    const auto& alerts = sink.alerts();
    ASSERT_EQ(alerts.size(), 6u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (const AlertRecord& a : alerts) order.emplace_back(a.pid, a.ruleId);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 3}, {20, 1}, {20, 2}, {20, 3}, {40, 1}, {30, 1}}))
        << "the alerts keep their evaluation order";
    EXPECT_EQ(alerts[0].evidence, nullptr) << "a thread alert reads nothing";
    ASSERT_NE(alerts[1].evidence, nullptr);
    EXPECT_EQ(HandleTypesText(*alerts[1].evidence), L"Event 500, File 7");
    EXPECT_EQ(alerts[2].evidence, alerts[1].evidence) << "two rules of one process share one evidence";
    EXPECT_EQ(alerts[3].evidence, nullptr) << "the same process's thread alert carries none";
    EXPECT_EQ(alerts[4].evidence, nullptr) << "no handles seen: no evidence";
    ASSERT_NE(alerts[5].evidence, nullptr);
    EXPECT_EQ(HandleTypesText(*alerts[5].evidence), L"Key 9");

    // A poll whose alerts break no handle limit reads nothing; a failed read leaves the alerts bare.
    evaluator.EvaluateRules(EnabledRules({threads}), samples, &sink, {}, &census);
    EXPECT_EQ(census.reads.size(), 1u);
    census.fail = true;
    evaluator.EvaluateRules(EnabledRules(rules), samples, &sink, {}, &census);
    EXPECT_EQ(census.reads.size(), 2u);
    ASSERT_EQ(sink.alerts().size(), 6u + 2u + 6u);
    for (std::size_t i = 8; i < sink.alerts().size(); ++i) EXPECT_EQ(sink.alerts()[i].evidence, nullptr);
}

TEST(HandleTypesAtAlertTime, GrowthAlertsCountAsHandleAlerts) {
    std::vector<AlertRecord> alerts(3);
    alerts[0].pid = 1;
    alerts[0].violationBits = kViolationHandlesGrowth;
    alerts[1].pid = 2;
    alerts[1].violationBits = kViolationPrivateBytesGrowth | kViolationGdiObjects;
    alerts[2].pid = 3;
    alerts[2].violationBits = kViolationCpu | kViolationHandles;
    FakeCensus census;
    census.table[1] = {{L"Event", 1}};
    census.table[3] = {{L"File", 1}};
    AttachHandleTypes(alerts, &census);
    ASSERT_EQ(census.reads.size(), 1u);
    EXPECT_EQ(census.reads[0], (std::vector<std::uint32_t>{1, 3}));
    EXPECT_NE(alerts[0].evidence, nullptr);
    EXPECT_EQ(alerts[1].evidence, nullptr);
    EXPECT_NE(alerts[2].evidence, nullptr);
    AttachHandleTypes(alerts, nullptr);  // no census: nothing happens
}

}  // namespace
}  // namespace quenmarl
