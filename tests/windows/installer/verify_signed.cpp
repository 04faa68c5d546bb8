// The program's own check of a downloaded installer, run on the one the
// build signed: signature against the public key, then the signed version
// against the version a manifest offers.
//   verify_signed <installer> <public key, base64> <installer.minisig> <offered version>
// Prints the result; exits 0 when the program would install it, 1 when not.
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "updates/minisign.h"

namespace {

std::string slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || sodium_init() < 0) return 2;
    const std::string package = slurp(argv[1]);
    std::string pub = slurp(argv[2]);
    while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
    // A manifest carries the whole signature file, base64-encoded.
    const std::string sig = slurp(argv[3]);
    std::string sig_b64(sodium_base64_encoded_len(sig.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(sig_b64.data(), sig_b64.size(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    sig_b64.resize(sig_b64.find('\0'));

    auto comment = plenavo::updates::verify_package(package, pub, sig_b64);
    if (!comment) {
        std::cout << "rejected: " << comment.error() << "\n";
        return 1;
    }
    if (auto v = plenavo::updates::check_signed_version(*comment, argv[4]); !v) {
        std::cout << "rejected: " << v.error() << "\n";
        return 1;
    }
    std::cout << "accepted: " << *comment << "\n";
    return 0;
}
