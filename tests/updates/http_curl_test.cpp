// The curl client and the updater over it, against a local HTTPS server
// whose certificate a test CA made here has signed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/http_curl.h"
#include "updates/updater.h"

using plenavo::linux_platform::CurlHttpClient;
using namespace plenavo::updates;
namespace fs = std::filesystem;

namespace {

const std::string kSource = PLENAVO_SOURCE_DIR;

class Server {
public:
    Server(const fs::path& certs, const fs::path& root) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            const std::string script = kSource + "/tests/updates/https_server.py";
            const std::string cert = (certs / "server.pem").string(), key = (certs / "server.key").string();
            const std::string r = root.string();
            execl("/usr/bin/python3", "python3", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--root",
                  r.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        if (fscanf(f, "%d", &port_) != 1) throw std::runtime_error("server did not start");
        fclose(f);
    }
    ~Server() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

int unused_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);  // nothing listens there any more
    return ntohs(a.sin_port);
}

class CurlHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fs::path(fs::temp_directory_path() / ("curl-test-" + std::to_string(getpid())));
        fs::create_directories(*dir / "root");
        const std::string cmd = "sh " + kSource + "/tests/updates/make_certs.sh " + (*dir / "certs").string();
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("certificates");
        std::ofstream(*dir / "root" / "latest.json") << R"({"version":"2.0.0","url":"https://x/p","signature":"s"})";
        std::ofstream(*dir / "root" / "package.bin", std::ios::binary) << std::string(3 << 20, 'x');
        server = new Server(*dir / "certs", *dir / "root");
    }
    static void TearDownTestSuite() {
        delete server;
        fs::remove_all(*dir);
        delete dir;
    }
    static std::string ca() { return (*dir / "certs" / "ca.pem").string(); }
    static inline fs::path* dir = nullptr;
    static inline Server* server = nullptr;
};

class NoInstall : public PackageInstaller {
public:
    std::expected<InstallOutcome, std::string> install(const Update&, std::string_view) override {
        return std::unexpected("not expected in this test");
    }
};

}  // namespace

TEST_F(CurlHttps, Answers) {
    CurlHttpClient http("plenavo-updater/9.9.9", ca());
    struct Case { std::string url; long status; const char* reason; const char* body; };
    const Case cases[] = {
        {server->url("/latest.json"), 200, "OK", R"({"version":"2.0.0","url":"https://x/p","signature":"s"})"},
        {server->url("/status/204"), 204, "No Content", ""},
        {server->url("/status/404"), 404, "Not Found", "{}"},
        {server->url("/nothing"), 404, "Not Found", "not here"},
        {server->url("/redirect?to=/latest.json"), 200, "OK", R"({"version":"2.0.0","url":"https://x/p","signature":"s"})"},
    };
    for (const auto& c : cases) {
        auto r = http.get(c.url, "application/json");
        ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error();
        EXPECT_EQ(r->status, c.status) << c.url;
        EXPECT_EQ(r->reason, c.reason) << c.url;
        EXPECT_EQ(r->body, c.body) << c.url;
    }
    auto big = http.get(server->url("/package.bin"), "application/octet-stream");
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ(big->body.size(), 3u << 20);
}

TEST_F(CurlHttps, SendsAcceptAndUserAgent) {
    CurlHttpClient http("plenavo-updater/9.9.9", ca());
    for (const char* accept : {"application/json", "application/octet-stream"}) {
        auto r = http.get(server->url("/echo"), accept);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_NE(r->body.find(std::string("\"Accept\": \"") + accept + "\""), std::string::npos) << r->body;
        EXPECT_NE(r->body.find("\"User-Agent\": \"plenavo-updater/9.9.9\""), std::string::npos) << r->body;
    }
}

TEST_F(CurlHttps, TransportFailures) {
    CurlHttpClient trusted("ua", ca());
    CurlHttpClient untrusted("ua", (*dir / "certs" / "other-ca.pem").string());
    struct Case { const char* name; CurlHttpClient* client; std::string url; const char* error; };
    const Case cases[] = {
        {"connection refused", &trusted, "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json",
         "Couldn't connect to server"},
        {"untrusted certificate", &untrusted, server->url("/latest.json"), "SSL peer certificate or SSH remote key was not OK"},
        {"name not in certificate", &trusted, "https://localhost:" + std::to_string(server->port()) + "/latest.json",
         "SSL peer certificate or SSH remote key was not OK"},
        {"redirect to http", &trusted, server->url("/redirect?to=http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json"),
         "Unsupported protocol"},
        {"plain http", &trusted, "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json", "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        auto r = c.client->get(c.url, "application/json");
        ASSERT_FALSE(r.has_value()) << c.name << ": status " << r->status;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
}

TEST_F(CurlHttps, UpdaterOverCurl) {
    CurlHttpClient http("ua", ca());
    NoInstall installer;
    const std::string refused = "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json";
    struct Case { const char* name; std::vector<std::string> endpoints; const char* error; bool offered; };
    const Case cases[] = {
        {"200", {server->url("/latest.json")}, nullptr, true},
        {"204", {server->url("/status/204"), server->url("/latest.json")}, nullptr, false},
        {"404 then good", {server->url("/status/404"), server->url("/latest.json")}, nullptr, true},
        {"only 404", {server->url("/status/404")}, "Could not fetch a valid release JSON from the remote", false},
        {"refused", {refused}, "Couldn't connect to server", false},
        {"refused then good", {refused, server->url("/latest.json")}, nullptr, true},
    };
    for (const auto& c : cases) {
        auto u = Updater::create({c.endpoints, "", "0.1.0", {"linux", "x86_64", "deb"}}, http, installer);
        ASSERT_TRUE(u.has_value());
        auto r = (*u)->check();
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(r->has_value(), c.offered) << c.name;
        }
    }
    auto u = Updater::create({{server->url("/latest.json")}, "", "0.1.0", {"linux", "x86_64", "deb"}}, http, installer);
    auto d = (*u)->download_and_install(Update{"2.0.0", {}, {}, server->url("/no-such-package.deb"), "sig"});
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), "`Download request failed with status: 404 Not Found`");
}
