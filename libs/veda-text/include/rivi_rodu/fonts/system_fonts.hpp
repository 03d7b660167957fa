#pragma once
// The built-in faces a text system was made from and its fallback bookkeeping.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace typeset {
class FontCollection;
}

namespace rivi_rodu::fonts::system_fonts {

// Font file data compiled into the program.
using FaceData = std::span<const std::uint8_t>;

struct Fallbacks {
  std::vector<FaceData> faces;
  std::vector<std::optional<std::string>> names;  // languages the CJK fallback was asked for
  std::vector<std::uint32_t> cjk;                 // family ids
  std::unordered_set<char32_t> missing;           // characters already looked up
  bool symbols_loaded = false;
};

// The families of a CSS-style list: comma-separated, quotes and spaces around names
// dropped; a text without a comma is one name, spaces included.
std::vector<std::string> named_list(std::string_view list);
// Whether a list names the system monospace family ("ui-monospace").
bool names_system_mono(std::string_view list);
// A slot's stack: its names with the system monospace keyword replaced by `system_mono`;
// an empty slot falls back to the proportional one.
std::vector<std::string> family_list(std::string_view slot, std::span<const std::string> system_mono,
                                     std::string_view proportional);
// CJK fallback families for the collection. No system fonts are read here yet: none.
std::vector<std::uint32_t> register_cjk_fallbacks(typeset::FontCollection& fonts, std::span<const std::uint32_t> ids,
                                                  const std::pair<std::string, std::string>& families);

}  // namespace rivi_rodu::fonts::system_fonts
