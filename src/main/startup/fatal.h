#pragma once
#include <string_view>

namespace plenavo {
// The one way out for a start-up failure: the message on standard error,
// then abort. The program writes no log and shows no dialog of its own.
[[noreturn]] void fatal(std::string_view message);
}  // namespace plenavo
