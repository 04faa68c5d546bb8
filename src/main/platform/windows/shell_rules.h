#pragma once
// The decisions the Windows shell takes on what WebView2 reports that are
// its own (the shared ones live in window/ and bridge/), kept apart from the
// COM plumbing so they read and test as plain functions.
#include <optional>
#include <string>
#include <string_view>

#include "ports/shell.h"
#include "window/builtin_pages.h"

namespace plenavo::win32 {

// A document-start script runs in every frame; these must act in the top
// frame only.
std::string top_frame_only(std::string_view script);

// Which requests the shell judges beyond the main frame's own navigations
// (those always are, and a refused one always reaches the opener): a new
// window and an external scheme only when the user asked for them, so a
// page's or a frame's script alone never opens anything outside.
enum class NavigationKind { MainFrame, NewWindow, ExternalScheme };
bool may_reach_opener(NavigationKind kind, bool user_initiated);

// Basic/Digest/NTLM challenges: answered only for the app origin and for the
// origin of the page on screen, which the policy already let in.
bool credentials_allowed(const PageAddress& challenge, const std::optional<PageAddress>& top);

// A request under the app origin: nullopt when the address is not ours (so
// WebView2 goes on with it); otherwise the page, or an empty optional inside
// for a path that names no built-in page (404).
std::optional<std::optional<BuiltinPage>> builtin_request(const PageAddress& page);

}  // namespace plenavo::win32
