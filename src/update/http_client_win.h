// The HTTP client over WinINet: https only, agent "Quenmarl", the system's proxy settings, nothing
// written to the cache, certificates always checked. wininet.dll is loaded at a client's first request
// and freed when the client and its responses are gone.
#pragma once

#include <memory>

#include "update/http_client.h"

namespace quenmarl {

// Connect, send and receive time-outs of `timeoutMs` on the connection and the request.
std::unique_ptr<IHttpClient> CreateWinInetClient(unsigned timeoutMs);

}  // namespace quenmarl
