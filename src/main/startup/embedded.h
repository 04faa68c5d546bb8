#pragma once
// Files compiled into the program at build time (see cmake/embed.cmake).
#include <span>
#include <string_view>

namespace plenavo {

struct EmbeddedFile {
    std::string_view path;  // "index.html", "logo.png", "app.json"
    std::string_view bytes;
};

// The built-in pages served under the app origin.
std::span<const EmbeddedFile> dist_files();
// The default window icon (PNG), also shown in the tray.
std::span<const EmbeddedFile> window_icon_files();
// The page side of the bridge ("puente.js" and the platform's transport).
std::span<const EmbeddedFile> bridge_script_files();
// The configuration document this binary was built with (one entry).
std::span<const EmbeddedFile> app_json_files();

}  // namespace plenavo
