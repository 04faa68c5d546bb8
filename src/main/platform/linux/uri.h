#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ports/shell.h"

namespace plenavo::linux_platform {

// The Linux reading of an address is the portable page address.
using ParsedUri = PageAddress;

// Parses an absolute address the way the web view's own parser normalises it
// (lower-case scheme and host). nullopt when it is not an absolute address.
std::optional<ParsedUri> parse_uri(std::string_view text);

}  // namespace plenavo::linux_platform
