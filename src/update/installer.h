// The installer download without the platform: where the file goes, and a download that is given
// up when it shows no progress for too long.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/http_client.h"

namespace quenmarl {

inline constexpr wchar_t kInstallerFolderName[] = L"Quenmarl";
inline constexpr wchar_t kInstallerFileName[] = L"quenmarlsetup.exe";
inline constexpr wchar_t kInstallerArguments[] = L"/S";

// A download of the installer that has received nothing for this long is given up.
inline constexpr std::chrono::milliseconds kInstallerSilenceLimit{60000};

struct InstallerPaths {
    std::wstring folder;  // <temporary folder>\Quenmarl
    std::wstring file;    // <temporary folder>\Quenmarl\quenmarlsetup.exe
};

// The paths below the user's temporary folder; one trailing backslash of the folder is dropped,
// so the separator is never doubled.
InstallerPaths InstallerPathsIn(std::wstring_view temporaryFolder);

// Makes a client with the given connect, send and receive time-out in milliseconds.
using HttpClientFactory = std::function<std::unique_ptr<IHttpClient>(unsigned timeoutMs)>;

// Downloads `url` (at most kInstallerMaxBytes) on a worker thread and waits for it, giving it up
// after `silence` without progress: the body, or nothing when the download failed or was given up.
std::optional<std::vector<std::uint8_t>> DownloadUnlessSilent(const HttpClientFactory& makeClient, std::wstring url,
                                                              std::chrono::milliseconds silence = kInstallerSilenceLimit);

}  // namespace quenmarl
