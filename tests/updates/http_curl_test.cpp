// The curl client and the updater over it, against a local HTTPS server
// whose certificate a test CA made here has signed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "../logic/updates_support.h"
#include "platform/linux/fetch/http_curl.h"
#include "platform/linux/fetch/wire.h"
#include "platform/linux/http_fetch.h"
#include "updates/check_flow.h"
#include "updates/updater.h"

using plenavo::linux_platform::CurlHttpClient;
using namespace plenavo::updates;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSource = PLENAVO_SOURCE_DIR;

// A helper script that prints its port first: the HTTPS server or the proxy.
class Server {
public:
    Server(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), {"python3", kSource + "/tests/updates/" + script});
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        if (fscanf(f, "%d", &port_) != 1) throw std::runtime_error("server did not start");
        fclose(f);
    }
    // The HTTPS server over `root`, logging each request to `log`.
    Server(const fs::path& certs, const fs::path& root, const fs::path& log)
        : Server("https_server.py", {"--cert", (certs / "server.pem").string(), "--key",
                                     (certs / "server.key").string(), "--root", root.string(), "--log", log.string()}) {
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
        server = new Server(*dir / "certs", *dir / "root", *dir / "requests.jsonl");
    }
    static void TearDownTestSuite() {
        delete server;
        fs::remove_all(*dir);
        delete dir;
    }
    static std::string ca() { return (*dir / "certs" / "ca.pem").string(); }
    // The paths the server was asked for, in order.
    static std::vector<std::string> requested() {
        std::vector<std::string> paths;
        std::ifstream log(*dir / "requests.jsonl");
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find("\"path\": \"");
            if (at == std::string::npos) continue;
            const auto from = at + 9;
            paths.push_back(line.substr(from, line.find('"', from) - from));
        }
        return paths;
    }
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
    struct Case {
        std::string url;
        long status;
        const char* reason;
        const char* body;
    };
    const Case cases[] = {
        {server->url("/latest.json"), 200, "OK", R"({"version":"2.0.0","url":"https://x/p","signature":"s"})"},
        {server->url("/status/204"), 204, "No Content", ""},
        {server->url("/status/404"), 404, "Not Found", "{}"},
        {server->url("/nothing"), 404, "Not Found", "not here"},
        {server->url("/redirect?to=/latest.json"), 200, "OK",
         R"({"version":"2.0.0","url":"https://x/p","signature":"s"})"},
        // No reason phrase on the status line: the registered one, else none.
        {server->url("/bare/416"), 416, "Range Not Satisfiable", "{}"},
        {server->url("/bare/599"), 599, "", "{}"},
    };
    for (const auto& c : cases) {
        auto r = http.get(c.url, "application/json", kManifestLimit);
        ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error();
        EXPECT_EQ(r->status, c.status) << c.url;
        EXPECT_EQ(r->reason, c.reason) << c.url;
        EXPECT_EQ(r->body, c.body) << c.url;
    }
    auto big = http.get(server->url("/package.bin"), "application/octet-stream", kPackageLimit);
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ(big->body.size(), 3u << 20);
}

TEST_F(CurlHttps, SendsAcceptAndUserAgent) {
    CurlHttpClient http("plenavo-updater/9.9.9", ca());
    for (const char* accept : {"application/json", "application/octet-stream"}) {
        auto r = http.get(server->url("/echo"), accept, kManifestLimit);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_NE(r->body.find(std::string("\"Accept\": \"") + accept + "\""), std::string::npos) << r->body;
        EXPECT_NE(r->body.find("\"User-Agent\": \"plenavo-updater/9.9.9\""), std::string::npos) << r->body;
    }
}

TEST_F(CurlHttps, TransportFailures) {
    CurlHttpClient trusted("ua", ca());
    CurlHttpClient untrusted("ua", (*dir / "certs" / "other-ca.pem").string());
    struct Case {
        const char* name;
        CurlHttpClient* client;
        std::string url;
        const char* error;
    };
    // The common kinds in Spanish, curl's own text for the rest.
    const Case cases[] = {
        {"connection refused", &trusted, "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json",
         "no se pudo conectar con el servidor"},
        {"name not resolved", &trusted, "https://no-existe.invalid/latest.json", "no se encontró el servidor"},
        {"untrusted certificate", &untrusted, server->url("/latest.json"),
         "el certificado del servidor no es de confianza"},
        {"name not in certificate", &trusted, "https://localhost:" + std::to_string(server->port()) + "/latest.json",
         "el certificado del servidor no es de confianza"},
        {"redirect to http", &trusted,
         server->url("/redirect?to=http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json"),
         "Unsupported protocol"},
        {"plain http", &trusted, "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json",
         "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        auto r = c.client->get(c.url, "application/json", kManifestLimit);
        ASSERT_FALSE(r.has_value()) << c.name << ": status " << r->status;
        if (std::string_view(c.error).starts_with("Unsupported"))
            EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
        else
            EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

// A body over the limit ends the transfer, whether the server announces its
// length (4 GiB would be reserved at once) or sends one without end.
TEST_F(CurlHttps, BodiesOverTheLimitAreCutOff) {
    CurlHttpClient http("ua", ca());
    const std::string manifest = R"({"version":"2.0.0","url":"https://x/p","signature":"s"})";
    struct Case {
        const char* name;
        std::string url;
        std::size_t limit;
        const char* error;
    };
    const Case cases[] = {
        {"exactly the limit", server->url("/latest.json"), manifest.size(), nullptr},
        {"one byte over", server->url("/latest.json"), manifest.size() - 1,
         "la respuesta supera el tamaño máximo de 54 bytes"},
        {"endless body", server->url("/endless"), std::size_t{1} << 20,
         "la respuesta supera el tamaño máximo de 1 MiB"},
        {"announced 4 GiB", server->url("/length/4294967296"), kPackageLimit,
         "la respuesta supera el tamaño máximo de 256 MiB"},
        {"announced over, sent less", server->url("/length/3145729"), 3u << 20,
         "la respuesta supera el tamaño máximo de 3 MiB"},
    };
    for (const auto& c : cases) {
        auto r = http.get(c.url, "application/octet-stream", c.limit);
        if (!c.error) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(r->body, manifest) << c.name;
        } else {
            ASSERT_FALSE(r.has_value()) << c.name << ": status " << r->status << ", " << r->body.size() << " bytes";
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

// A host that stops sending ends the transfer after the stall limit (60 s in
// the program, 2 s here); one that keeps sending, however slowly, finishes.
TEST_F(CurlHttps, StalledTransfersEndAndSlowOnesFinish) {
    CurlHttpClient http("ua", ca(), {std::chrono::seconds(2), std::chrono::seconds(2)});
    for (const char* path : {"/stall", "/stall-body"}) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = http.get(server->url(path), "application/json", kManifestLimit);
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_EQ(r.error(), "el servidor no respondió a tiempo") << path;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << path;
    }
    // Five seconds for the whole body, more than twice the stall limit.
    auto slow = http.get(server->url("/slow"), "application/octet-stream", kPackageLimit);
    ASSERT_TRUE(slow.has_value()) << slow.error();
    EXPECT_EQ(slow->body, std::string(640, 's'));

    // A listener that takes the connection but never answers the TLS
    // handshake: the connect limit ends it.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    auto mute = http.get("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/latest.json", "application/json",
                         kManifestLimit);
    close(s);
    ASSERT_FALSE(mute.has_value());
    EXPECT_EQ(mute.error(), "el servidor no respondió a tiempo");
}

namespace {
struct Notices : plenavo::Notifier {
    std::vector<std::string> bodies;
    void notify(std::string_view, std::string_view body) override { bodies.emplace_back(body); }
};
}  // namespace

// The user's "Buscar actualización" against a host that went quiet: the check
// ends, and says so.
TEST_F(CurlHttps, ManualCheckOnAStalledHostEndsWithANotice) {
    CurlHttpClient http("ua", ca(), {std::chrono::seconds(2), std::chrono::seconds(2)});
    NoInstall installer;
    Notices notices;
    ObtainUpdater obtain = [&]() -> std::expected<std::unique_ptr<UpdateService>, std::string> {
        auto u = Updater::create({{server->url("/stall")}, "", "0.1.0", {"linux", "x86_64", "deb"}}, http, installer);
        if (!u) return std::unexpected(u.error());
        return std::unique_ptr<UpdateService>(std::move(*u));
    };
    run_update_check(CheckMode::manual, "Plenavo", obtain, notices);
    EXPECT_EQ(notices.bodies, std::vector<std::string>{"No se pudo revisar: el servidor no respondió a tiempo"});
}

TEST_F(CurlHttps, UpdaterOverCurl) {
    CurlHttpClient http("ua", ca());
    NoInstall installer;
    const std::string refused = "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json";
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        const char* error;
        bool offered;
    };
    const Case cases[] = {
        {"200", {server->url("/latest.json")}, nullptr, true},
        {"204", {server->url("/status/204"), server->url("/latest.json")}, nullptr, false},
        {"404 then good", {server->url("/status/404"), server->url("/latest.json")}, nullptr, true},
        {"only 404", {server->url("/status/404")}, "Could not fetch a valid release JSON from the remote", false},
        {"refused", {refused}, "no se pudo conectar con el servidor", false},
        {"endless manifest", {server->url("/endless")}, "la respuesta supera el tamaño máximo de 4 MiB", false},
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
    // Packages behind a signature of the program's key, which passes before
    // the download; the download itself fails.
    updates_test::KeyPair key("curl-updater");
    const std::string sig = updates_test::b64(key.sign("any package"));
    auto u = Updater::create({{server->url("/latest.json")}, key.public_key_b64(), "0.1.0", {"linux", "x86_64", "deb"}},
                             http, installer);
    auto d = (*u)->download_and_install(Update{"2.0.0", {}, {}, server->url("/no-such-package.deb"), sig});
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), "`Download request failed with status: 404 Not Found`");
    d = (*u)->download_and_install(Update{"2.0.0", {}, {}, server->url("/length/4294967296"), sig});
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), "la respuesta supera el tamaño máximo de 256 MiB");
}

