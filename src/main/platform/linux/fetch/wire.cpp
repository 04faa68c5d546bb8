#include "platform/linux/fetch/wire.h"

#include <charconv>

namespace plenavo::linux_platform {
namespace {

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The next blank-separated word of `line`, taken off its front.
std::string_view word(std::string_view& line) {
    auto sp = line.find(' ');
    auto w = line.substr(0, sp);
    line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    return w;
}

}  // namespace

std::vector<std::string> fetch_arguments(const FetchRequest& r) {
    return {r.url,
            r.accept,
            std::to_string(r.max_body),
            std::to_string(r.time_left.count()),
            r.user_agent,
            std::to_string(r.limits.connect.count()),
            std::to_string(r.limits.stall.count())};
}

std::optional<FetchRequest> read_fetch_arguments(std::span<const char* const> args) {
    if (args.size() != 7) return std::nullopt;
    FetchRequest r;
    r.url = args[0];
    r.accept = args[1];
    r.user_agent = args[4];
    auto max_body = number<std::size_t>(args[2]);
    auto time_left = number<long long>(args[3]);
    auto connect = number<long long>(args[5]);
    auto stall = number<long long>(args[6]);
    if (!max_body || !time_left || !connect || !stall || *time_left < 0 || *connect <= 0 || *stall <= 0)
        return std::nullopt;
    r.max_body = *max_body;
    r.time_left = std::chrono::milliseconds(*time_left);
    r.limits.connect = std::chrono::seconds(*connect);
    r.limits.stall = std::chrono::seconds(*stall);
    return r;
}

std::string encode_fetch_result(const FetchResult& result) {
    if (!result) return "error " + std::to_string(result.error().size()) + "\n" + result.error();
    const auto& r = *result;
    std::string out = "ok " + std::to_string(r.status) + " " + std::to_string(r.reason.size()) + " " +
                      std::to_string(r.body.size()) + "\n";
    out.reserve(out.size() + r.reason.size() + r.body.size());
    out += r.reason;
    out += r.body;
    return out;
}

std::optional<FetchResult> decode_fetch_result(std::string_view output, std::size_t max_body) {
    auto nl = output.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view header = output.substr(0, nl);
    const std::string_view rest = output.substr(nl + 1);
    const auto kind = word(header);
    if (kind == "error") {
        auto len = number<std::size_t>(word(header));
        if (!len || !header.empty() || *len != rest.size()) return std::nullopt;
        return FetchResult(std::unexpected(std::string(rest)));
    }
    if (kind != "ok") return std::nullopt;
    auto status = number<long>(word(header));
    auto reason_len = number<std::size_t>(word(header));
    auto body_len = number<std::size_t>(word(header));
    if (!status || !reason_len || !body_len || !header.empty() || *body_len > max_body || *reason_len > rest.size() ||
        rest.size() - *reason_len != *body_len)
        return std::nullopt;
    updates::HttpResponse r;
    r.status = *status;
    r.reason = std::string(rest.substr(0, *reason_len));
    r.body = std::string(rest.substr(*reason_len));
    return FetchResult(std::move(r));
}

}  // namespace plenavo::linux_platform
