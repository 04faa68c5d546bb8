#pragma once
// An address as the web view's URL parser gives it: lower-case scheme, host in
// the parser's normal form (or none). The platform adapter does the parsing.
#include <optional>
#include <string>
#include <string_view>

namespace plenavo {

struct Address {
    std::string scheme;
    std::optional<std::string> host;
};

// Where the built-in pages live: plenavo://localhost/index.html on Linux; the
// Windows build serves them from http://plenavo.localhost/.
inline constexpr std::string_view kAppScheme = "plenavo";
inline constexpr std::string_view kAppHost = "plenavo.localhost";
inline constexpr std::string_view kAppOrigin = "plenavo://localhost";
inline constexpr std::string_view kStartPage = "plenavo://localhost/index.html";

}  // namespace plenavo
