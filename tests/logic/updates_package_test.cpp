#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "updates/package.h"

using namespace plenavo::updates;
using namespace std::string_literals;

namespace {

// A zip archive built in memory with the given entries, in order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    auto size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::string out(static_cast<size_t>(size), '\0');
    zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

}  // namespace

TEST(PackageKind, WindowsPackages) {
    const std::string exe = "MZ\x90\0installer"s;
    const std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"s;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        InstallerKind kind;
        std::string extracted;
        std::string error;
    };
    const Case cases[] = {
        {"zip with setup.exe", make_zip({{"readme.txt", "hi"}, {"setup.exe", exe}}), true, InstallerKind::nsis, exe,
         ""},
        {"zip with an msi in a folder", make_zip({{"dir/", ""}, {"dir/app.msi", msi}, {"z.exe", exe}}), true,
         InstallerKind::msi, msi, ""},
        {"zip with only a text file",
         make_zip({{"readme.txt", "hi"}}),
         false,
         {},
         "",
         "binary for the current target not found in the archive"},
        {"zip with a hidden .exe name and an EXE",
         make_zip({{".exe", "x"}, {"SETUP.EXE", exe}}),
         false,
         {},
         "",
         "binary for the current target not found in the archive"},
        {"MZ", exe, true, InstallerKind::nsis, "", ""},
        {"MSI", msi, true, InstallerKind::msi, "", ""},
        {"text", "hello", false, {}, "", "invalid updater binary format"},
        {"empty", "", false, {}, "", "invalid updater binary format"},
        {"lone PK", "PK\x01\x02", false, {}, "", "invalid updater binary format"},
        {"deb", "!<arch>\ndebian-binary   ", false, {}, "", "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        auto r = detect_windows_installer(c.bytes);
        ASSERT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? "" : r.error());
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.error) << c.name;
            continue;
        }
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->extracted.value_or(""), c.extracted) << c.name;
    }
}

TEST(PackageKind, ZipMarkersLeadToTheArchiveReader) {
    // Every zip marker is read as an archive, so a broken one fails with the
    // archive reader's text, not as an unknown format.
    for (std::string marker : {"PK\x03\x04"s, "PK\x05\x06"s, "PK\x07\x08"s, "PK00PK\x03"s}) {
        auto r = detect_windows_installer(marker + "garbage that is no archive");
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error(), "invalid updater binary format") << marker;
    }
}

TEST(PackageKind, DebianPackages) {
    auto header = [](std::string name) {
        name.resize(16, ' ');
        return "!<arch>\n" + name + "0           0     0     100644  4         `\n2.0\n";
    };
    struct Case {
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {header("debian-binary"), true},
        {header("debian-binary/"), true},
        {header("control.tar.xz"), false},
        {header("debian-binaryx"), false},
        {"!<arch>\ndebian-binary", false},
        {"MZ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = check_debian_package(c.bytes);
        EXPECT_EQ(r.has_value(), c.ok) << c.bytes;
        if (!r) {
            EXPECT_EQ(r.error(), "invalid updater binary format");
        }
    }
}