namespace {

// A manual check of `manifest` (served as /<name>) by the real updater over
// curl; the notices it gave.
std::vector<std::string> manual_check(CurlHttpClient& http, const std::string& endpoint, const std::string& key_b64,
                                      std::chrono::seconds limit = kCheckLimit) {
    NoInstall installer;
    Notices notices;
    ObtainUpdater obtain = [&]() -> std::expected<std::unique_ptr<UpdateService>, std::string> {
        UpdaterSettings s{{endpoint}, key_b64, "0.1.0", {"linux", "x86_64", "deb"}};
        s.check_limit = limit;
        auto u = Updater::create(std::move(s), http, installer);
        if (!u) return std::unexpected(u.error());
        return std::unique_ptr<UpdateService>(std::move(*u));
    };
    run_update_check(CheckMode::manual, "Plenavo", obtain, notices);
    return notices.bodies;
}

}  // namespace

// A host that trickles a byte every 0.8 s stays above the stall limit's one
// byte a second; the check's own time limit ends it, and the notice says so.
TEST_F(CurlHttps, ATrickleEndsAtTheChecksTimeLimit) {
    CurlHttpClient http("ua", ca(), {2s, 2s});
    EXPECT_EQ(manual_check(http, server->url("/trickle"), "", 5s),
              std::vector<std::string>{"No se pudo revisar: la búsqueda de la actualización superó su tiempo máximo "
                                       "de 5 segundos"});
}

