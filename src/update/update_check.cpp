/*
 * Turns the settings and the policy into one request, asks the server for its version document and
 * settles what the user is told. The request from PrepareUpdateCheck is the input of
 * RunUpdateCheck; PresentationFor and UpdateCheckFailedText then work on a version and a failure
 * such as it returns. No state is kept here between these steps, so everything passes through
 * arguments and results. Versions travel as text and are compared through VersionToNumber, where 0
 * marks a text that cannot be read.
 */
#include "update/update_check.h"

#include "common/format.h"
#include "common/string_resources.h"
#include "common/trace.h"
#include "common/version.h"
#include "update/download.h"
#include "update/update_server.h"
#include "update/version_number.h"

namespace quenmarl {

std::wstring FilterVersionText(std::string_view body) {
    std::wstring text;
    for (const char c : body) {
        if (c == '\0') break;
        if ((c >= '0' && c <= '9') || c == '.') text.push_back(static_cast<wchar_t>(c));
    }
    return text;
}

UpdateCheckRequest PrepareUpdateCheck(ISettingsStore& store, bool includeBetas, const PolicyValues& policy) {
    const std::unique_ptr<ISettingsKey> key = store.OpenKey(KeyAccess::Read);
    if (UpdateChecksDisabled(policy, key.get())) {
        // The policy's value goes before the stored one, so when checks are off and the policy
        // holds a value, the policy is the reason. The server address is not worked out at all
        // here.
        return UpdateCheckRequest{.disabled = true, .url = std::nullopt, .disabledByPolicy = policy.updateChecksDisabled.has_value()};
    }
    return UpdateCheckRequest{.disabled = false,
                              .url = UpdateServerAddress(key.get(), includeBetas ? kBetaVersionPath : kStableVersionPath,
                                                         L"UpdateCheckThread", policy.updateServerUrl)};
}

UpdateCheckResult RunUpdateCheck(const UpdateCheckRequest& request, IHttpClient& client, RequestWatch* watch) {
    if (request.disabled) {
        return UpdateCheckResult{.requested = false, .failed = false, .version = {}, .failure = {request.DisabledReason(), 0}};
    }

    // NotHttps is preset because a request without an address skips the download and leaves it
    // standing; DownloadFile is handed the same field for its own reason.
    UpdateCheckResult failed{.requested = true, .failed = true, .version = DisplayVersion, .failure = {RequestFailure::NotHttps, 0}};
    std::optional<std::vector<std::uint8_t>> body;
    if (request.url) body = DownloadFile(client, *request.url, kVersionDocumentMaxBytes, watch, &failed.failure);
    // A leading NUL counts as an empty body, since FilterVersionText would stop there and keep
    // nothing.
    if (!body || body->empty() || (*body)[0] == 0) {
        // Only a body that arrived gets NoContent; without one, the reason already in the field
        // must survive.
        if (body) failed.failure = {RequestFailure::NoContent, 0};
        DebugTrace(L"ERROR checking update");
        return failed;
    }

    UpdateCheckResult result{.requested = true, .failed = false,
                             .version = FilterVersionText({reinterpret_cast<const char*>(body->data()), body->size()}),
                             .failure = {}};
    // An unreadable version is still an answered check: `failed` stays false and the running
    // version is put in. "1.2.3" ends here too, as its 5 characters are below the 7 that
    // VersionToNumber needs.
    if (VersionToNumber(result.version) == 0) {
        DebugTrace(L"WARNING: Invalid version string received: %s", result.version);
        result.version = DisplayVersion;
    }
    return result;
}

bool IsNewerThanRunning(std::wstring_view offered) {
    return VersionToNumber(ProgramVersion) < VersionToNumber(offered);
}

UpdatePresentation PresentationFor(bool interactive, std::wstring_view availableVersion, bool answered, bool cancelled) {
    // This test must stay first: a newer version is offered even when this check failed or was
    // cancelled.
    if (IsNewerThanRunning(availableVersion)) return interactive ? UpdatePresentation::Question : UpdatePresentation::Balloon;
    // From here on nothing newer is known, so a scheduled check stays silent, even about a
    // failure.
    if (!interactive) return UpdatePresentation::Nothing;
    if (answered) return UpdatePresentation::NoUpdatesBox;
    return cancelled ? UpdatePresentation::Nothing : UpdatePresentation::FailedBox;
}

namespace {

// The string table's texts of the failure box (the core has no resource header).
constexpr unsigned kCheckFailedStringId = 320;          // "Could not check for updates."
constexpr unsigned kUnreachableStringId = 321;          // "The update server could not be reached."
constexpr unsigned kTimedOutStringId = 322;             // "... did not answer within %u seconds."
constexpr unsigned kHttpStatusStringId = 323;           // "... answered with HTTP status %u."
constexpr unsigned kUntrustedStringId = 324;            // "... certificate is not trusted."
constexpr unsigned kNotHttpsStringId = 325;             // "... address is not an https address."
constexpr unsigned kNoContentStringId = 326;            // "... sent no readable version."
constexpr unsigned kDisabledStringId = 327;             // "Update checks are turned off ..."
constexpr unsigned kDisabledByPolicyStringId = 379;     // "... turned off by your administrator."

}  // namespace

std::wstring UpdateCheckFailedText(const DownloadFailure& failure, unsigned deadlineSeconds) {
    // None and Unreachable both keep this general reason, so the box has a second sentence for
    // either.
    unsigned reason = kUnreachableStringId;
    std::uint32_t number = 0;
    switch (failure.kind) {
    case RequestFailure::None:
    case RequestFailure::Unreachable: break;
    case RequestFailure::TimedOut: reason = kTimedOutStringId; number = deadlineSeconds; break;
    case RequestFailure::Untrusted: reason = kUntrustedStringId; break;
    case RequestFailure::HttpStatus: reason = kHttpStatusStringId; number = failure.status; break;
    case RequestFailure::NotHttps: reason = kNotHttpsStringId; break;
    case RequestFailure::NoContent: reason = kNoContentStringId; break;
    case RequestFailure::Disabled: reason = kDisabledStringId; break;
    case RequestFailure::DisabledByPolicy: reason = kDisabledByPolicyStringId; break;
    }
    // The inner Format fills the number into the reason before the outer one joins the two texts
    // with an empty line between. With HttpStatus and 404 the reason ends in "HTTP status 404.";
    // reasons without a placeholder are passed a 0 they do not show.
    return Format(L"%s\n\n%s", LoadStringResource(kCheckFailedStringId),
                  Format(FormatString::Trusted(LoadStringResource(reason)), number));
}

}  // namespace quenmarl
