#include "platform/linux/http_curl.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace plenavo::linux_platform {
namespace {

struct Transfer {
    updates::HttpResponse response;
    bool failed_alloc = false;
};

// Called by curl on the transfer's thread: nothing may throw out of here.
size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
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
            std::string name(line.substr(0, 15));
            for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (name == "content-length:") {
                auto v = line.substr(15);
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                unsigned long long len = 0;
                auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
                // Room for the whole body up front, so it is never moved while
                // growing; a length out of reason is only a hint and is ignored.
                if (ec == std::errc() && p == v.data() + v.size() && len <= (1ull << 32))
                    t->response.body.reserve(static_cast<size_t>(len));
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

CurlHttpClient::CurlHttpClient(std::string user_agent, std::string ca_file)
    : user_agent_(std::move(user_agent)), ca_file_(std::move(ca_file)) {}

std::expected<updates::HttpResponse, std::string> CurlHttpClient::get(std::string_view url, std::string_view accept) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("could not start an HTTP transfer");
    CURL* h = curl.get();

    const std::string address(url);
    const std::string accept_header = "Accept: " + std::string(accept);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, accept_header.c_str()), curl_slist_free_all);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;

    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // no proxy, not even from the environment
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(h);
    if (t.failed_alloc) return std::unexpected("out of memory while receiving the response");
    if (rc != CURLE_OK) {
        std::string msg = curl_easy_strerror(rc);
        if (errbuf[0]) msg += std::string(": ") + errbuf;
        return std::unexpected(msg);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = status;
    if (t.response.reason.empty()) t.response.reason = std::string(updates::standard_reason(status));
    return std::move(t.response);
}

}  // namespace plenavo::linux_platform
