#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "startup/config.h"

namespace plenavo {

// The text as a JSON string literal, with exactly the escapes the poll script
// needs and nothing else: everything from "/" to non-ASCII is copied as is.
std::string json_literal(std::string_view text);

// The twelve-line poll script for one counter; empty when there is none.
std::string counter_script(const std::optional<Contador>& contador);

}  // namespace plenavo
