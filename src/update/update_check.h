// The update check without its thread and windows: what the worker does (ask the server, read the
// offered version) and how the result is presented on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/policy_values.h"
#include "settings/settings_store.h"
#include "update/download.h"
#include "update/http_client.h"
#include "update/request_watch.h"

namespace quenmarl {

// Keeps only the decimal digits and dots of the body, in their order, up to its first NUL byte.
// Every code page the system can have keeps these ASCII bytes as they are, so the bytes are
// filtered without being converted first.
std::wstring FilterVersionText(std::string_view body);

struct UpdateCheckResult {
    // False when UpdateChecksDisabled is set: no request was made and the last offered version stands.
    bool requested = true;
    // The request failed, or its body was empty: `version` is then the running DisplayVersion.
    bool failed = false;
    // The offered version (the filtered text), or DisplayVersion when none could be read.
    std::wstring version;
    // Why the check got no version document (None when it got one).
    DownloadFailure failure;

    // The worker's exit code: 1 after a failed request, 0 otherwise.
    std::uint32_t ExitCode() const { return failed ? 1 : 0; }
};

// What one check is to ask, read from the settings when the check starts.
struct UpdateCheckRequest {
    bool disabled = false;          // UpdateChecksDisabled is set: nothing is asked
    std::optional<std::wstring> url;  // nothing: UpdateServerUrl is not https, the check fails
    bool disabledByPolicy = false;  // `disabled` comes from the machine policy

    // Why nothing is asked when `disabled`.
    RequestFailure DisabledReason() const { return disabledByPolicy ? RequestFailure::DisabledByPolicy : RequestFailure::Disabled; }
};

// Reads UpdateChecksDisabled and UpdateServerUrl, the policy's values over the store's, and picks
// the beta or the stable version document.
UpdateCheckRequest PrepareUpdateCheck(ISettingsStore& store, bool includeBetas, const PolicyValues& policy = {});

// The worker's part: asks the version document and reads the offered version from it.
UpdateCheckResult RunUpdateCheck(const UpdateCheckRequest& request, IHttpClient& client, RequestWatch* watch = nullptr);

// What the user is shown at the end of a check.
enum class UpdatePresentation {
    Nothing,          // scheduled, nothing newer: only the main window's link shows the running version
    NoUpdatesBox,     // asked for, a real answer, nothing newer: "No updates available. ..."
    Balloon,          // scheduled, newer: the balloon offering it, and the main window's link
    Question,         // asked for, newer: "Version %s is available. Update now?"
    FailedBox,        // asked for, no answer, nothing newer known: "Could not check for updates." and why
};

// Whether `offered` is newer than the running ProgramVersion.
bool IsNewerThanRunning(std::wstring_view offered);

// `answered`: the check got a version document. A check the user asked for that got none says so,
// unless a newer version is known from an earlier check (it is offered as before), or the user
// cancelled the progress dialog (`cancelled`: nothing is said of a failure nobody waits for).
UpdatePresentation PresentationFor(bool interactive, std::wstring_view availableVersion, bool answered = true,
                                   bool cancelled = false);

// The failure box's text: "Could not check for updates." and the reason in plain words.
// `deadlineSeconds` is the check's whole time limit.
std::wstring UpdateCheckFailedText(const DownloadFailure& failure, unsigned deadlineSeconds);

}  // namespace quenmarl
