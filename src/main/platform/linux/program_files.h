#pragma once
// Files that ship beside the program: in the build tree next to it, in the
// package at a path fixed relative to it.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace plenavo::linux_platform {

// The first of `candidates` (paths relative to the program's own folder)
// that is a regular file, as a full path.
std::optional<std::string> file_beside_program(std::initializer_list<std::string_view> candidates);

}  // namespace plenavo::linux_platform
