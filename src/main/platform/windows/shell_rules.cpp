#include "platform/windows/shell_rules.h"

#include "bridge/bridge.h"
#include "startup/embedded.h"
#include "window/address.h"

namespace plenavo::win32 {

std::string top_frame_only(std::string_view script) {
    return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

namespace {
bool is_app_origin(const PageAddress& p) {
    return p.address.scheme == kAppOriginScheme && p.address.host && *p.address.host == kAppOriginHost &&
           bridge::origin_of(p) == std::string(kAppOriginScheme) + "://" + std::string(kAppOriginHost);
}
}  // namespace

bool credentials_allowed(const PageAddress& challenge, const std::optional<PageAddress>& top) {
    if (!challenge.address.host) return false;
    if (is_app_origin(challenge)) return true;
    return top && top->address.host && bridge::origin_of(*top) == bridge::origin_of(challenge);
}

std::optional<std::optional<BuiltinPage>> builtin_request(const PageAddress& page) {
    // Another port is another origin, and not ours.
    if (!is_app_origin(page)) return std::nullopt;
    std::string_view rest = page.normalized;
    rest.remove_prefix(bridge::origin_of(page).size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    return std::optional<std::optional<BuiltinPage>>(std::in_place, find_builtin_page(dist_files(), rest));
}

bool notifications_granted(const std::optional<PageAddress>& asker, const std::optional<PageAddress>& top,
                           const std::function<bool(const PageAddress&)>& allowed) {
    if (!asker || !top || !asker->address.host || !top->address.host || !allowed) return false;
    return bridge::origin_of(*asker) == bridge::origin_of(*top) && allowed(*top);
}

}  // namespace plenavo::win32
