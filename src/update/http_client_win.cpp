#include "update/http_client_win.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/system_library_win.h"
#include "common/trace.h"
#include "update/update_server.h"

namespace quenmarl {
namespace {

// wininet.dll with its entry points, held by a client and by each response it gives, and freed with
// the last of them. The checks are hours apart: between them the library, the modules it loads and
// what it allocates for itself are not kept.
class WinInet {
public:
    // Null when wininet.dll or one of its entry points is missing.
    static std::shared_ptr<const WinInet> Load() {
        const HMODULE module = LoadSystemLibrary(L"wininet.dll");
        if (!module) return nullptr;
        std::shared_ptr<WinInet> w(new WinInet(module));
        w->open = ModuleFunction<decltype(w->open)>(module, "InternetOpenW");
        w->connect = ModuleFunction<decltype(w->connect)>(module, "InternetConnectW");
        w->openRequest = ModuleFunction<decltype(w->openRequest)>(module, "HttpOpenRequestW");
        w->sendRequest = ModuleFunction<decltype(w->sendRequest)>(module, "HttpSendRequestW");
        w->queryInfo = ModuleFunction<decltype(w->queryInfo)>(module, "HttpQueryInfoW");
        w->queryOption = ModuleFunction<decltype(w->queryOption)>(module, "InternetQueryOptionW");
        w->setOption = ModuleFunction<decltype(w->setOption)>(module, "InternetSetOptionW");
        w->readFile = ModuleFunction<decltype(w->readFile)>(module, "InternetReadFile");
        w->closeHandle = ModuleFunction<decltype(w->closeHandle)>(module, "InternetCloseHandle");
        w->crackUrl = ModuleFunction<decltype(w->crackUrl)>(module, "InternetCrackUrlW");
        const bool complete = w->open && w->connect && w->openRequest && w->sendRequest && w->queryInfo &&
                              w->queryOption && w->setOption && w->readFile && w->closeHandle && w->crackUrl;
        return complete ? w : nullptr;
    }
    ~WinInet() { FreeLibrary(module_); }
    WinInet(const WinInet&) = delete;
    WinInet& operator=(const WinInet&) = delete;

    decltype(&InternetOpenW) open = nullptr;
    decltype(&InternetConnectW) connect = nullptr;
    decltype(&HttpOpenRequestW) openRequest = nullptr;
    decltype(&HttpSendRequestW) sendRequest = nullptr;
    decltype(&HttpQueryInfoW) queryInfo = nullptr;
    decltype(&InternetQueryOptionW) queryOption = nullptr;
    decltype(&InternetSetOptionW) setOption = nullptr;
    decltype(&InternetReadFile) readFile = nullptr;
    decltype(&InternetCloseHandle) closeHandle = nullptr;
    decltype(&InternetCrackUrlW) crackUrl = nullptr;

private:
    explicit WinInet(HMODULE module) : module_(module) {}
    HMODULE module_;
};

// An internet handle, closed through the library that made it; whoever holds one holds the library
// too, and declares it first, so that the handle is closed before the library can go.
struct InternetHandleCloser {
    decltype(&InternetCloseHandle) close = nullptr;
    void operator()(HINTERNET handle) const { close(handle); }
};
using UniqueInternetHandle = std::unique_ptr<void, InternetHandleCloser>;

UniqueInternetHandle Own(const WinInet& api, HINTERNET handle) {
    return UniqueInternetHandle(handle, InternetHandleCloser{api.closeHandle});
}

// The parts of an https address a request needs.
struct ParsedUrl {
    std::wstring host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
    std::wstring pathAndQuery;
};

std::optional<ParsedUrl> ParseHttpsUrl(const WinInet& api, const std::wstring& url) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;  // non-zero: point into `url`
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!api.crackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS ||
        parts.dwHostNameLength == 0) {
        return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    parsed.port = parts.nPort;
    parsed.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) parsed.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (parsed.pathAndQuery.empty()) parsed.pathAndQuery = L"/";
    return parsed;
}

void SetTimeouts(const WinInet& api, HINTERNET handle, DWORD timeoutMs) {
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        api.setOption(handle, option, &timeoutMs, sizeof(timeoutMs));
    }
}

