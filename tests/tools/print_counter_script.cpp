// Prints the poll script that the program would inject for a counter with
// the given endpoint and member name, so the page tests run the real text.
#include <iostream>
#include <optional>

#include "counter/script.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: print_counter_script <url> <lista>\n";
        return 2;
    }
    const plenavo::Contador contador{.url = argv[1], .lista = argv[2], .texto = {}, .abrir = std::nullopt};
    std::cout << plenavo::counter_script(contador);
    return std::cout.good() ? 0 : 1;
}
