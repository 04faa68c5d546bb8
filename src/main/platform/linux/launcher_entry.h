#pragma once
// The count badge that docks and task managers draw on the program's
// launcher: the com.canonical.Unity.LauncherEntry "Update" signal on the
// session bus, naming the desktop entry "<identifier>.desktop".
#include <memory>
#include <string_view>

#include "ports/ports.h"

namespace plenavo::linux_platform {

// Without a session bus the badge goes nowhere; that is not an error.
std::unique_ptr<Launcher> make_launcher_entry(std::string_view identifier);

}  // namespace plenavo::linux_platform
