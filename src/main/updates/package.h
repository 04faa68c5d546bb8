#pragma once
// What a verified package holds, told from its bytes alone.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plenavo::updates {

enum class InstallerKind { nsis, msi };

struct Installer {
    InstallerKind kind;
    // Set when the installer came out of a zip archive; otherwise the package
    // itself is the installer and is not copied.
    std::optional<std::string> extracted;
};

// Windows packages: a zip holding an .exe or .msi, an executable ("MZ"), or
// a Windows Installer database.
std::expected<Installer, std::string> detect_windows_installer(std::string_view package);

// Debian packages: an ar archive whose first member is "debian-binary".
std::expected<void, std::string> check_debian_package(std::string_view package);

}  // namespace plenavo::updates
