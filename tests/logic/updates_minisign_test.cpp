#include <gtest/gtest.h>

#include "updates/minisign.h"
#include "updates_support.h"

using namespace plenavo::updates;
using updates_test::b64;
using updates_test::KeyPair;
using updates_test::unb64;

namespace {

class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key = new KeyPair("main");
        other = new KeyPair("other");
    }
    static void TearDownTestSuite() {
        delete key;
        delete other;
    }
    static inline KeyPair* key = nullptr;
    static inline KeyPair* other = nullptr;
    const std::string package = std::string("package bytes\0with a NUL and \xff", 31);
};

// Replaces line `n` (0-based) of a minisign file.
std::string with_line(const std::string& file, int n, const std::string& line) {
    std::string out;
    size_t start = 0;
    for (int i = 0; start <= file.size(); ++i) {
        auto nl = file.find('\n', start);
        std::string cur = file.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += i == n ? line : cur;
        if (nl == std::string::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

std::string line_of(const std::string& file, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = file.find('\n', start) + 1;
    return file.substr(start, file.find('\n', start) - start);
}

}  // namespace

TEST_F(Minisign, SignaturesOfTheRealToolVerify) {
    for (bool legacy : {false, true}) {
        const std::string sig = key->sign(package, "timestamp:1\tfile:p\tversion:1.5.0", legacy);
        EXPECT_EQ(unb64(line_of(sig, 1)).substr(0, 2), legacy ? "Ed" : "ED");
        auto r = verify_package(package, key->public_key_b64(), b64(sig));
        ASSERT_TRUE(r.has_value()) << (legacy ? "legacy: " : "prehashed: ") << r.error();
        EXPECT_EQ(*r, "timestamp:1\tfile:p\tversion:1.5.0");
        // CRLF line ends, as a file edited on Windows would have them.
        std::string crlf;
        for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_TRUE(verify_package(package, key->public_key_b64(), b64(crlf)).has_value());
    }
}

TEST_F(Minisign, TamperedVariantsFail) {
    const std::string sig = key->sign(package);
    const std::string legacy_sig = key->sign(package, "timestamp:1", true);
    const std::string pub = key->public_key_file();
    std::string flipped = package;
    flipped[3] ^= 1;

    // Signature line with another key id, same algorithm and signature bytes.
    std::string sig_bin = unb64(line_of(sig, 1));
    sig_bin[2] ^= 0x55;
    const std::string other_id_sig = with_line(sig, 1, b64(sig_bin));
    // Same id as ours, but the other key's bytes: the id matches, the math does not.
    std::string pub_bin = unb64(line_of(pub, 1));
    std::string other_bin = unb64(line_of(other->public_key_file(), 1));
    other_bin.replace(2, 8, pub_bin.substr(2, 8));
    const std::string impostor_pub = with_line(pub, 1, b64(other_bin));
    std::string alg_bin = unb64(line_of(sig, 1));
    alg_bin[1] = 'X';

    struct Case {
        const char* name;
        std::string package, pub_b64, sig_b64, error;
    };
    const Case cases[] = {
        {"flipped package byte", flipped, b64(pub), b64(sig), "The signature verification failed"},
        {"flipped byte, legacy", flipped, b64(pub), b64(legacy_sig), "The signature verification failed"},
        {"edited trusted comment", package, b64(pub),
         b64(with_line(sig, 2, "trusted comment: timestamp:2\tfile:package")), "The signature verification failed"},
        {"edited global signature", package, b64(pub), b64(with_line(sig, 3, b64(std::string(64, 'A')))),
         "The signature verification failed"},
        {"signed by another key", package, other->public_key_b64(), b64(sig),
         "The signature was created with a different key than the one provided"},
        {"changed key id", package, b64(pub), b64(other_id_sig),
         "The signature was created with a different key than the one provided"},
        {"other key under our id", package, b64(impostor_pub), b64(sig), "The signature verification failed"},
        {"unknown algorithm", package, b64(pub), b64(with_line(sig, 1, b64(alg_bin))),
         "Unexpected signature algorithm"},
        {"bad base64 of signature", package, b64(pub), "not*base64", "Invalid symbol 42, offset 3."},
        {"bad padding of signature", package, b64(pub), b64(sig).substr(1), "Invalid padding"},
        {"bad base64 of key", package, "!!", b64(sig), "Invalid symbol 33, offset 0."},
        {"signature not text", package, b64(pub), b64("untrusted comment: \xff\xfe\n"),
         "failed to decode the signature as text: it must be the whole content of the package's .sig file, as a "
         "string"},
        {"three-line signature", package, b64(pub), b64(sig.substr(0, sig.rfind('\n', sig.size() - 2))),
         "Invalid encoding in minisign data"},
        {"no untrusted comment", package, b64(pub), b64(with_line(sig, 0, "comment: x")),
         "Invalid encoding in minisign data"},
        {"no trusted comment prefix", package, b64(pub), b64(with_line(sig, 2, "trusted: x")),
         "Invalid encoding in minisign data"},
        {"short signature line", package, b64(pub), b64(with_line(sig, 1, b64("EDabc"))),
         "Invalid encoding in minisign data"},
        {"short key", package, b64(with_line(pub, 1, b64("Ed12345678"))), b64(sig),
         "Invalid encoding in minisign data"},
        {"key file with one line", package, b64(line_of(pub, 0)), b64(sig), "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        auto r = verify_package(c.package, c.pub_b64, c.sig_b64);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(SignedVersion, MustNameTheOfferedVersion) {
    const std::string tail =
        " but the update endpoint announced version 1.5.1. The endpoint response may have been tampered with to "
        "force installing a different release.";
    struct Case {
        const char* comment;
        const char* offered;
        const char* error;
    };
    const Case cases[] = {
        {"timestamp:1\tfile:p", "1.5.1", nullptr},
        {"timestamp:1\tversion:1.5.1", "1.5.1", nullptr},
        {"version:v1.5.1\tfile:p", "1.5.1", nullptr},
        {"timestamp:1\tversion:1.5.1", "v1.5.1", nullptr},
        {"timestamp:1 version:1.5.0", "1.5.1", nullptr},  // not a tab-separated field
        {"timestamp:1\tversion:1.5.0", "1.5.1", "The update was signed for version 1.5.0"},
        {"version:1.5.1+2", "1.5.1", "The update was signed for version 1.5.1+2"},
        {"version:banana", "1.5.1", "The update was signed for version banana"},
    };
    for (const auto& c : cases) {
        auto r = check_signed_version(c.comment, c.offered);
        if (!c.error) {
            EXPECT_TRUE(r.has_value()) << c.comment << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.comment;
            EXPECT_EQ(r.error(), std::string(c.error) + tail);
        }
    }
    EXPECT_TRUE(check_signed_version("version:banana", "banana").has_value());
}
