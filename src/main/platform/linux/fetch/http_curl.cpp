#include "platform/linux/fetch/http_curl.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "text/text.h"

namespace plenavo::linux_platform {
namespace {

struct Transfer {
    updates::HttpResponse response;
    std::size_t max_body = 0;
    bool failed_alloc = false;
    bool too_large = false;
};

// Called by curl on the transfer's thread: nothing may throw out of here.
size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (size * n > t->max_body - t->response.body.size()) {
        t->too_large = true;
        return 0;  // aborts the transfer
    }
    try {
        t->response.body.append(data, size * n);
    } catch (...) {
        t->failed_alloc = true;
        return 0;  // aborts the transfer
    }
    return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
        if (line.starts_with("HTTP/")) {
            // A new status line: an earlier response was a redirect.
            t->response.reason.clear();
            t->response.body.clear();
            auto sp1 = line.find(' ');
            auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 != std::string_view::npos) t->response.reason = std::string(line.substr(sp2 + 1));
        } else if (line.size() > 15) {
            if (text::ascii_lower(line.substr(0, 15)) == "content-length:") {
                auto v = line.substr(15);
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                unsigned long long len = 0;
                auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
                if (ec == std::errc() && p == v.data() + v.size()) {
                    // A body announced over the limit is refused before any of
                    // it arrives; one within it gets its room up front, so it
                    // is never moved while growing.
                    if (len > t->max_body) {
                        t->too_large = true;
                        return 0;
                    }
                    t->response.body.reserve(static_cast<size_t>(len));
                }
            }
        }
    } catch (...) {
        t->failed_alloc = true;
        return 0;
    }
    return size * n;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string transport_failure_text(int curl_code, std::string_view detail) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return std::string(updates::kNoServer);
        case CURLE_COULDNT_CONNECT:
            return std::string(updates::kNoConnection);
        case CURLE_OPERATION_TIMEDOUT:
            return std::string(updates::kNoAnswer);
        case CURLE_PEER_FAILED_VERIFICATION:
            return std::string(updates::kUntrustedCertificate);
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
            return std::string(updates::kConnectionCut);
        default:
            break;
    }
    std::string msg = curl_easy_strerror(static_cast<CURLcode>(curl_code));
    if (!detail.empty()) msg += std::string(": ") + std::string(detail);
    return msg;
}

std::expected<std::string, std::string> curl_proxy_from(const char* const* gio_proxies) {
    // GIO's kinds (GProxyResolver docs) as curl names them. GIO's SOCKS
    // proxies are handed the host name, which curl's "h" variants do too.
    struct Kind {
        std::string_view gio, curl;
    };
    constexpr Kind kinds[] = {{"http://", "http://"},      {"https://", "https://"},     {"socks://", "socks5h://"},
                              {"socks5://", "socks5h://"}, {"socks4a://", "socks4a://"}, {"socks4://", "socks4://"}};
    for (auto p = gio_proxies; p && *p; ++p) {
        const std::string_view uri(*p);
        if (uri == "direct://") return std::string();
        for (const auto& k : kinds)
            if (uri.size() > k.gio.size() && uri.substr(0, k.gio.size()) == k.gio)
                return std::string(k.curl) + std::string(uri.substr(k.gio.size()));
    }
    return std::unexpected(std::string(updates::kNoProxy));
}

CurlHttpClient::CurlHttpClient(std::string user_agent, std::string ca_file, StallLimits limits, GProxyResolver* proxies)
    : user_agent_(std::move(user_agent)),
      ca_file_(std::move(ca_file)),
      limits_(limits),
      proxies_(G_PROXY_RESOLVER(g_object_ref(proxies ? proxies : g_proxy_resolver_get_default()))) {}

CurlHttpClient::~CurlHttpClient() { g_object_unref(proxies_); }

std::expected<updates::HttpResponse, std::string> CurlHttpClient::get(std::string_view url, std::string_view accept,
                                                                      std::size_t max_body,
                                                                      updates::Clock::time_point deadline) {
    long time_left_ms = 0;  // curl's "no limit"
    if (deadline != updates::Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - updates::Clock::now()).count();
        if (left <= 0) return std::unexpected(std::string(updates::kNoAnswer));
        time_left_ms = static_cast<long>(left);
    }
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("could not start an HTTP transfer");
    CURL* h = curl.get();

    const std::string address(url);
    // The web view's network session asks the same resolver (libsoup takes
    // g_proxy_resolver_get_default()), so updates reach out as pages do; with
    // GIO's answer "direct://" curl goes without one, never taking a proxy
    // from the environment on its own.
    std::string proxy;
    {
        GError* error = nullptr;
        char** found = g_proxy_resolver_lookup(proxies_, address.c_str(), nullptr, &error);
        if (!found) {
            g_clear_error(&error);
            return std::unexpected(std::string(updates::kNoProxy));
        }
        auto chosen = curl_proxy_from(found);
        g_strfreev(found);
        if (!chosen) return std::unexpected(chosen.error());
        proxy = std::move(*chosen);
    }
    const std::string accept_header = "Accept: " + std::string(accept);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, accept_header.c_str()), curl_slist_free_all);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.max_body = max_body;

    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "": none, not even from the environment
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);          // worker threads: no SIGALRM
    // A connection that never comes up, or one that stops moving (a laptop
    // that slept mid-check), ends the check instead of holding it for good.
    // A host that trickles a byte now and then stays above any speed limit:
    // the caller's deadline ends that one.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, time_left_ms);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(h);
    if (t.too_large) return std::unexpected(updates::too_large_text(max_body));
    if (t.failed_alloc) return std::unexpected("out of memory while receiving the response");
    if (rc != CURLE_OK) return std::unexpected(transport_failure_text(rc, errbuf));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = status;
    if (t.response.reason.empty()) t.response.reason = std::string(updates::standard_reason(status));
    return std::move(t.response);
}

}  // namespace plenavo::linux_platform
