#pragma once
// The update service's HTTPS client over libcurl: https only (redirects
// included), certificates and host names verified, through the proxy the web
// view would take (GIO's resolver for the address). A connection that cannot
// be set up, or a transfer that stops moving, ends with a time-out; the
// caller's deadline bounds the whole transfer. It runs in the helper
// plenavo-fetch (fetch_main.cpp), never in the program itself.
#include <chrono>
#include <string>

#include "platform/linux/fetch/wire.h"
#include "updates/http.h"

// GIO's own struct tag, declared here to keep GIO's headers out of this one.
typedef struct _GProxyResolver GProxyResolver;  // NOLINT(bugprone-reserved-identifier)

namespace plenavo::linux_platform {

class CurlHttpClient final : public updates::HttpClient {
public:
    // `ca_file` empty: the system's CA bundle. `proxies` null: the system's
    // resolver, g_proxy_resolver_get_default(). Tests pass their own.
    explicit CurlHttpClient(std::string user_agent, std::string ca_file = {}, StallLimits limits = {},
                            GProxyResolver* proxies = nullptr);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    using updates::HttpClient::get;
    std::expected<updates::HttpResponse, std::string> get(std::string_view url, std::string_view accept,
                                                          std::size_t max_body,
                                                          updates::Clock::time_point deadline) override;

private:
    std::string user_agent_;
    std::string ca_file_;
    StallLimits limits_;
    GProxyResolver* proxies_;  // a reference of ours
};

// The proxy for curl from GIO's answer for an address (most preferred
// first): "" for a direct connection, else the first proxy curl can speak.
// The error when the list offers nothing usable.
std::expected<std::string, std::string> curl_proxy_from(const char* const* gio_proxies);

// What the user reads for a failed transfer: the common kinds in Spanish,
// curl's own description (and detail) for the rest.
std::string transport_failure_text(int curl_code, std::string_view detail);

}  // namespace plenavo::linux_platform
