#pragma once
// The decisions the Windows shell takes on what WebView2 reports, kept apart
// from the COM plumbing so they read (and test) as plain functions.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ports/shell.h"

namespace plenavo::win32 {

namespace geometry {
// Client area in logical pixels.
inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 820;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;
}  // namespace geometry

// http://plenavo.localhost/index.html
std::string start_page_url();

// A document-start script runs in every frame; this one must act in the top
// frame only.
std::string top_frame_only(std::string_view script);

// Which requests the shell judges beyond the main frame's own navigations
// (those always are, and a refused one always reaches the opener): a new
// window and an external scheme only when the user asked for them, so a
// page's or a frame's script alone never opens anything outside.
enum class NavigationKind { MainFrame, NewWindow, ExternalScheme };
bool may_reach_opener(NavigationKind kind, bool user_initiated);

// Basic/Digest/NTLM challenges: answered only for the app host and for the
// host of the page on screen, which the policy already let in.
bool credentials_allowed(const PageAddress& challenge, const std::optional<PageAddress>& top);

// The bridge: the sender's address and the view's own must both read and
// name the same origin, then the page permissions decide. The error is the
// rejection text the page receives.
std::expected<void, std::string> bridge_verdict(const std::optional<PageAddress>& sender,
                                                const std::optional<PageAddress>& top, std::string_view command);

// A built-in page request: nullopt when the address is not under the app
// host; otherwise found or not, with the bytes and the content type.
struct BuiltinFile {
    bool found = false;
    std::string_view bytes;
    std::string content_type;
};
std::optional<BuiltinFile> builtin_page(const PageAddress& page);

std::string content_type_for(std::string_view path);

}  // namespace plenavo::win32
