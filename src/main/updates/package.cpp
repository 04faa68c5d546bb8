#include "updates/package.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace plenavo::updates {
namespace {

bool is_zip(std::string_view p) {
    using namespace std::string_view_literals;
    return p.starts_with("PK\x03\x04"sv) || p.starts_with("PK\x05\x06"sv) || p.starts_with("PK\x07\x08"sv) ||
           p.starts_with("PK00PK\x03"sv);
}

// The extension of the entry's last path component, like a path library
// gives it: "setup.exe" -> "exe", ".exe" and "dir/" -> none.
std::string_view extension(std::string_view name) {
    auto slash = name.rfind('/');
    auto file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file.substr(dot + 1);
}

std::expected<Installer, std::string> from_zip(std::string_view package) {
    zip_error_t err;
    zip_error_init(&err);
    // The source only reads the caller's buffer (freep = 0): nothing is copied.
    zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &err);
    if (!src) {
        std::string msg = zip_error_strerror(&err);
        zip_error_fini(&err);
        return std::unexpected(msg);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
        std::string msg = zip_error_strerror(&err);
        zip_source_free(src);
        zip_error_fini(&err);
        return std::unexpected(msg);
    }
    zip_error_fini(&err);
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(za, zip_discard);

    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        auto ext = extension(st.name);
        InstallerKind kind;
        if (ext == "exe")
            kind = InstallerKind::nsis;
        else if (ext == "msi")
            kind = InstallerKind::msi;
        else
            continue;
        if (!(st.valid & ZIP_STAT_SIZE))
            return std::unexpected("the archive entry " + std::string(st.name) + " has no size");
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0),
                                                             zip_fclose);
        if (!f) return std::unexpected(std::string(zip_strerror(za)));
        // The recorded size is only the archive's word: memory grows with
        // what really comes out, so a forged size cannot claim gigabytes.
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, package.size())));
        constexpr std::size_t kChunk = 64 * 1024;
        while (bytes.size() <= st.size) {
            const std::size_t got = bytes.size();
            bytes.resize(got + kChunk);
            zip_int64_t r = zip_fread(f.get(), bytes.data() + got, kChunk);
            if (r < 0) return std::unexpected(std::string(zip_file_strerror(f.get())));
            bytes.resize(got + static_cast<std::size_t>(r));
            if (r == 0) break;
        }
        if (bytes.size() != st.size)
            return std::unexpected("the archive entry " + std::string(st.name) + " is truncated");
        return Installer{kind, std::move(bytes)};
    }
    return std::unexpected("binary for the current target not found in the archive");
}

}  // namespace

std::expected<Installer, std::string> detect_windows_installer(std::string_view package) {
    using namespace std::string_view_literals;
    if (is_zip(package)) return from_zip(package);
    if (package.starts_with("MZ"sv)) return Installer{InstallerKind::nsis, std::nullopt};
    if (package.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return Installer{InstallerKind::msi, std::nullopt};
    return std::unexpected(std::string(kInvalidPackage));
}

}  // namespace plenavo::updates
