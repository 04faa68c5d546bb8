#include "updates/package.h"

namespace plenavo::updates {

std::expected<void, std::string> check_debian_package(std::string_view package) {
    // ar global header, then the first member's 16-byte name field.
    constexpr std::string_view magic = "!<arch>\n";
    if (!package.starts_with(magic) || package.size() < magic.size() + 60)
        return std::unexpected(std::string(kInvalidPackage));
    auto name = package.substr(magic.size(), 16);
    auto end = name.find_last_not_of(' ');
    name = name.substr(0, end + 1);
    if (name.ends_with('/')) name.remove_suffix(1);  // GNU ar style
    if (name != "debian-binary") return std::unexpected(std::string(kInvalidPackage));
    return {};
}

}  // namespace plenavo::updates
