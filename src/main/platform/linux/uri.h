#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "window/address.h"

namespace plenavo::linux_platform {

struct ParsedUri {
    Address address;
    std::string normalized;  // the whole address as the parser writes it back
};

// Parses an absolute address the way the web view's own parser normalises it
// (lower-case scheme and host). nullopt when it is not an absolute address.
std::optional<ParsedUri> parse_uri(std::string_view text);

}  // namespace plenavo::linux_platform
