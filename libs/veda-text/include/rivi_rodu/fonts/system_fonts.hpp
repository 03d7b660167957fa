#pragma once
// The built-in faces a text system was made from and its fallback bookkeeping.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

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

}  // namespace rivi_rodu::fonts::system_fonts
