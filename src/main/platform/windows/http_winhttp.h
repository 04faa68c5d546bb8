#pragma once
// The update service's HTTPS client over WinHTTP: https only (redirects
// included), the system's trust store and proxy settings, a cap on the body
// and time-outs for a connection that stalls.
#include <cstddef>
#include <string>

#include "updates/http.h"

namespace plenavo::windows_platform {

// Largest body accepted for each kind of request, told by its Accept header:
// a manifest is a few kilobytes, a package is an installer.
inline constexpr std::size_t kManifestBodyLimit = std::size_t{4} << 20;
inline constexpr std::size_t kPackageBodyLimit = std::size_t{1} << 30;
std::size_t body_limit(std::string_view accept);

class WinHttpClient final : public updates::HttpClient {
public:
    explicit WinHttpClient(std::string user_agent);
    std::expected<updates::HttpResponse, std::string> get(std::string_view url, std::string_view accept) override;

private:
    std::string user_agent_;
};

}  // namespace plenavo::windows_platform
