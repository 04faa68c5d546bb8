// The WinHTTP client against the local HTTPS server whose test CA is trusted
// inside this prefix only for the length of the test.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/http_winhttp.h"
#include "trusted_ca.h"
#include "updates/updater.h"

using plenavo::updates::kManifestLimit;
using plenavo::updates::kPackageLimit;
using plenavo::win32::WinHttpClient;

using https_test::env;
using https_test::host_path;
using https_test::read_file;
using https_test::TrustedCa;

namespace {

// What main reads from the runner's environment, for the tests below.
std::string port;
std::string certs;
std::string base;
const std::string manifest = R"({"version":"2.0.0","url":"https://x/p","signature":"s"})";

int unused_port() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);  // nothing listens there any more
    return ntohs(a.sin_port);
}

// Runs this program again with one argument; its exit code.
DWORD run_self(const wchar_t* arg) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" " + arg;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 99;
    WaitForSingleObject(pi.hProcess, 120'000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Wine says 12157 (secure channel error) where Windows says 12175 (security
// failure, which the client words as the Linux one does) for a certificate
// that no trusted root signed.
int untrusted() {
    WinHttpClient http("plenavo-updater/9.9.9");
    auto r = http.get(base + "/latest.json", "application/json", kManifestLimit);
    if (r.has_value()) {
        std::printf("FAILED: untrusted certificate answered %ld\n", r->status);
        return 1;
    }
    if (r.error().find("12157") == std::string::npos && r.error() != plenavo::updates::kUntrustedCertificate) {
        std::printf("FAILED: untrusted certificate error: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}

// Before the CA is trusted the server's certificate is refused. Asked in a
// process of its own: the chain engine keeps the roots it saw first. The
// suites below trust the CA only for their own length, so this one sees the
// store without it whatever the order.
TEST(WinHttpUntrusted, RefusesACertificateNoTrustedRootSigned) {
    EXPECT_EQ(run_self(L"--untrusted"), DWORD{0}) << "untrusted certificate refused";
}

// The test CA trusted for the suite's length.
class WinHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = std::make_unique<TrustedCa>(read_file(certs + "/ca.pem")); }
    static void TearDownTestSuite() { ca_.reset(); }
    void SetUp() override { ASSERT_TRUE(ca_->added()) << "could not add the test CA to the Root store"; }

    static inline std::unique_ptr<TrustedCa> ca_;
    WinHttpClient http{"plenavo-updater/9.9.9"};
};

TEST_F(WinHttp, AnswersWithStatusReasonAndBody) {
    struct Case {
        std::string path;
        long status;
        const char* reason;
        std::string body;
    };
    const Case cases[] = {
        {"/latest.json", 200, "OK", manifest},
        {"/status/204", 204, "No Content", ""},
        {"/status/404", 404, "Not Found", "{}"},
        {"/nothing", 404, "Not Found", "not here"},
        {"/redirect?to=/latest.json", 200, "OK", manifest},
        {"/redirect?to=" + base + "/status/204", 204, "No Content", ""},
    };
    for (const auto& c : cases) {
        auto r = http.get(base + c.path, "application/json", kManifestLimit);
        if (!r.has_value()) {
            ADD_FAILURE() << c.path << ": " << r.error();
            continue;
        }
        EXPECT_EQ(r->status, c.status) << c.path << ": status " << r->status;
        EXPECT_EQ(r->reason, c.reason) << c.path << ": reason " << r->reason;
        // the body may be long: the message shows its start
        EXPECT_TRUE(r->body == c.body) << c.path << ": body " << r->body.substr(0, 80);
    }
}

// What the update logic sends arrives: the Accept header and the user agent.
TEST_F(WinHttp, SendsTheAcceptHeaderAndUserAgent) {
    for (const char* accept : {"application/json", "application/octet-stream"}) {
        auto r = http.get(base + "/echo", accept, kManifestLimit);
        EXPECT_TRUE(r.has_value() && r->body.find(std::string("\"Accept\": \"") + accept + "\"") != std::string::npos)
            << "Accept header " << accept << (r ? ": " + r->body : ": " + r.error());
        EXPECT_TRUE(r.has_value() && r->body.find("\"User-Agent\": \"plenavo-updater/9.9.9\"") != std::string::npos)
            << "user agent" << (r ? ": " + r->body : std::string());
    }
}

// A package may be large; a manifest may not.
TEST_F(WinHttp, TakesALargePackageButNotALargeManifest) {
    auto big = http.get(base + "/package.bin", "application/octet-stream", kPackageLimit);
    EXPECT_TRUE(big.has_value() && big->body.size() == (5u << 20))
        << "5 MiB package" << (big ? " size " + std::to_string(big->body.size()) : ": " + big.error());
    auto capped = http.get(base + "/package.bin", "application/json", kManifestLimit);
    EXPECT_TRUE(!capped.has_value() && capped.error() == plenavo::updates::too_large_text(kManifestLimit))
        << "5 MiB manifest refused" << (capped ? std::string(" but fetched") : ": " + capped.error());
}

TEST_F(WinHttp, RefusesWhatIsNotHttpsOrCannotBeReached) {
    struct Failure {
        const char* name;
        std::string url;
        const char* starts;
    };
    const Failure failing[] = {
        {"redirect to http", base + "/redirect?to=http://localhost:" + port + "/latest.json", "Unsupported protocol"},
        {"plain http", "http://localhost:" + port + "/latest.json", "Unsupported protocol"},
        {"not an address", "latest.json", "URL rejected"},
        {"connection refused", "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json",
         "no se pudo conectar con el servidor"},
    };
    for (const auto& c : failing) {
        auto r = http.get(c.url, "application/json", kManifestLimit);
        if (r.has_value()) {
            ADD_FAILURE() << c.name << ": answered " << r->status;
            continue;
        }
        EXPECT_TRUE(r.error().starts_with(c.starts)) << c.name << ": " << r.error();
    }
}

// The caller's deadline bounds the whole transfer: a host that trickles a
// byte every 0.8 s never trips the receive time-out but ends there; a
// deadline already past sends nothing.
TEST_F(WinHttp, TheCallersDeadlineBoundsTheWholeTransfer) {
    using plenavo::updates::Clock;
    WinHttpClient patient("plenavo-updater/9.9.9", std::chrono::seconds(2));
    auto trickle = patient.get(base + "/trickle", "application/octet-stream", kPackageLimit,
                               Clock::now() + std::chrono::seconds(4));
    EXPECT_TRUE(!trickle.has_value() && trickle.error() == plenavo::updates::kNoAnswer)
        << "trickle ended by the deadline" << (trickle ? std::string(": answered") : ": " + trickle.error());
    auto late = patient.get(base + "/latest.json", "application/json", kManifestLimit, Clock::now());
    EXPECT_TRUE(!late.has_value() && late.error() == plenavo::updates::kNoAnswer)
        << "past deadline" << (late ? std::string(": answered") : ": " + late.error());
}

}  // namespace

// A custom main for the child mode: `--untrusted` asks once, in a process
// that has not yet seen the CA, and answers by its exit code.
int main(int argc, char** argv) {
    port = env("PLENAVO_TEST_HTTPS_PORT");
    certs = host_path(env("PLENAVO_TEST_CERTS"));
    const std::string root = host_path(env("PLENAVO_TEST_ROOT"));
    if (port.empty()) {
        std::printf("no test server (PLENAVO_TEST_HTTPS_PORT unset)\n");
        return 2;
    }
    // Wine matches the server name against the certificate's DNS names only, so
    // the server is reached by name.
    base = "https://localhost:" + port;
    if (argc > 1 && std::string(argv[1]) == "--untrusted") return untrusted();
    std::ofstream(root + "/latest.json", std::ios::binary) << manifest;
    std::ofstream(root + "/package.bin", std::ios::binary) << std::string(5 << 20, 'x');

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
