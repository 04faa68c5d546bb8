#pragma once
// The configuration record built from app.json. One immutable instance per
// process, reached through cfg().
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenavo {

struct Contador {
    std::string url;
    std::string lista;
    std::string texto;
    std::optional<std::string> abrir;
};

struct Cfg {
    std::string nombre;
    std::string url;
    std::vector<std::string> internos;
    std::optional<Contador> contador;
    bool actualizar = false;
};

// Strict reader of the configuration grammar. On failure the text is the
// reader's description of the first fault, with line and column.
std::expected<Cfg, std::string> parse_cfg(std::string_view text);

// The configuration accessor: parses the built-in text on first use (under a
// one-time guard) and aborts the program with "app.json: ..." when it does
// not parse. Every later call returns the same record.
const Cfg& cfg();

}  // namespace plenavo
