// Inputs the fuzz targets found faults with, kept beside the fuzz seeds in
// tests/fuzz/regressions/ and replayed here on the normal build.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "updates/package.h"

namespace {

std::string regression_input(const std::string& name) {
    std::ifstream in(PLENAVO_SOURCE_DIR "/tests/fuzz/regressions/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A zip entry's recorded size is the archive's own claim: an installer
// whose header says 1.3 GB (or 2^60 bytes, in a zip64 field) but holds a few
// bytes must fail as truncated, without reserving what it claims.
TEST(FuzzRegressions, ZipEntryWithForgedSizeFailsAsTruncated) {
    struct Case {
        const char* file;
        const char* entry;
    };
    const Case cases[] = {
        {"package/zip-forged-entry-size", "z.exe"},
        {"package/zip64-entry-of-2-to-the-60", "setup.exe"},
    };
    for (const auto& k : cases) {
        const std::string package = regression_input(k.file);
        ASSERT_FALSE(package.empty()) << k.file;
        std::expected<plenavo::updates::Installer, std::string> r;
        ASSERT_NO_THROW(r = plenavo::updates::detect_windows_installer(package)) << k.file;
        ASSERT_FALSE(r.has_value()) << k.file;
        EXPECT_EQ(r.error(), "the archive entry " + std::string(k.entry) + " is truncated") << k.file;
    }
}

}  // namespace
