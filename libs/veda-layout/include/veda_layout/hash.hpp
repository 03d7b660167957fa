#pragma once
// Fast multiplicative hashes for the runtime's id and path maps: not resistant to chosen
// keys, which these maps never see.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veda_layout::hash {

inline constexpr std::uint64_t FX_SEED = 0x517cc1b727220a95ull;

inline std::uint64_t fx_add(std::uint64_t h, std::uint64_t word) { return (std::rotl(h, 5) ^ word) * FX_SEED; }

// The hash of a 64-bit node id.
struct FxU64 {
  std::size_t operator()(std::uint64_t key) const {
    // The multiply leaves the low bits weak; fold the high half in for bucket selection.
    std::uint64_t h = fx_add(0, key);
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// The hash of a string, eight bytes at a time; transparent, so a view looks up without a copy.
struct FxStr {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = fx_add(h, w);
    }
    if (i < s.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      h = fx_add(h, w);
    }
    h = fx_add(h, s.size());  // so "a" and "a\0" differ
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  std::size_t operator()(const std::string& s) const { return (*this)(std::string_view(s)); }
  std::size_t operator()(const char* s) const { return (*this)(std::string_view(s)); }
};

}  // namespace veda_layout::hash
