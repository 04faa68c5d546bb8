#pragma once
// Files of the source tree as text, for tests that hold two of them to each
// other (the built-in pages and what the program expects of them).
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace plenavo::testing {

inline std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(PLENAVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace plenavo::testing
