#pragma once
// Small text helpers shared by every layer: the one strict UTF-8 check, ASCII
// case folding, host matching and UTF-8/UTF-16 conversion (Windows APIs speak
// UTF-16).
#include <optional>
#include <string>
#include <string_view>

namespace plenavo::text {

// Strict UTF-8: overlong forms, surrogates and code points past U+10FFFF are
// invalid, as is a truncated sequence.
bool is_valid_utf8(std::string_view s);

// Folds A-Z only; every other byte stays as it is.
std::string ascii_lower(std::string_view s);

// `host` is `domain` itself or one of its subdomains ("a.b.domain"). Byte
// comparison: callers pass hosts already in their normal (lower-case) form.
bool is_host_or_subdomain(std::string_view host, std::string_view domain);

// nullopt when `s` is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view s);
// nullopt when `s` holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view s);

// Appends the UTF-8 form of one code point (the caller passes a valid one).
void append_utf8(std::string& out, char32_t code_point);

// Notification servers that announce "body-markup" read the body as a small
// subset of XML, so a text that carries server or page words (a reason phrase,
// a reader's fragment) could bring its own tags. Escaped, it shows as written.
std::string escape_body_markup(std::string_view text);

}  // namespace plenavo::text
