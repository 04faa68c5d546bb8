#pragma once
// The update service's HTTPS client in the program: each GET runs in the
// helper plenavo-fetch (platform/linux/fetch), which holds curl and OpenSSL,
// so the program maps neither. What the helper reports is the answer; a
// helper that is missing, dies, or outlives the caller's deadline is a
// transport failure of its own.
#include <optional>
#include <string>

#include "platform/linux/fetch/wire.h"
#include "updates/http.h"

namespace plenavo::linux_platform {

// Where the helper is: beside the program (the build tree), else where the
// package installs it. nullopt when it is in neither place.
std::optional<std::string> fetch_helper_path();

class FetchProcessClient final : public updates::HttpClient {
public:
    // `helper` empty: every request fails with kNoFetchHelper.
    FetchProcessClient(std::string helper, std::string user_agent, StallLimits limits = {});

    using updates::HttpClient::get;
    std::expected<updates::HttpResponse, std::string> get(std::string_view url, std::string_view accept,
                                                          std::size_t max_body,
                                                          updates::Clock::time_point deadline) override;

private:
    std::string helper_;
    std::string user_agent_;
    StallLimits limits_;
};

inline constexpr std::string_view kNoFetchHelper = "the HTTPS helper plenavo-fetch is not installed";
inline constexpr std::string_view kFetchHelperFailed = "the HTTPS helper plenavo-fetch ended without an answer";

}  // namespace plenavo::linux_platform