// A manifest of 4,000,000 x "A" (within the manifest limit, so it is read and
// parsed): the notice is the program's short reason, none of the host's text.
TEST_F(CurlHttps, AHugeBadManifestGivesAShortNotice) {
    std::ofstream(*dir / "root" / "huge.json") << std::string(4'000'000, 'A');
    CurlHttpClient http("ua", ca());
    EXPECT_EQ(
        manual_check(http, server->url("/huge.json"), ""),
        std::vector<std::string>{"No se pudo revisar: el servidor de actualizaciones envió datos que no son válidos"});
}

// A manifest offering a package behind a signature that is not even minisign
// text, or that names another key: the package is never asked for.
TEST_F(CurlHttps, ABadSignatureMeansNoRequestForThePackage) {
    updates_test::KeyPair key("curl-ours"), other("curl-other");
    const std::string package(1 << 20, 'p');
    std::ofstream(*dir / "root" / "big-package.deb", std::ios::binary) << package;
    struct Case {
        const char* name;
        std::string signature;
        const char* reason;
    };
    const Case cases[] = {
        {"not minisign", updates_test::b64("AAAA not a signature"), "la firma de la actualización no es válida"},
        {"not base64", "@@@", "la firma de la actualización no es válida"},
        {"another key", updates_test::b64(other.sign(package)),
         "la actualización no está firmada con la clave del programa"},
    };
    for (const auto& c : cases) {
        std::ofstream(*dir / "root" / "offer.json") << R"({"version":"2.0.0","url":")" +
                                                           server->url("/big-package.deb") + R"(","signature":")" +
                                                           c.signature + R"("})";
        CurlHttpClient http("ua", ca());
        EXPECT_EQ(manual_check(http, server->url("/offer.json"), key.public_key_b64()),
                  std::vector<std::string>{"No se pudo revisar: " + std::string(c.reason)})
            << c.name;
    }
    const auto paths = requested();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/offer.json"), 3);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/big-package.deb"), 0);
}

