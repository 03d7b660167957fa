#pragma once
// The small text functions of the editor's HTML dialect: character references, one attribute
// of a tag, which link addresses may become links, the style subset, and escaping.
#include <dudo_veru/model/mark.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dudo_veru::html {

// A list container: 0 from ul, 1 from ol.
enum class ListKind : std::uint8_t { Unordered = 0, Ordered = 1 };

// Decodes the named and numeric references the dialect knows; others stay literal.
std::string decode_entities(std::string_view text);
// The decoded value of the first attribute with the name (ASCII case ignored).
std::optional<std::string> extract_attr(std::string_view attributes, std::string_view name);
// Relative addresses and the http, https, mailto and tel schemes.
bool is_safe_href(std::string_view address);
// Appends the marks a style attribute switches on and off.
void parse_style_marks(std::string_view style, std::vector<model::Mark>& add, std::vector<model::Mark>& remove);
// Appends the text with & < > " escaped.
void escape_html(std::string_view text, std::string& out);

}  // namespace dudo_veru::html
