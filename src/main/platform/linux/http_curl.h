#pragma once
// The update service's HTTPS client over libcurl: https only (redirects
// included), certificates and host names verified, no time limit, no proxy.
#include <string>

#include "updates/http.h"

namespace plenavo::linux_platform {

class CurlHttpClient final : public updates::HttpClient {
public:
    // `ca_file` empty: the system's CA bundle. Tests pass their own CA.
    explicit CurlHttpClient(std::string user_agent, std::string ca_file = {});
    std::expected<updates::HttpResponse, std::string> get(std::string_view url, std::string_view accept) override;

private:
    std::string user_agent_;
    std::string ca_file_;
};

}  // namespace plenavo::linux_platform