// GIO's answer for an address, in curl's terms.
TEST(CurlProxy, FromGioAnswers) {
    struct Case {
        std::vector<const char*> gio;
        std::optional<std::string> curl;  // none: nothing usable
    };
    const Case cases[] = {
        {{"direct://"}, ""},
        {{"http://proxy.example:3128"}, "http://proxy.example:3128"},
        {{"http://user:pw@proxy.example:3128", "direct://"}, "http://user:pw@proxy.example:3128"},
        {{"https://proxy.example:443"}, "https://proxy.example:443"},
        {{"socks://s.example:1080"}, "socks5h://s.example:1080"},
        {{"socks5://s.example:1080"}, "socks5h://s.example:1080"},
        {{"socks4a://s.example:1080"}, "socks4a://s.example:1080"},
        {{"socks4://s.example:1080"}, "socks4://s.example:1080"},
        {{"ftp://f.example:21", "direct://"}, ""},  // the first one curl can take
        {{"ftp://f.example:21"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<const char*> list = c.gio;
        list.push_back(nullptr);
        auto got = plenavo::linux_platform::curl_proxy_from(list.data());
        const std::string name = c.gio.empty() ? "(none)" : c.gio[0];
        if (c.curl) {
            ASSERT_TRUE(got.has_value()) << name;
            EXPECT_EQ(*got, *c.curl) << name;
        } else {
            ASSERT_FALSE(got.has_value()) << name;
            EXPECT_EQ(got.error(), "no se pudo averiguar qué proxy usar");
        }
    }
}

// Through a CONNECT proxy on loopback, as the resolver says: the request goes
// through it (a dead proxy fails the request rather than going direct), and
// "direct://" goes around it.
TEST_F(CurlHttps, GoesThroughTheProxyTheResolverNames) {
    const fs::path log = *dir / "proxy.log";
    Server proxy("connect_proxy.py", {"--log", log.string()});
    auto read_log = [&] {
        std::ifstream f(log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    };
    struct Case {
        const char* name;
        const char* proxy;  // the resolver's answer for every address; null: direct
        const char* error;  // null: the manifest arrives
        std::size_t tunnels;
    };
    const std::string through = "http://127.0.0.1:" + std::to_string(proxy.port());
    const std::string dead = "http://127.0.0.1:" + std::to_string(unused_port());
    const Case cases[] = {
        {"through the proxy", through.c_str(), nullptr, 1},
        {"direct", nullptr, nullptr, 1},
        {"dead proxy", dead.c_str(), "no se pudo conectar con el servidor", 1},
    };
    for (const auto& c : cases) {
        GProxyResolver* resolver = g_simple_proxy_resolver_new(c.proxy, nullptr);
        CurlHttpClient http("ua", ca(), {}, resolver);
        g_object_unref(resolver);
        auto r = http.get(server->url("/latest.json"), "application/json", kManifestLimit);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(r->status, 200) << c.name;
        }
        EXPECT_EQ(read_log().size(), c.tunnels) << c.name;
    }
    EXPECT_EQ(read_log().at(0), "CONNECT 127.0.0.1:" + std::to_string(server->port()) + " HTTP/1.1");
}

// The program's side of plenavo-fetch: the result crosses the pipe whole, its
// arguments come back as they were sent, and anything cut short, longer than
// announced or over the limit is no result at all.
TEST(FetchWire, CarriesResultsWholeAndRefusesDamagedOnes) {
    using namespace plenavo::linux_platform;
    const std::string body("line\nNUL\0end", 12);
    const FetchResult results[] = {
        HttpResponse{200, "OK", body},
        HttpResponse{204, "", ""},
        std::unexpected(std::string("el servidor no respondió a tiempo\nsecond line")),
    };
    for (const auto& r : results) {
        auto back = decode_fetch_result(encode_fetch_result(r), 64);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->has_value(), r.has_value());
        if (r) {
            EXPECT_EQ((*back)->status, r->status);
            EXPECT_EQ((*back)->reason, r->reason);
            EXPECT_EQ((*back)->body, r->body);
        } else {
            EXPECT_EQ(back->error(), r.error());
        }
    }
    const std::string whole = encode_fetch_result(HttpResponse{200, "OK", body});
    struct Case {
        const char* name;
        std::string output;
        std::size_t max_body;
    };
    const Case damaged[] = {
        {"nothing", "", 64},
        {"cut short", whole.substr(0, whole.size() - 1), 64},
        {"more than announced", whole + "x", 64},
        {"body over the limit", whole, body.size() - 1},
        {"no header line", "ok 200 2 0", 64},
        {"unknown kind", "maybe 0\n", 64},
        {"negative length", "error -1\n", 64},
        {"extra field", "ok 200 0 0 0\n", 64},
    };
    for (const auto& c : damaged) EXPECT_FALSE(decode_fetch_result(c.output, c.max_body).has_value()) << c.name;

    const FetchRequest sent{"https://u.example/latest.json?a=b c", "application/json",      4 << 20,
                            std::chrono::milliseconds(1500),       "plenavo-updater/1.2.3", {5s, 7s}};
    std::vector<std::string> args = fetch_arguments(sent);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    auto got = read_fetch_arguments(argv);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(fetch_arguments(*got), args);
    argv.pop_back();
    EXPECT_FALSE(read_fetch_arguments(argv).has_value());
}

// The real helper, as the program starts it: what curl says reaches the
// caller unchanged. (The shell tests take it through whole checks, where the
// system's trust store knows the test host.)
TEST_F(CurlHttps, TheHelpersAnswersReachTheProgram) {
    plenavo::linux_platform::FetchProcessClient http(PLENAVO_FETCH_HELPER_FILE, "ua");
    struct Case {
        const char* name;
        std::string url;
        const char* error;
    };
    const Case cases[] = {
        {"connection refused", "https://127.0.0.1:" + std::to_string(unused_port()) + "/latest.json",
         "no se pudo conectar con el servidor"},
        // The test CA is in no system store.
        {"untrusted certificate", server->url("/latest.json"), "el certificado del servidor no es de confianza"},
        {"plain http", "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json", "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        auto r = http.get(c.url, "application/json", kManifestLimit, Clock::now() + 30s);
        ASSERT_FALSE(r.has_value()) << c.name << ": status " << r->status;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
}

// A helper that is missing, breaks off or says nonsense is a transport
// failure; one that hangs is stopped soon after the deadline and reaped, and
// a deadline already past starts none.
TEST(FetchProcess, AHelperThatFailsIsATransportFailure) {
    using plenavo::linux_platform::FetchProcessClient;
    const fs::path dir = fs::temp_directory_path() / ("fetch-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto script = [&](const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    };
    const std::string started = (dir / "started").string();
    struct Case {
        const char* name;
        std::string helper;
        std::chrono::seconds deadline;
        std::string error;  // empty: the answer below
    };
    const Case cases[] = {
        {"not installed", "", 30s, std::string(plenavo::linux_platform::kNoFetchHelper)},
        {"not there", (dir / "missing").string(), 30s, std::string(plenavo::linux_platform::kFetchHelperFailed)},
        {"says nothing", script("silent", "exit 1"), 30s, std::string(plenavo::linux_platform::kFetchHelperFailed)},
        {"says nonsense", script("nonsense", "echo hello"), 30s,
         std::string(plenavo::linux_platform::kFetchHelperFailed)},
        {"answers", script("answers", "printf 'ok 418 6 4\\nteapothi!!'"), 30s, ""},
        {"hangs", script("hangs", "echo $$ > " + started + "; exec sleep 60"), 1s, std::string(kNoAnswer)},
    };
    for (const auto& c : cases) {
        FetchProcessClient http(c.helper, "ua");
        const auto t0 = Clock::now();
        auto r = http.get("https://x.example/", "application/json", 64, t0 + c.deadline);
        EXPECT_LT(Clock::now() - t0, 20s) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(r->status, 418);
            EXPECT_EQ(r->reason, "teapot");
            EXPECT_EQ(r->body, "hi!!");
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    // The hung helper is gone, not left behind.
    std::ifstream pid_file(started);
    pid_t hung = 0;
    ASSERT_TRUE(pid_file >> hung);
    EXPECT_NE(kill(hung, 0), 0);

    fs::remove(started);
    FetchProcessClient late(script("late", "touch " + started), "ua");
    auto r = late.get("https://x.example/", "application/json", 64, Clock::now() - 1s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kNoAnswer);
    EXPECT_FALSE(fs::exists(started));
    fs::remove_all(dir);
}
