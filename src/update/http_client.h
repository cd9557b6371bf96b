// The HTTP client seam of the update feature: a GET whose body is read in pieces. On Windows it is
// WinINet (http_client_win.h); tests give their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quenmarl {

// The answer to one request, open until destroyed.
class IHttpResponse {
public:
    virtual ~IHttpResponse() = default;
    // The HTTP status code, or nothing when it cannot be read.
    virtual std::optional<std::uint32_t> StatusCode() = 0;
    // Reads up to `size` bytes of the body into `buffer`: the number read, 0 at the end of the
    // body, nothing when the read failed.
    virtual std::optional<std::size_t> Read(std::uint8_t* buffer, std::size_t size) = 0;
};

// Why a request brought no usable answer, in the terms a user is told.
enum class RequestFailure : std::uint8_t {
    None,
    NotHttps,     // the address (or a redirect) is not an https address
    Unreachable,  // no connection, no name, or the connection broke
    TimedOut,     // no answer within the time allowed
    Untrusted,    // the server's certificate is not trusted
    HttpStatus,   // an answer with a status other than 200
    NoContent,    // an answer without a readable body
    Disabled,     // UpdateChecksDisabled is set: nothing was asked
    DisabledByPolicy,  // the machine policy's UpdateChecksDisabled is set: nothing was asked
};

class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // Sends a GET for `url`; nothing when no answer came (the client has traced why, and
    // LastFailure tells which kind of failure it was).
    virtual std::unique_ptr<IHttpResponse> Get(std::wstring_view url) = 0;
    // Why the last Get gave nothing.
    virtual RequestFailure LastFailure() const { return RequestFailure::Unreachable; }
};

}  // namespace quenmarl
