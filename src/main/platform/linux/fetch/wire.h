#pragma once
// What passes between the program and its HTTPS helper (plenavo-fetch): the
// request as the helper's arguments, the result as the bytes it writes on its
// standard output. The helper holds curl and OpenSSL, which the program, a
// tray resident between checks, then never maps.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updates/http.h"

namespace plenavo::linux_platform {

struct StallLimits {
    // Name resolution, TCP and TLS handshakes together.
    std::chrono::seconds connect{30};
    // A transfer that moves no bytes for this long is given up. Tests shorten it.
    std::chrono::seconds stall{60};
};

struct FetchRequest {
    std::string url;
    std::string accept;
    std::size_t max_body = 0;
    // Time the whole transfer may take; zero: no limit but the stall limits.
    std::chrono::milliseconds time_left{0};
    std::string user_agent;
    StallLimits limits;
};

// The helper's arguments after its own name, and their reading; nullopt for
// anything the program would not have written.
std::vector<std::string> fetch_arguments(const FetchRequest& request);
std::optional<FetchRequest> read_fetch_arguments(std::span<const char* const> args);

using FetchResult = std::expected<updates::HttpResponse, std::string>;

// One result as the helper writes it: a header line that gives every length,
// then the texts those lengths cover.
std::string encode_fetch_result(const FetchResult& result);

// The result read back; nullopt for output that is cut short, carries more
// than its header says, or a body over `max_body` (a helper that broke off or
// misbehaved).
std::optional<FetchResult> decode_fetch_result(std::string_view output, std::size_t max_body);

}  // namespace plenavo::linux_platform
