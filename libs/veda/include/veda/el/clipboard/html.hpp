#pragma once
// HTML that came from outside the program, made safe for paste handlers and the editor: one
// forward pass that keeps ordinary markup, rewrites kept tags from their parsed parts and
// drops scripting, handlers, unsafe URLs and unsafe CSS. Malformed input ends the output.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::clipboard::html {

inline constexpr std::size_t MAX_HTML_BYTES = 4194304;

struct Tag {
  std::string name;  // lowercased
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;  // kept ones, values as written
  std::size_t end = 0;  // just past the closing ">"
  bool self_closing = false;

  // Parses the text after "<" or "</", keeping only the attributes the filter allows.
  static std::optional<Tag> parse(std::string_view text);
  // Appends the tag as a start tag.
  void write(std::string& out) const;
};

std::string sanitize_html(std::string_view html);
bool url_is_safe(std::string_view url, bool allow_image_data);
bool css_is_inert(std::string_view css);
bool css_tokens_clean(std::string_view css);
std::string decode_entities(std::string_view text);

}  // namespace veda::clipboard::html
