#pragma once
// The update service's HTTPS client over libcurl: https only (redirects
// included), certificates and host names verified, no proxy. No overall time
// limit, so a slow download still completes; a connection that cannot be set
// up, or a transfer that stops moving, ends with a time-out instead.
#include <chrono>
#include <string>

#include "updates/http.h"

namespace plenavo::linux_platform {

struct StallLimits {
    // Name resolution, TCP and TLS handshakes together.
    std::chrono::seconds connect{30};
    // A transfer that moves no bytes for this long is given up. Tests shorten it.
    std::chrono::seconds stall{60};
};

class CurlHttpClient final : public updates::HttpClient {
public:
    // `ca_file` empty: the system's CA bundle. Tests pass their own CA.
    explicit CurlHttpClient(std::string user_agent, std::string ca_file = {}, StallLimits limits = {});
    std::expected<updates::HttpResponse, std::string> get(std::string_view url, std::string_view accept,
                                                          std::size_t max_body) override;

private:
    std::string user_agent_;
    std::string ca_file_;
    StallLimits limits_;
};

// What the user reads for a failed transfer: the common kinds in Spanish,
// curl's own description (and detail) for the rest.
std::string transport_failure_text(int curl_code, std::string_view detail);

}  // namespace plenavo::linux_platform
