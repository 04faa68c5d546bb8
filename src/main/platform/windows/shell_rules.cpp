#include "platform/windows/shell_rules.h"

#include "bridge/bridge.h"
#include "startup/embedded.h"
#include "window/address.h"

namespace plenavo::win32 {

std::string top_frame_only(std::string_view script) {
    return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

bool may_reach_opener(NavigationKind kind, bool user_initiated) {
    return kind == NavigationKind::MainFrame || user_initiated;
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

}  // namespace plenavo::win32
