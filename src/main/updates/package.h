#pragma once
// What a verified package holds, told from its bytes alone.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plenavo::updates {

// The error for bytes that are no package of the expected kind.
inline constexpr std::string_view kInvalidPackage = "invalid updater binary format";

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
// Defined apart from the Windows reader, so that the Linux program, built
// with --as-needed, does not load libzip (and OpenSSL behind it) for nothing.
std::expected<void, std::string> check_debian_package(std::string_view package);

}  // namespace plenavo::updates
