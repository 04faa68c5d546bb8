#pragma once
#include <span>

namespace plenavo {
// True when one argument is exactly "--oculto". Arguments are compared as raw
// bytes, so text that is not valid UTF-8 can never stop the program.
bool hidden_start(std::span<const char* const> args);
}  // namespace plenavo
