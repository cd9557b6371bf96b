// The machine policy: its values over the user's, and the rules of its rules file evaluated with the
// user's rules but never saved with them, read again only when the file changes.
#include <gtest/gtest.h>

#include <map>

#include "alerts/alert_notify.h"
#include "common/known_folders.h"
#include "common/text_file.h"
#include "fake_http_client.h"
#include "fake_policy_files.h"
#include "memory_settings_store.h"
#include "settings/app_settings.h"
#include "settings/policy_values.h"
#include "store/policy_rules.h"
#include "store/rule_store.h"
#include "store_test_support.h"
#include "test_paths.h"
#include "update/update_check.h"

namespace quenmarl {
namespace {

using test::FakePolicyFiles;
using test::RulesDocument;

constexpr wchar_t kPolicyFile[] = L"\\\\server\\share\\quenmarl\\rules.json";

std::vector<std::wstring> PatternsOf(const RuleList& rules) {
    std::vector<std::wstring> out;
    for (const ThresholdRule& rule : rules) out.push_back(rule.processPattern);
    return out;
}

std::uint32_t IdOf(const RuleList& rules, std::wstring_view pattern) {
    for (const ThresholdRule& rule : rules) {
        if (rule.processPattern == pattern) return rule.id;
    }
    return 0;
}

class PolicyTest : public ::testing::Test {
protected:
    PolicyTest() {
        SetRoamingAppDataFolderForTesting(test::Text(temp.path()));
        watch.SetSources(&machine, &files);
        store.ImportJsonString(L"{\"rules\": [{\"processPattern\": \"user.exe\"}, {\"processPattern\": \"a.exe\"}]}");
    }
    ~PolicyTest() override { ResetRoamingAppDataFolderForTesting(); }

    void SetRulesFile(std::wstring_view path) { machine.PutString(kPolicyRulesFile, path); }