// The address the answer finally came from, after any redirects.
std::wstring FinalUrl(const WinInet& api, HINTERNET request) {
    DWORD bytes = 0;
    api.queryOption(request, INTERNET_OPTION_URL, nullptr, &bytes);
    if (bytes == 0) return {};
    std::wstring url(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(url.size() * sizeof(wchar_t));
    if (!api.queryOption(request, INTERNET_OPTION_URL, url.data(), &bytes)) return {};
    url.resize(wcsnlen(url.c_str(), url.size()));
    return url;
}

class WinInetResponse final : public IHttpResponse {
public:
    WinInetResponse(std::shared_ptr<const WinInet> api, UniqueInternetHandle session, UniqueInternetHandle connection,
                    UniqueInternetHandle request)
        : api_(std::move(api)), session_(std::move(session)), connection_(std::move(connection)),
          request_(std::move(request)) {}

    std::optional<std::uint32_t> StatusCode() override {
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!api_->queryInfo(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
            return std::nullopt;
        }
        return status;
    }

    std::optional<std::size_t> Read(std::uint8_t* buffer, std::size_t size) override {
        DWORD read = 0;
        if (!api_->readFile(request_.get(), buffer, static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)), &read)) {
            DebugTrace(L"WinInetClient::Read - Failed with %u", GetLastError());
            return std::nullopt;
        }
        return read;
    }

private:
    const std::shared_ptr<const WinInet> api_;
    // Closed in reverse order: the request, its connection, the session; then the library may go.
    UniqueInternetHandle session_;
    UniqueInternetHandle connection_;
    UniqueInternetHandle request_;
};

// What a WinINet error means to the user: a certificate that is not trusted, a time-out, or no
// connection at all.
RequestFailure FailureOf(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_TIMEOUT: return RequestFailure::TimedOut;
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return RequestFailure::Untrusted;
    default: return RequestFailure::Unreachable;
    }
}

class WinInetClient final : public IHttpClient {
public:
    explicit WinInetClient(unsigned timeoutMs) : timeoutMs_(timeoutMs) {}

    RequestFailure LastFailure() const override { return lastFailure_; }

    std::unique_ptr<IHttpResponse> Get(std::wstring_view address) override {
        const std::wstring url(address);
        lastFailure_ = RequestFailure::Unreachable;
        if (!api_) api_ = WinInet::Load();
        const WinInet* const api = api_.get();
        if (!api) {
            DebugTrace(L"WinInetClient::Get - wininet.dll cannot be loaded");
            return nullptr;
        }
        const std::optional<ParsedUrl> parsed = ParseHttpsUrl(*api, url);
        if (!parsed) {
            DebugTrace(L"WinInetClient::Get - Not an https address: %s", url);
            lastFailure_ = RequestFailure::NotHttps;
            return nullptr;
        }
        UniqueInternetHandle session = Own(*api, api->open(L"Quenmarl", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        if (!session) {
            DebugTrace(L"\n ERROR: Open Internet 1");
            return nullptr;
        }
        // Time-outs set on the session handle are not honoured everywhere; the connection and the
        // request carry their own.
        SetTimeouts(*api, session.get(), timeoutMs_);
        UniqueInternetHandle connection = Own(
            *api, api->connect(session.get(), parsed->host.c_str(), parsed->port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection) return ConnectFailed();
        SetTimeouts(*api, connection.get(), timeoutMs_);

        // Certificates are always checked: no flag that ignores certificate errors is ever set.
        constexpr DWORD flags = INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH;
        static_assert(flags & 0x04000000, "the answer is never written to the cache");
        UniqueInternetHandle request = Own(*api, api->openRequest(connection.get(), L"GET", parsed->pathAndQuery.c_str(),
                                                                  nullptr, nullptr, nullptr, flags, 0));
        if (!request) return ConnectFailed();
        SetTimeouts(*api, request.get(), timeoutMs_);
        if (!api->sendRequest(request.get(), nullptr, 0, nullptr, 0)) return ConnectFailed();

        // A redirect may only lead to another https address.
        const std::wstring finalUrl = FinalUrl(*api, request.get());
        if (!IsHttpsUrl(finalUrl)) {
            DebugTrace(L"WinInetClient::Get - Redirected away from https to \"%s\"; refused", finalUrl);
            lastFailure_ = RequestFailure::NotHttps;
            return nullptr;
        }
        return std::make_unique<WinInetResponse>(api_, std::move(session), std::move(connection), std::move(request));
    }

private:
    std::unique_ptr<IHttpResponse> ConnectFailed() {
        const DWORD error = GetLastError();
        DebugTrace(L"ERROR - AS_ERROR_CONNECT_GENERAL");
        DebugTrace(L"WinInetClient::Get - Error %u", error);
        lastFailure_ = FailureOf(error);
        return nullptr;
    }

    // Loaded at the first request and kept for the next ones; it stays while a response lives on.
    std::shared_ptr<const WinInet> api_;
    DWORD timeoutMs_;
    RequestFailure lastFailure_ = RequestFailure::None;
};

}  // namespace

std::unique_ptr<IHttpClient> CreateWinInetClient(unsigned timeoutMs) { return std::make_unique<WinInetClient>(timeoutMs); }

}  // namespace quenmarl
