#include "update/update_check.h"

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

UpdateCheckRequest PrepareUpdateCheck(ISettingsStore& store, bool includeBetas) {
    const std::unique_ptr<ISettingsKey> key = store.OpenKey(KeyAccess::Read);
    if (key && key->ReadNumber(L"UpdateChecksDisabled").value_or(0) != 0) return UpdateCheckRequest{.disabled = true, .url = std::nullopt};
    return UpdateCheckRequest{
        .disabled = false, .url = UpdateServerAddress(key.get(), includeBetas ? kBetaVersionPath : kStableVersionPath, L"UpdateCheckThread")};
}

UpdateCheckResult RunUpdateCheck(const UpdateCheckRequest& request, IHttpClient& client, RequestWatch* watch) {
    if (request.disabled) return UpdateCheckResult{.requested = false, .failed = false, .version = {}};

    const UpdateCheckResult failed{.requested = true, .failed = true, .version = DisplayVersion};
    std::optional<std::vector<std::uint8_t>> body;
    if (request.url) body = DownloadFile(client, *request.url, kVersionDocumentMaxBytes, watch);
    if (!body || body->empty() || (*body)[0] == 0) {
        DebugTrace(L"ERROR checking update");
        return failed;
    }

    UpdateCheckResult result{.requested = true, .failed = false,
                             .version = FilterVersionText({reinterpret_cast<const char*>(body->data()), body->size()})};
    if (VersionToNumber(result.version) == 0) {
        DebugTrace(L"WARNING: Invalid version string received: %s", result.version);
        result.version = DisplayVersion;
    }
    return result;
}

bool IsNewerThanRunning(std::wstring_view offered) {
    return VersionToNumber(ProgramVersion) < VersionToNumber(offered);
}

UpdatePresentation PresentationFor(bool interactive, std::wstring_view availableVersion) {
    if (IsNewerThanRunning(availableVersion)) return interactive ? UpdatePresentation::Question : UpdatePresentation::Balloon;
    return interactive ? UpdatePresentation::NoUpdatesBox : UpdatePresentation::Nothing;
}

}  // namespace quenmarl