    testing::TempFolder temp;
    testing::TraceCapture traces;
    MemorySettingsStore user;
    MemorySettingsStore machine;
    FakePolicyFiles files;
    AppSettings settings;
    RuleStore store;
    PolicyWatch watch{user, store, settings};
};

TEST_F(PolicyTest, PolicyRulesAreEvaluatedWithTheUsersButNeverSavedOrExported) {
    SetRulesFile(kPolicyFile);
    files.Put(kPolicyFile, RulesDocument({"a.exe", "policy.exe"}));
    watch.Check();

    // The engine and alert notification read one list: the user's rules, then the policy's.
    const RuleList published = *store.Published().Get();
    EXPECT_EQ(PatternsOf(published), (std::vector<std::wstring>{L"user.exe", L"a.exe", L"a.exe", L"policy.exe"}));
    EXPECT_EQ(PatternsOf(*store.Rules()), (std::vector<std::wstring>{L"user.exe", L"a.exe"}));
    // A policy rule never shares an id with a user rule, even one with the same pattern.
    for (const ThresholdRule& rule : *store.Rules()) EXPECT_FALSE(IsPolicyRuleId(rule.id));
    for (const ThresholdRule& rule : *store.PolicyRules()) EXPECT_TRUE(IsPolicyRuleId(rule.id));
    const std::uint32_t policyId = store.PolicyRules()->at(1).id;
    EXPECT_EQ(EffectiveAlertActions(published, policyId, kAlertBalloon), 7u);  // the policy rule's own actions

    // User edits publish the policy rules with them; saving and exporting hold the user's alone.
    store.Append(store.NewRule());
    EXPECT_EQ(store.Published().Get()->size(), 5u);
    const std::wstring saved = test::Text(temp.path() / "saved.json");
    ASSERT_TRUE(store.ExportJson(saved));
    const std::wstring text = *ReadTextFile(saved);
    EXPECT_EQ(text.find(L"policy.exe"), std::wstring::npos);
    EXPECT_NE(text.find(L"user.exe"), std::wstring::npos);

    // Loading the user's rules file again keeps the policy rules in the evaluated list.
    ASSERT_TRUE(store.Load(saved));
    EXPECT_EQ(PatternsOf(*store.Published().Get()).back(), L"policy.exe");
}

TEST_F(PolicyTest, TheFileIsReadAgainOnlyWhenItChangesAndKeptRulesKeepTheirIds) {
    SetRulesFile(kPolicyFile);
    files.Put(kPolicyFile, RulesDocument({"one.exe", "two.exe", "two.exe"}));
    watch.Check();
    EXPECT_EQ(PatternsOf(*store.PolicyRules()), (std::vector<std::wstring>{L"one.exe", L"two.exe"}));  // once each
    const std::uint32_t two = IdOf(*store.PolicyRules(), L"two.exe");

    watch.Check();
    watch.Check();
    EXPECT_EQ(files.reads, 1);  // same size and time: not read

    files.Put(kPolicyFile, RulesDocument({"two.exe", "three.exe"}));
    const std::uint64_t changes = watch.Changes();
    watch.Check();
    EXPECT_EQ(files.reads, 2);
    EXPECT_GT(watch.Changes(), changes);  // a window refills its list
    EXPECT_EQ(PatternsOf(*store.PolicyRules()), (std::vector<std::wstring>{L"two.exe", L"three.exe"}));
    // A rule the file still holds keeps its id, so its cooldowns and active alerts carry on; a new
    // one takes an id no rule had.
    EXPECT_EQ(IdOf(*store.PolicyRules(), L"two.exe"), two);
    const std::uint32_t three = IdOf(*store.PolicyRules(), L"three.exe");
    EXPECT_TRUE(IsPolicyRuleId(three));
    EXPECT_GT(three, two);

    // An empty rules array is a policy without rules.
    files.Put(kPolicyFile, "{\"rules\": []}");
    watch.Check();
    EXPECT_TRUE(store.PolicyRules()->empty());
    EXPECT_EQ(watch.Notice()->serial, 0u);

    // No RulesFile value any more: no policy rules.
    files.Put(kPolicyFile, RulesDocument({"one.exe"}));
    watch.Check();
    EXPECT_EQ(store.PolicyRules()->size(), 1u);
    machine.state().values.erase(kPolicyRulesFile);
    watch.Check();
    EXPECT_TRUE(store.PolicyRules()->empty());
    EXPECT_EQ(store.Published().Get()->size(), 2u);
}

TEST_F(PolicyTest, AFileThatFailsKeepsTheLastGoodRulesAndIsToldOncePerFailure) {
    SetRulesFile(kPolicyFile);
    files.Put(kPolicyFile, RulesDocument({"good.exe"}));
    watch.Check();
    const RuleList good = *store.PolicyRules();
    ASSERT_EQ(good.size(), 1u);

    struct Case {
        const char* what;
        std::function<void()> spoil;
        PolicyFailure failure;
    };
    const Case cases[] = {
        {"half written", [&] { files.Put(kPolicyFile, "{\"rules\": [{\"processPat"); }, PolicyFailure::Damaged},
        {"cut after a whole rule",
         [&] { files.Put(kPolicyFile, "{\"rules\": [{\"processPattern\": \"a.exe\"}, {\"processPattern\": \"b"); },
         PolicyFailure::Damaged},
        {"not a rules document", [&] { files.Put(kPolicyFile, "<html>503</html>"); }, PolicyFailure::Damaged},
        {"emptied", [&] { files.Put(kPolicyFile, ""); }, PolicyFailure::Damaged},
        {"locked",
         [&] {
             files.Put(kPolicyFile, RulesDocument({"good.exe"}));  // a new version that cannot be opened
             files.files[kPolicyFile].locked = true;
         },
         PolicyFailure::Unreadable},
        {"gone", [&] { files.files.erase(kPolicyFile); }, PolicyFailure::Unreadable},
        {"over 16 MB", [&] { files.Put(kPolicyFile, RulesDocument({"big.exe"}) + std::string(kMaxPolicyFileBytes, ' ')); },
         PolicyFailure::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.Put(kPolicyFile, RulesDocument({"good.exe"}));
        watch.Check();  // back to good: the next failure is a new one
        const std::uint64_t serial = watch.Notice()->serial;
        const std::size_t traced = traces.Count(L"PolicyWatch::CheckFile - \\\\server");
        c.spoil();
        for (int check = 0; check < 3; ++check) watch.Check();
        EXPECT_EQ(*store.PolicyRules(), good);
        EXPECT_EQ(watch.Notice()->serial, serial + 1);  // shown once, not at every check
        EXPECT_EQ(watch.Notice()->failure, c.failure);
        EXPECT_EQ(watch.Notice()->path, kPolicyFile);
        EXPECT_EQ(traces.Count(L"PolicyWatch::CheckFile - \\\\server"), traced + 1);
        files.files[kPolicyFile].locked = false;
    }

    // A second damaged version is a failure of its own.
    files.Put(kPolicyFile, "{}");
    watch.Check();
    const std::uint64_t serial = watch.Notice()->serial;
    files.Put(kPolicyFile, "{ }");
    watch.Check();
    EXPECT_EQ(watch.Notice()->serial, serial + 1);
}

TEST_F(PolicyTest, AFileOfExactly16MegabytesIsRead) {
    SetRulesFile(kPolicyFile);
    const std::string document = RulesDocument({"edge.exe"});
    files.Put(kPolicyFile, document + std::string(kMaxPolicyFileBytes - document.size(), ' '));
    watch.Check();
    EXPECT_EQ(PatternsOf(*store.PolicyRules()), std::vector<std::wstring>{L"edge.exe"});
}

TEST_F(PolicyTest, PolicyValuesWinOverTheUsersWhenPresent) {
    // Update checks: the policy's UpdateChecksDisabled decides either way, its server address wins.
    user.PutNumber(L"UpdateChecksDisabled", 1);
    user.PutString(L"UpdateServerUrl", L"https://user.example");
    EXPECT_TRUE(PrepareUpdateCheck(user, false, ReadPolicyValues(&machine)).disabled);
    machine.PutNumber(kPolicyUpdateChecksDisabled, 0);
    machine.PutString(kPolicyUpdateServerUrl, L"https://policy.example/");
    UpdateCheckRequest request = PrepareUpdateCheck(user, false, ReadPolicyValues(&machine));
    EXPECT_FALSE(request.disabled);
    EXPECT_EQ(request.url, L"https://policy.example/versioninfo/quenmarl/");
    user.PutNumber(L"UpdateChecksDisabled", 0);
    machine.PutNumber(kPolicyUpdateChecksDisabled, 1);
    request = PrepareUpdateCheck(user, false, ReadPolicyValues(&machine));
    EXPECT_TRUE(request.disabled);
    test::FakeHttpClient server;
    EXPECT_EQ(RunUpdateCheck(request, server).failure.kind, RequestFailure::DisabledByPolicy);
    // An empty server address in the policy leaves the user's.
    machine.PutNumber(kPolicyUpdateChecksDisabled, 0);
    machine.PutString(kPolicyUpdateServerUrl, L"");
    EXPECT_EQ(PrepareUpdateCheck(user, false, ReadPolicyValues(&machine)).url, L"https://user.example/versioninfo/quenmarl/");

    // The metrics folder: the policy's while it sets one, the user's own again once it does not.
    user.PutString(L"MetricsFolder", L"C:\\users\\metrics");
    settings.SetMetricsFolder(L"C:\\users\\metrics");
    machine.PutString(kPolicyMetricsFolder, L"C:\\textfile_inputs");
    watch.Check();
    EXPECT_EQ(settings.MetricsFolder(), L"C:\\textfile_inputs");
    EXPECT_EQ(watch.Values()->metricsFolder, L"C:\\textfile_inputs");
    machine.state().values.erase(kPolicyMetricsFolder);
    watch.Check();
    EXPECT_EQ(settings.MetricsFolder(), L"C:\\users\\metrics");
    EXPECT_FALSE(watch.Values()->metricsFolder);

    // Values of the wrong type count as absent; no key or no store is no policy.
    machine.PutNumber(kPolicyRulesFile, 5);
    EXPECT_FALSE(ReadPolicyValues(&machine).rulesFile);
    EXPECT_FALSE(ReadPolicyValues(nullptr).Any());
    EXPECT_FALSE(ReadPolicyValues(&user).rulesFile);
}

TEST(PolicyIds, UserIdsStayBelowThePolicyRange) {
    testing::TempFolder temp;
    RuleStore store;
    // A legacy file edited by hand may hold ids in the policy range: they are renumbered.
    const auto csv = temp.path() / "rules.csv";
    testing::WriteBytes(csv, "Id,Pattern,Enabled\n7,a.exe,1\n2147483648,b.exe,1\n4294967295,c.exe,1\n");
    ASSERT_TRUE(store.LoadCsv(test::Text(csv)));
    std::vector<std::uint32_t> ids;
    for (const ThresholdRule& rule : *store.Rules()) ids.push_back(rule.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(store.NewRule().id, 10u);
    EXPECT_FALSE(AnyPolicyRule(ids));
    ids.push_back(kFirstPolicyRuleId);
    EXPECT_TRUE(AnyPolicyRule(ids));  // a command on these refuses

    // A counter that reaches the policy range starts again at 1.
    testing::WriteBytes(csv, "Id,Pattern,Enabled\n2147483646,a.exe,1\n");
    ASSERT_TRUE(store.LoadCsv(test::Text(csv)));
    EXPECT_EQ(store.NewRule().id, 2147483647u);
    EXPECT_EQ(store.NewRule().id, 1u);
    EXPECT_EQ(store.NewRule().id, 2u);
}

}  // namespace
}  // namespace quenmarl
