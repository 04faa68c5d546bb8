#include "platform/linux/uri.h"

#include <glib.h>

#include <algorithm>

namespace plenavo::linux_platform {
namespace {

std::string ascii_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return s;
}

std::optional<ParsedUri> parse_once(std::string_view text) {
    std::string owned(text);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ParsedUri out;
    const std::string scheme = ascii_lower(g_uri_get_scheme(uri));
    out.address.scheme = scheme;
    // IPv6 literals keep their form; names are compared in lower case.
    const char* raw_host = g_uri_get_host(uri);
    std::string host = raw_host ? raw_host : "";
    if (host.find(':') == std::string::npos) host = ascii_lower(std::move(host));
    // GUri gives IPv6 literals without brackets; the decision compares the
    // bracketed form, as a browser's parser writes it.
    if (!host.empty()) out.address.host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // GLib cannot write back a path that starts with "//" when there is no
    // host (it would read as one): such an address has no normal form.
    if (!g_uri_get_host(uri) && std::string_view(g_uri_get_path(uri)).starts_with("//")) {
        g_uri_unref(uri);
        return std::nullopt;
    }
    // Written back with scheme and host in lower case, as a browser's parser
    // gives it: that is the form the opener receives.
    GUri* normal = g_uri_build(g_uri_get_flags(uri), scheme.c_str(), g_uri_get_userinfo(uri),
                               raw_host ? host.c_str() : nullptr, g_uri_get_port(uri), g_uri_get_path(uri),
                               g_uri_get_query(uri), g_uri_get_fragment(uri));
    char* s = g_uri_to_string(normal);
    out.normalized = s;
    g_free(s);
    g_uri_unref(normal);
    g_uri_unref(uri);
    return out;
}

}  // namespace

std::optional<ParsedUri> parse_uri(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::nullopt;
    // GLib decodes escapes in the host but writes the host back as it is, so
    // "http://a%2F.plenavo.io/" would be judged as a plenavo.io name and
    // then load a/. Only an address whose written form reads back the same
    // is one: the decision and the page that loads must agree.
    auto back = parse_once(parsed->normalized);
    if (!back || back->address.scheme != parsed->address.scheme || back->address.host != parsed->address.host)
        return std::nullopt;
    return parsed;
}

}  // namespace plenavo::linux_platform
