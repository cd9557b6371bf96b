// DownloadFile: the HTTP GET of a whole body into memory, shared by the update check and the
// installer download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "update/http_client.h"
#include "update/request_watch.h"

namespace quenmarl {

// Largest bodies read: the version document and the installer. A longer body fails the request.
inline constexpr std::size_t kVersionDocumentMaxBytes = 64 * 1024;
inline constexpr std::size_t kInstallerMaxBytes = 256 * 1024 * 1024;

// Bytes asked for by each read.
inline constexpr std::size_t kDownloadReadBytes = 16384;

// Gets `url` and reads its whole body: the body (possibly empty) when the answer had status 200
// (or no readable status) and the body ended within `maxBytes`; nothing otherwise. The buffer
// grows geometrically, so the cost is linear in the size. Each read counts as progress on
// `watch`, and a watch given up on stops the reading (as a failure).
// On failure, `failure` (when given) tells why, with the status of an answer other than 200.
struct DownloadFailure {
    RequestFailure kind = RequestFailure::None;
    std::uint32_t status = 0;

    friend bool operator==(const DownloadFailure&, const DownloadFailure&) = default;
};

std::optional<std::vector<std::uint8_t>> DownloadFile(IHttpClient& client, std::wstring_view url,
                                                      std::size_t maxBytes, RequestWatch* watch = nullptr,
                                                      DownloadFailure* failure = nullptr);

}  // namespace quenmarl
