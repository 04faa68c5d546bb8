#include "platform/windows/shell_rules.h"

#include "startup/embedded.h"
#include "startup/permissions.h"
#include "window/address.h"
#include "window/page_address.h"

namespace plenavo::win32 {

std::string start_page_url() { return "http://" + std::string(kAppHost) + "/index.html"; }

std::string top_frame_only(std::string_view script) {
    return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

bool may_reach_opener(NavigationKind kind, bool user_initiated) {
    return kind == NavigationKind::MainFrame || user_initiated;
}

bool credentials_allowed(const PageAddress& challenge, const std::optional<PageAddress>& top) {
    if (!challenge.address.host) return false;
    if (challenge.address.scheme == "http" && *challenge.address.host == kAppHost) return true;
    return top && top->address.host && origin_of(*top) == origin_of(challenge);
}

// The app origin on Windows is http://plenavo.localhost; the permissions
// know built-in pages by the app scheme, so the address is put in those
// words before asking.
Address as_permission_subject(const Address& a) {
    if (a.scheme == "http" && a.host && *a.host == kAppHost) return Address{std::string(kAppScheme), "localhost"};
    return a;
}

std::expected<void, std::string> bridge_verdict(const std::optional<PageAddress>& sender,
                                                const std::optional<PageAddress>& top, std::string_view command) {
    const std::string refused = "Command " + std::string(command) + " not allowed by the page permissions";
    if (!sender || !top || origin_of(*sender) != origin_of(*top)) return std::unexpected(refused);
    // The custom app scheme does not exist here: a page that calls itself
    // plenavo://localhost is nobody's built-in page.
    if (top->address.scheme == kAppScheme) return std::unexpected(refused);
    if (!permitted(as_permission_subject(top->address), "main", command)) return std::unexpected(refused);
    return {};
}

std::optional<BuiltinFile> builtin_page(const PageAddress& page) {
    if (page.address.scheme != "http" || !page.address.host || *page.address.host != kAppHost) return std::nullopt;
    // http://plenavo.localhost/<path>[?query][#fragment]
    std::string_view rest = page.normalized;
    rest.remove_prefix(("http://" + std::string(kAppHost)).size());
    if (rest.starts_with(":")) return std::nullopt;  // another port is another origin
    rest = rest.substr(0, rest.find_first_of("?#"));
    while (rest.starts_with("/")) rest.remove_prefix(1);
    std::string path(rest.empty() ? std::string_view("index.html") : rest);
    BuiltinFile out;
    if (const EmbeddedFile* f = find_dist_file(path)) {
        out.found = true;
        out.bytes = f->bytes;
        out.content_type = content_type_for(path);
    }
    return out;
}

std::string content_type_for(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (path.ends_with(".json")) return "application/json";
    return "application/octet-stream";
}

}  // namespace plenavo::win32
