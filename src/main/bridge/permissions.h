#pragma once
// Which page may call which native command, decided before any handler runs.
#include <span>
#include <string>
#include <string_view>

#include "window/address.h"

namespace plenavo {

// The maker's domain: https pages on it or any subdomain may call `aviso`.
inline constexpr std::string_view kRemoteDomain = "plenavo.io";

// The shell's own small command set that the built-in pages may use.
bool is_default_command(std::string_view command);

// `page` is the address of the calling top-level page; `window` its window's
// label. Only the window "main" holds grants.
bool permitted(const Address& page, std::string_view window, std::string_view command);

// Web notifications, granted without asking: https pages of an internal host
// (an entry of `internos` or one of its subdomains, read as the remote grant
// reads its domain) in the main frame. Every other origin and every embedded
// frame is refused.
bool may_notify(const Address& page, bool main_frame, std::span<const std::string> internos);

}  // namespace plenavo
