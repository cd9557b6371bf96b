/*
 * Builds the installer's paths and runs its download on a detached worker, so the caller stops
 * waiting once progress ceases, even while the worker is still blocked in a network call.
 */
#include "update/installer.h"

#include "common/format.h"
#include "common/trace.h"
#include "update/download.h"
#include "update/request_watch.h"

namespace quenmarl {

InstallerPaths InstallerPathsIn(std::wstring_view temporaryFolder) {
    if (temporaryFolder.ends_with(L'\\')) temporaryFolder.remove_suffix(1);
    InstallerPaths paths;
    paths.folder = Format(L"%s\\%s", temporaryFolder, kInstallerFolderName);
    paths.file = Format(L"%s\\%s\\%s", temporaryFolder, kInstallerFolderName, kInstallerFileName);
    return paths;
}

std::optional<std::vector<std::uint8_t>> DownloadUnlessSilent(const HttpClientFactory& makeClient, std::wstring url,
                                                              std::chrono::milliseconds silence) {
    const auto timeoutMs = static_cast<unsigned>(silence.count());
    // The lambda owns copies of the factory and the address, because a worker that was given up on
    // can outlive this call.
    const auto job = StartWorker<std::optional<std::vector<std::uint8_t>>>(
        [makeClient, url = std::move(url), timeoutMs](RequestWatch& watch) {
            const std::unique_ptr<IHttpClient> client = makeClient(timeoutMs);
            return client ? DownloadFile(*client, url, kInstallerMaxBytes, &watch) : std::nullopt;
        });
    // The outer optional is empty when the wait was given up, the inner one when the download
    // itself failed.
    std::optional<std::optional<std::vector<std::uint8_t>>> result = job->WaitUnlessSilent(silence);
    if (!result) {
        DebugTrace(L"DownloadAndLaunchInstaller - Nothing received for %u s; download given up",
                   static_cast<unsigned>(silence.count() / 1000));
        return std::nullopt;
    }
    return std::move(*result);
}

}  // namespace quenmarl
