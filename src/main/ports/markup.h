#pragma once
// Notification servers that announce "body-markup" read the body as a small
// subset of XML, so a text that carries server or page words (a reason phrase,
// a reader's fragment) could bring its own tags. Escaped, it shows as written.
#include <string>
#include <string_view>

namespace plenavo {

inline std::string escape_body_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace plenavo
