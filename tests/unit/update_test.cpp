// The update feature's platform-free half: version numbers, the offered-version filter, the outcome
// of a check over a fake server, the download's growth, cap and failures, the server setting, the
// installer's paths, the watch that gives up on a silent request, and the update watcher's command
// line and choice of program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/version.h"
#include "fake_http_client.h"
#include "memory_settings_store.h"
#include "trace_recorder.h"
#include "update/download.h"
#include "update/installer.h"
#include "update/update_check.h"
#include "update/update_server.h"
#include "update/update_watcher.h"
#include "update/version_number.h"

namespace quenmarl {
namespace {

using test::Answer;
using test::FakeAnswer;
using test::FakeHttpClient;
using test::TraceRecorder;

// The fake server looks up its answers by the exact address, so these strings must equal what
// PrepareUpdateCheck builds from the default server. Its second argument chooses between them:
// true gives the beta address.
const std::wstring kBetaUrl = L"https://updates.quenmarl.example/versioninfo/quenmarl/beta/";
const std::wstring kStableUrl = L"https://updates.quenmarl.example/versioninfo/quenmarl/";

TEST(UpdateVersionTest, VersionToNumberReadsLikeScanfAndPacksWithoutMasking) {
    const struct {
        const wchar_t* text;
        std::uint32_t expected;
    } cases[] = {
        {L"0.0.5.0", 0x500},
        {L"0.0.5.0 BETA", 0x500},
        {L"1.2.3 and more", 0x01020300},   // the fourth component is not read
        {L"1.2.3.4.5.6", 0x01020304},
        {L"  1.2.3.4", 0x01020304},        // leading blanks skipped
        {L"1.2.256.0", 0x01030000},        // 256 spills into the component before it
        {L"0.0.6.07", 0x607},
        {L"1.2.3", 0},                     // fewer than 7 characters
        {L"", 0},
        {L"BETA 1.2.3.4", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionToNumber(c.text), c.expected) << c.text;
    EXPECT_EQ(VersionToNumber(ProgramVersion), 1280u);
}

TEST(UpdateVersionTest, FilterKeepsDigitsAndDotsUpToTheFirstNul) {
    // Dropping the letters and blanks joins digits that stood apart: the 7 of "Build 7" follows
    // the last 0 and gives "07", so the fourth component becomes 7.
    EXPECT_EQ(FilterVersionText("Version 0.0.6.0 Build 7"), L"0.0.6.07");
    EXPECT_EQ(VersionToNumber(FilterVersionText("Version 0.0.6.0 Build 7")), 0x607u);
    EXPECT_EQ(FilterVersionText("0.0.6.0\r\n"), L"0.0.6.0");
    // The literal is split after \0 because "\03" would be read as one octal escape. The length of
    // 7 is passed explicitly, as the view would otherwise end at the NUL by itself and the
    // filter's own stop would go untested.
    EXPECT_EQ(FilterVersionText(std::string_view("1.2\0" "3.4", 7)), L"1.2");
    EXPECT_EQ(FilterVersionText("\xc3\xa9v1.0-rc"), L"1.0");
}

// One check over the fake server: what the user sees and which version stands afterwards.
struct CheckCase {
    const char* what;
    std::optional<FakeAnswer> answer;  // nothing: no answer at all
    bool interactive;
    UpdatePresentation presentation;
    // After a failed check, or an answer without a version in it, this is the running program's
    // own version.
    std::wstring availableVersion;
    bool failed;
};

TEST(UpdateCheckTest, OutcomesOfACheck) {
    const std::wstring display = DisplayVersion;
    // The 404 and 500 rows carry a newer version in the body, to show that the body of an error
    // answer isn't used. A missing status, by contrast, doesn't spoil an answer. A page without
    // any version counts as a completed check, not a failed one, and a version cut off in mid-read
    // is thrown away. Scheduled checks stay silent unless there is something newer.
    const CheckCase cases[] = {
        {"newer, scheduled", Answer("0.0.6.0\n"), false, UpdatePresentation::Balloon, L"0.0.6.0", false},
        {"newer, by the user", Answer("0.0.6.0\n"), true, UpdatePresentation::Question, L"0.0.6.0", false},
        {"words around it", Answer("Version 0.0.6.0 Build 7"), true, UpdatePresentation::Question, L"0.0.6.07", false},
        {"same, by the user", Answer("0.0.5.0"), true, UpdatePresentation::NoUpdatesBox, L"0.0.5.0", false},
        {"same, scheduled", Answer("0.0.5.0"), false, UpdatePresentation::Nothing, L"0.0.5.0", false},
        {"older", Answer("0.0.4.9"), true, UpdatePresentation::NoUpdatesBox, L"0.0.4.9", false},
        {"404", Answer("0.0.9.0").WithStatus(404), true, UpdatePresentation::FailedBox, display, true},
        {"500, scheduled", Answer("0.0.9.0").WithStatus(500), false, UpdatePresentation::Nothing, display, true},
        {"no status, newer", Answer("0.0.6.0").WithStatus(std::nullopt), false, UpdatePresentation::Balloon, L"0.0.6.0", false},
        {"no answer", std::nullopt, true, UpdatePresentation::FailedBox, display, true},
        {"empty body", Answer(""), true, UpdatePresentation::FailedBox, display, true},
        {"leading NUL", Answer(std::string("\0" "0.0.6.0", 8)), true, UpdatePresentation::FailedBox, display, true},
        {"no version in it", Answer("<html>oops</html>"), true, UpdatePresentation::NoUpdatesBox, display, false},
        {"read breaks off", Answer("0.0.6").BreakingOff(), true, UpdatePresentation::FailedBox, display, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettingsStore store;
        FakeHttpClient server;
        // Without an entry for the address the fake gives no answer, which is how the "no answer"
        // row works.
        if (c.answer) server.answers[kBetaUrl] = *c.answer;
        const UpdateCheckResult result = RunUpdateCheck(PrepareUpdateCheck(store, true), server);
        EXPECT_TRUE(result.requested);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.ExitCode(), c.failed ? 1u : 0u);
        EXPECT_EQ(result.version, c.availableVersion);
        EXPECT_EQ(PresentationFor(c.interactive, result.version, !result.failed), c.presentation);
        // Exactly one request per check: no second try after a failure, and no look at the stable
        // address.
        EXPECT_EQ(server.Asked(), std::vector<std::wstring>{kBetaUrl});
    }
}

// A check that got no version document tells the user why, in plain words; one the user cancelled,
// or one made while a newer version is known, does not.
TEST(UpdateCheckTest, AFailedCheckSaysWhy) {
    const std::wstring failed = L"Could not check for updates.\n\n";
    const struct {
        const char* what;
        std::optional<FakeAnswer> answer;
        RequestFailure noAnswer;  // why the fake client gives no answer
        bool https;
        // The second member is the HTTP status; it is 0 unless the reason is HttpStatus.
        DownloadFailure failure;
        std::wstring text;
    } cases[] = {
        {"refused", std::nullopt, RequestFailure::Unreachable, true, {RequestFailure::Unreachable, 0},
         L"The update server could not be reached."},
        {"untrusted", std::nullopt, RequestFailure::Untrusted, true, {RequestFailure::Untrusted, 0},
         L"The update server's certificate is not trusted."},
        {"timed out", std::nullopt, RequestFailure::TimedOut, true, {RequestFailure::TimedOut, 0},
         L"The update server did not answer within 60 seconds."},
        {"404", Answer("").WithStatus(404), RequestFailure::None, true, {RequestFailure::HttpStatus, 404},
         L"The update server answered with HTTP status 404."},
        {"empty", Answer(""), RequestFailure::None, true, {RequestFailure::NoContent, 0},
         L"The update server's answer held no version."},
        {"too long", Answer("1").Endless(), RequestFailure::None, true, {RequestFailure::NoContent, 0},
         L"The update server's answer held no version."},
        {"broken off", Answer("0.0").BreakingOff(), RequestFailure::None, true, {RequestFailure::Unreachable, 0},
         L"The update server could not be reached."},
        {"http", std::nullopt, RequestFailure::None, false, {RequestFailure::NotHttps, 0},
         L"The update server address is not an https address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettingsStore store;
        // The default address is https, so the setting has to be written to get a plain http one.
        // The check then fails before the client is asked.
        if (!c.https) store.CreateKey()->WriteString(L"UpdateServerUrl", L"http://updates.quenmarl.example");
        FakeHttpClient server;
        server.failure = c.noAnswer;
        if (c.answer) server.answers[kBetaUrl] = *c.answer;
        const UpdateCheckResult result = RunUpdateCheck(PrepareUpdateCheck(store, true), server);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.failure, c.failure);
        // The 60 is the time limit in seconds, which shows up in the text for a timeout.
        EXPECT_EQ(UpdateCheckFailedText(result.failure, 60), failed + c.text);
    }

    // Checks that are turned off produce a failure text of their own, and the server isn't
    // contacted.
    MemorySettingsStore disabled;
    disabled.CreateKey()->WriteNumber(L"UpdateChecksDisabled", 1);
    FakeHttpClient server;
    const UpdateCheckResult off = RunUpdateCheck(PrepareUpdateCheck(disabled, true), server);
    EXPECT_EQ(UpdateCheckFailedText(off.failure, 60), failed + L"Update checks are turned off by the setting UpdateChecksDisabled.");
    EXPECT_TRUE(server.Asked().empty());

    const std::wstring running = DisplayVersion;
    // The arguments are: asked for by the user, the version now known, whether the check
    // succeeded, and whether it was cancelled. A newer version known from before outranks the
    // failure, so the question is still asked. The cancelled flag silences a failure but not a
    // real answer.
    EXPECT_EQ(PresentationFor(true, running, false), UpdatePresentation::FailedBox);
    EXPECT_EQ(PresentationFor(true, running, false, true), UpdatePresentation::Nothing);     // cancelled
    EXPECT_EQ(PresentationFor(false, running, false), UpdatePresentation::Nothing);          // scheduled: silent
    EXPECT_EQ(PresentationFor(true, L"0.0.6.0", false), UpdatePresentation::Question);      // known from before
    EXPECT_EQ(PresentationFor(true, running, true, true), UpdatePresentation::NoUpdatesBox);  // a real answer
}

// One recorder listens to both checks, so the second one looks for a line the first doesn't cause.
// A page without a version is a warning rather than an error, matching the table above, where it
// isn't a failed check.
TEST(UpdateCheckTest, TracesTellTheFailuresApart) {
    MemorySettingsStore store;
    FakeHttpClient server;
    server.answers[kBetaUrl] = Answer("").WithStatus(404);
    TraceRecorder traces;
    RunUpdateCheck(PrepareUpdateCheck(store, true), server);
    EXPECT_TRUE(traces.Has(L"DownloadFile URL: " + kBetaUrl + L"\n"));
    EXPECT_TRUE(traces.Has(L"HTTP error 404 for URL: " + kBetaUrl));
    EXPECT_TRUE(traces.Has(L"ERROR checking update"));

    server.answers[kBetaUrl] = Answer("no version");
    RunUpdateCheck(PrepareUpdateCheck(store, true), server);
    EXPECT_TRUE(traces.Has(L"WARNING: Invalid version string received: "));
}

TEST(UpdateCheckTest, ChannelDisabledChecksAndTheServerSetting) {
    MemorySettingsStore store;
    FakeHttpClient server;
    EXPECT_EQ(PrepareUpdateCheck(store, false).url, kStableUrl);  // no key at all: the default server
    EXPECT_EQ(PrepareUpdateCheck(store, true).url, kBetaUrl);

    store.PutNumber(L"UpdateChecksDisabled", 1);
    // The disabled flag travels inside the request, and RunUpdateCheck is what honours it:
    // requested stays false and the fake server sees nothing.
    const UpdateCheckRequest disabled = PrepareUpdateCheck(store, true);
    EXPECT_TRUE(disabled.disabled);
    const UpdateCheckResult result = RunUpdateCheck(disabled, server);
    EXPECT_FALSE(result.requested);
    EXPECT_TRUE(server.Asked().empty());
    // Turned back on, because the same store serves the address checks below.
    store.PutNumber(L"UpdateChecksDisabled", 0);

    // The trailing slash must not be doubled when the path is added, and the port is kept.
    store.PutString(L"UpdateServerUrl", L"https://localhost:8443/");
    EXPECT_EQ(PrepareUpdateCheck(store, false).url, L"https://localhost:8443/versioninfo/quenmarl/");
    // The scheme is recognised in any letter case but passed on as written, and a path in the
    // setting stays in front of the fixed part.
    store.PutString(L"UpdateServerUrl", L"HTTPS://mirror.example/updates");
    EXPECT_EQ(PrepareUpdateCheck(store, true).url, L"HTTPS://mirror.example/updates/versioninfo/quenmarl/beta/");

    // A setting that isn't a usable https address is not replaced by the default server: the
    // request has no address, one trace line tells of it, and the check fails without asking
    // anyone.
    for (const wchar_t* refused : {L"http://localhost:8443", L"ftp://x", L"https://", L"localhost", L""}) {
        SCOPED_TRACE(refused);
        store.PutString(L"UpdateServerUrl", refused);
        TraceRecorder traces;
        const UpdateCheckRequest request = PrepareUpdateCheck(store, true);
        EXPECT_FALSE(request.url);
        EXPECT_EQ(traces.Count(L"UpdateCheckThread - UpdateServerUrl \""), 1u);
        const UpdateCheckResult failed = RunUpdateCheck(request, server);
        EXPECT_TRUE(failed.failed);
        EXPECT_TRUE(server.Asked().empty());
    }
    EXPECT_TRUE(store.state().writes.empty());  // the setting is read, never written
}

// Covers how DownloadFile gathers a body of unknown length: the buffer doubles as needed, and the
// caller's limit stops the reading.
TEST(UpdateDownloadTest, BodyGrowsGeometricallyUpToItsCap) {
    const std::wstring url = L"https://h/f";
    // A 3 MiB body in reads of 1000 bytes: every byte arrives, and the buffer moved only a few times.
    std::string big(3 * 1024 * 1024, '\0');
    // The step of 7 makes a lost or swapped piece visible. Neighbouring pieces of 1000 bytes start
    // with different values, since 7000 isn't a multiple of 256, whereas a constant fill would
    // compare equal anyway.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    FakeHttpClient server;
    server.answers[url] = Answer(big).InPieces(1000);
    const auto body = DownloadFile(server, url, kInstallerMaxBytes);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), big.size());
    // Compared as unsigned bytes, because char may be signed: 0xF9 would then be -7 on one side
    // and 249 on the other.
    EXPECT_TRUE(std::equal(body->begin(), body->end(), big.begin(), [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    // Doubling from 16 KiB reaches 4 MiB in nine buffers, so 12 leaves a little room while still
    // ruling out growth by fixed steps.
    EXPECT_LE(server.Buffers().size(), 12u);  // doubling from 16 KiB to 3 MiB; 16 KiB steps would move 190 times

    // Exactly at the cap is a body; one byte more is not, and the reading stops there.
    for (const std::size_t size : {kVersionDocumentMaxBytes, kVersionDocumentMaxBytes + 1}) {
        SCOPED_TRACE(size);
        FakeHttpClient capped;
        capped.answers[url] = Answer(std::string(size, '1'));
        TraceRecorder traces;
        const auto read = DownloadFile(capped, url, kVersionDocumentMaxBytes);
        EXPECT_EQ(read.has_value(), size == kVersionDocumentMaxBytes);
        // The trace line appears once when the body is a byte too long and not at all when it just
        // fits, so a limit that is off by one shows in both checks.
        EXPECT_EQ(traces.Count(L"DownloadFile - Stopped at the limit of 65536 bytes"), size == kVersionDocumentMaxBytes ? 0u : 1u);
    }

    FakeHttpClient endless;
    endless.answers[url] = Answer("0.0.6.0 ").Endless();
    EXPECT_FALSE(DownloadFile(endless, url, kVersionDocumentMaxBytes));
    // The number of reads has to be bounded as well as the size: the limit divided by the size of
    // one read, plus two for the reads around the end.
    EXPECT_LE(endless.Reads(), kVersionDocumentMaxBytes / kDownloadReadBytes + 2);
}

TEST(UpdateDownloadTest, StatusAndBrokenReadsAndAnAbandonedWatch) {
    const std::wstring url = L"https://h/f";
    FakeHttpClient server;
    server.answers[url] = Answer("abc");
    EXPECT_EQ(DownloadFile(server, url, 10), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    server.answers[url] = Answer("");
    // The empty vector differs from nullopt, which stands for a failure. It is the update check
    // that turns an empty document into NoContent, not the download.
    EXPECT_EQ(DownloadFile(server, url, 10), std::vector<std::uint8_t>{});  // an empty body is a body
    // A redirect status counts as a failure here, and the three bytes that came with it are
    // dropped.
    server.answers[url] = Answer("abc").WithStatus(301);
    EXPECT_FALSE(DownloadFile(server, url, 10));
    server.answers[url] = Answer("abc").BreakingOff();
    EXPECT_FALSE(DownloadFile(server, url, 10));

    // The watch is given up before the download starts, so the server's good answer must still not
    // come back as a body. The test owns the watch and passes its address, so it has to outlive
    // the call.
    RequestWatch watch;
    watch.Abandon();
    server.answers[url] = Answer("abc");
    EXPECT_FALSE(DownloadFile(server, url, 10, &watch));
}

// A client whose request never returns until released, like a server that accepts the connection
// and never answers.
class StuckClient final : public IHttpClient {
public:
    // The flag is held through a shared pointer because the worker may still be polling it after
    // DownloadUnlessSilent has returned and even after the test has ended.
    explicit StuckClient(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    // Checks the flag every 5 ms, so the worker ends soon after release. A null response means no
    // answer.
    std::unique_ptr<IHttpResponse> Get(std::wstring_view) override {
        while (!release_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return nullptr;
    }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

TEST(UpdateDownloadTest, ASilentDownloadIsGivenUpAndASlowOneIsNot) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    TraceRecorder traces;
    // The download takes a factory instead of a client, so the worker can own the client it uses.
    // Capturing release by value gives that client its own share of the flag.
    const auto stuck = DownloadUnlessSilent([release](unsigned) { return std::make_unique<StuckClient>(release); },
                                            L"https://h/f", std::chrono::milliseconds(300));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stuck);
    // The lower bound shows that the full silence limit was waited out; the upper one, ten times
    // as long, leaves room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_EQ(traces.Count(L"DownloadAndLaunchInstaller - Nothing received for"), 1u);
    // Set only after the checks, as an earlier release would let the request return and end the
    // silence being tested. The checks above are EXPECT and not ASSERT, so a failing one doesn't
    // skip this line and leave the worker polling.
    release->store(true);  // the stuck worker ends on its own and touches only what it owns

    // Reads that keep coming, each well within the silence limit, make a download of any length.
    class Trickle final : public IHttpClient, public IHttpResponse {
    public:
        // The class is client and response in one. Handing out a new object gives the response its
        // own count of remaining bytes.
        std::unique_ptr<IHttpResponse> Get(std::wstring_view) override { return std::make_unique<Trickle>(); }
        std::optional<std::uint32_t> StatusCode() override { return 200; }
        // Delivers one byte per call after a pause of 60 ms; a length of zero marks the end of the
        // body.
        std::optional<std::size_t> Read(std::uint8_t* buffer, std::size_t) override {
            if (left_ == 0) return std::size_t{0};
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            --left_;
            buffer[0] = 'x';
            return std::size_t{1};
        }

    private:
        int left_ = 8;
    };
    // Eight reads of 60 ms take at least 480 ms, longer than the 300 ms limit, so this succeeds
    // only if the clock restarts with each read. A limit on the whole download would fail here.
    const auto slow = DownloadUnlessSilent([](unsigned) { return std::make_unique<Trickle>(); }, L"https://h/f",
                                           std::chrono::milliseconds(300));
    EXPECT_EQ(slow, std::vector<std::uint8_t>(8, 'x'));
}

// The temporary folder may come with or without a closing backslash, and both have to give the
// same paths.
TEST(UpdateInstallerTest, PathsBelowTheTemporaryFolderHaveOneSeparator) {
    for (const wchar_t* temporary : {L"C:\\Temp", L"C:\\Temp\\"}) {
        const InstallerPaths paths = InstallerPathsIn(temporary);
        EXPECT_EQ(paths.folder, L"C:\\Temp\\Quenmarl");
        EXPECT_EQ(paths.file, L"C:\\Temp\\Quenmarl\\quenmarlsetup.exe");
    }
}

TEST(UpdateWatcherTest, CommandLineCarriesBothHandlesAndThePathThrough) {
    // The path contains blanks and a piece that looks like a switch, so the line can be split
    // correctly only by its quotes. The handles are written in decimal: 0x1a4 is 420 and 0x2c8 is
    // 712.
    const UpdateWatcherArguments arguments{0x1a4, 0x2c8, L"C:\\Program Files\\Quenmarl -tray\\quenmarl.exe"};
    const std::wstring line = UpdateWatcherCommandLine(L"C:\\Temp\\Quenmarl\\quenmarl-update.exe", arguments);
    EXPECT_EQ(line, L"\"C:\\Temp\\Quenmarl\\quenmarl-update.exe\" --after-update 420 712 "
                    L"\"C:\\Program Files\\Quenmarl -tray\\quenmarl.exe\"");
    // Building and parsing have to stay in step, as the line is the way these values get from one
    // process to the other.
    EXPECT_EQ(ParseUpdateWatcherArguments(line), arguments);

    // In order: no switch, a switch with nothing after it, one handle instead of two, a handle of
    // zero, a path without quotes, a quote that isn't closed, an empty path, and a number too
    // large to hold. Any of them rejects the whole line, so no half-filled arguments come back.
    for (const wchar_t* bad : {L"quenmarl.exe", L"x --after-update", L"x --after-update 4 \"C:\\q.exe\"",
                               L"x --after-update 0 8 \"C:\\q.exe\"", L"x --after-update 4 8 C:\\q.exe",
                               L"x --after-update 4 8 \"C:\\q.exe", L"x --after-update 4 8 \"\"",
                               L"x --after-update 99999999999999999999999 8 \"C:\\q.exe\""}) {
        EXPECT_EQ(ParseUpdateWatcherArguments(bad), std::nullopt) << bad;
    }
}

// The new location is used when the exit code is 0 and a location is recorded; otherwise the
// program that ran before is started again, so the user isn't left without one.
TEST(UpdateWatcherTest, StartsTheInstalledProgramOnlyAfterASuccessfulInstall) {
    const std::wstring installed = L"C:\\Program Files\\Quenmarl\\quenmarl.exe";
    const std::wstring old = L"D:\\Tools\\quenmarl.exe";
    const struct {
        // Empty when there is no exit code to read, which must not be taken for 0.
        std::optional<std::uint32_t> exitCode;
        std::optional<std::wstring> installed;
        std::wstring expected;
    } cases[] = {
        {0u, installed, installed},
        {0u, std::nullopt, old},          // no install location recorded: the old one
        {2u, installed, old},             // the installer failed: the old one comes back
        {std::nullopt, installed, old},   // the installer never ended
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramAfterUpdate(c.exitCode, c.installed, old), c.expected);
    // The quotes keep the blank in "Program Files" from splitting the path, and /tray stays
    // outside them as a separate argument.
    EXPECT_EQ(TrayCommandLine(installed), L"\"C:\\Program Files\\Quenmarl\\quenmarl.exe\" /tray");
}

}  // namespace
}  // namespace quenmarl
