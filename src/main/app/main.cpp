// Composition root: the start-up sequence. The only place that knows every
// concrete type.
#include <span>

#include "startup/config.h"
#include "startup/flags.h"

int main(int argc, char** argv) {
    const plenavo::Cfg& cfg = plenavo::cfg();
    const bool oculto = plenavo::hidden_start(std::span<const char* const>(argv + 1, argc - 1));
    (void)cfg;
    (void)oculto;
    return 0;
}
