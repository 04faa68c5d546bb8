#include "startup/embedded.h"

namespace plenavo {

const EmbeddedFile* find_dist_file(std::string_view path) {
    for (const auto& f : dist_files())
        if (f.path == path) return &f;
    return nullptr;
}

}  // namespace plenavo
