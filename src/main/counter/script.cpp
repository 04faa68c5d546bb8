#include "counter/script.h"

namespace plenavo {

std::string json_literal(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0a:
                out += "\\n";
                break;
            case 0x0c:
                out += "\\f";
                break;
            case 0x0d:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xf]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string counter_script(const std::optional<Contador>& contador) {
    if (!contador) return {};
    std::string s;
    s += "(() => { const URL_C = " + json_literal(contador->url) + ", LISTA = " + json_literal(contador->lista) + ";\n";
    s += "  async function contar() {\n";
    s += "    try {\n";
    s += "      const r = await fetch(URL_C, { credentials: \"include\", cache: \"no-store\" });\n";
    s += "      if (!r.ok) return;\n";
    s += "      const j = await r.json(); const x = j[LISTA];\n";
    s += "      const n = Array.isArray(x) ? x.length : (typeof x === \"number\" ? x : 0);\n";
    s += "      window.puente?.invoke(\"aviso\", { n });\n";
    s += "    } catch (_) {}\n";
    s += "  }\n";
    s += "  if (location.protocol === \"https:\") { setTimeout(contar, 4000); setInterval(contar, 120000); }\n";
    s += "})();";
    return s;
}

}  // namespace plenavo
