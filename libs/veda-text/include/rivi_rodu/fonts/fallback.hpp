#pragma once
// Runs of a text routed to the math or the emoji families, the emoji and pictograph tests,
// and the loading of system fonts for characters the built-in faces cannot draw.
#include <rivi_rodu/records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}

namespace rivi_rodu::fonts::fallback {

struct Route {
  TextRange range;
  std::uint8_t kind = 0;  // 0 math, 1 emoji
  bool operator==(const Route&) const = default;
};

// The routed runs of a text in order: emoji grapheme clusters (adjacent ones merged) and
// mathematical letters; none for ASCII text.
std::vector<Route> routes(std::string_view text);
// Whether one grapheme cluster shows as emoji.
bool is_emoji(std::string_view cluster);
// Whether the character is Extended_Pictographic.
bool is_pictographic(char32_t c);

// What a text needs looked up before it is shaped, given what the text system has.
struct Needs {
  std::vector<std::pair<std::size_t, char32_t>> scripts;  // (script row, first character of it)
  std::vector<char32_t> cjk;                              // at most CJK_BATCH
  std::vector<char32_t> cjk_more;                         // beyond the batch or asked before
  std::vector<char32_t> other;
  bool math = false;
  bool emoji = false;
  bool empty() const { return scripts.empty() && cjk.empty() && cjk_more.empty() && other.empty() && !math && !emoji; }
};
inline constexpr std::size_t CJK_BATCH = 64;

// Classifies the characters no built-in face maps; sets the script bits it requests.
Needs classify(TextSystem& text, std::string_view s, const std::optional<std::string>& language);
// Loads the system fonts the text needs; each kind of lookup happens once per text system.
void load_missing(TextSystem& text, std::string_view s, const std::optional<std::string>& language);

}  // namespace rivi_rodu::fonts::fallback
