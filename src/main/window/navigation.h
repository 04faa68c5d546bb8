#pragma once
#include <span>
#include <string>

#include "window/address.h"

namespace plenavo {

enum class Decision { Allow, Refuse };

// Whether an address may load in the main window. Pure: byte comparisons only,
// no case folding; port, path and the rest never take part.
Decision decide(const Address& address, std::span<const std::string> internos);

}  // namespace plenavo
