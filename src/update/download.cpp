#include "update/download.h"

#include <algorithm>

#include "common/trace.h"

namespace quenmarl {

std::optional<std::vector<std::uint8_t>> DownloadFile(IHttpClient& client, std::wstring_view url,
                                                      std::size_t maxBytes, RequestWatch* watch, DownloadFailure* failure) {
    const auto failed = [failure](RequestFailure kind, std::uint32_t status = 0) -> std::optional<std::vector<std::uint8_t>> {
        if (failure) *failure = DownloadFailure{kind, status};
        return std::nullopt;
    };
    DebugTrace(L"DownloadFile URL: %s\n", url);
    const std::unique_ptr<IHttpResponse> response = client.Get(url);
    if (!response) return failed(client.LastFailure());
    if (watch) watch->Progress();

    if (const std::optional<std::uint32_t> status = response->StatusCode(); status && *status != 200) {
        DebugTrace(L"HTTP error %u for URL: %s", *status, url);
        return failed(RequestFailure::HttpStatus, *status);
    }

    // One byte more than the limit is read, so a body that goes past it is told from one that
    // ends exactly there.
    const std::size_t readLimit = maxBytes + 1;
    std::vector<std::uint8_t> body;
    std::size_t total = 0;
    for (;;) {
        if (watch && watch->Abandoned()) {
            DebugTrace(L"DownloadFile - Given up after %zu bytes: %s", total, url);
            return failed(RequestFailure::TimedOut);
        }
        if (total == readLimit) {
            DebugTrace(L"DownloadFile - Stopped at the limit of %zu bytes: %s", maxBytes, url);
            return failed(RequestFailure::NoContent);
        }
        const std::size_t piece = std::min(kDownloadReadBytes, readLimit - total);
        if (body.size() < total + piece) {
            // Doubling keeps the copies of earlier bytes linear in the total.
            body.resize(std::min(std::max(body.size() * 2, total + piece), readLimit));
        }
        const std::optional<std::size_t> read = response->Read(body.data() + total, piece);
        if (!read) {
            // A broken connection or a time-out leaves the body incomplete: no body at all.
            DebugTrace(L"DownloadFile - Read failed after %zu bytes: %s", total, url);
            return failed(RequestFailure::Unreachable);
        }
        if (*read == 0) break;
        total += std::min(*read, piece);
        if (watch) watch->Progress();
    }
    body.resize(total);
    DebugTrace(L"Returned download size of %d bytes", total);
    return body;
}

}  // namespace quenmarl
