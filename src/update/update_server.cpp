/*
 * Picks the server's base address, refuses it unless it is https, and joins the wanted path to it.
 */
#include "update/update_server.h"

#include "common/trace.h"

namespace quenmarl {

bool IsHttpsUrl(std::wstring_view url) {
    constexpr std::wstring_view scheme = L"https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        wchar_t c = url[i];
        // Only ASCII capitals are folded, so the result does not depend on the locale.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

std::optional<std::wstring> UpdateServerAddress(ISettingsKey* key, std::wstring_view path, std::wstring_view who,
                                                const std::optional<std::wstring>& policyUrl) {
    std::wstring base = kDefaultUpdateServerUrl;
    if (policyUrl) {
        // A policy address replaces the stored one outright: if it fails the check below, neither
        // the key nor the default is tried.
        base = *policyUrl;
    } else if (key) {
        if (std::optional<std::wstring> value = key->ReadString(L"UpdateServerUrl", kMaxUpdateServerUrlChars)) {
            base = std::move(*value);
        }
    }
    if (!IsHttpsUrl(base) || base.size() == 8) {
        DebugTrace(L"%s - UpdateServerUrl \"%s\" is not an https address; no request made", who, base);
        return std::nullopt;
    }
    while (!base.empty() && base.back() == L'/') base.pop_back();
    return base + std::wstring(path);
}

}  // namespace quenmarl
