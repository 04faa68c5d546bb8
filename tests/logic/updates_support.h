#pragma once
// Shared by the update tests: key pairs and signatures made by the real
// minisign tool in a scratch directory.
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace updates_test {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline std::string unb64(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("bad base64 in test data");
    out.resize(len);
    return out;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A minisign key pair without password in its own scratch directory.
class KeyPair {
public:
    explicit KeyPair(const std::string& name) {
        dir_ = std::filesystem::temp_directory_path() / ("updates-test-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        run("minisign -G -W -p " + shell_quote(pub_path()) + " -s " + shell_quote(sec_path()));
    }
    ~KeyPair() { std::filesystem::remove_all(dir_); }

    std::string pub_path() const { return (dir_ / "key.pub").string(); }
    std::string sec_path() const { return (dir_ / "key.sec").string(); }
    std::string public_key_file() const { return read_file(pub_path()); }
    std::string public_key_b64() const { return b64(public_key_file()); }

    // The signature file's text for `data`; prehashed ("ED") unless legacy.
    std::string sign(std::string_view data, const std::string& trusted_comment = "timestamp:1\tfile:package",
                     bool legacy = false) const {
        auto msg = dir_ / "msg";
        write_file(msg, data);
        sign_file(msg.string(), trusted_comment, legacy);
        return read_file(msg.string() + ".minisig");
    }

    void sign_file(const std::string& path, const std::string& trusted_comment, bool legacy = false) const {
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(sec_path()) + " -m " +
            shell_quote(path) + " -t " + shell_quote(trusted_comment));
    }

    const std::filesystem::path& dir() const { return dir_; }

private:
    static void run(const std::string& cmd) {
        if (std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
    }
    std::filesystem::path dir_;
};

}  // namespace updates_test
