#pragma once
// Per text and frame: drawn from atlas masks, from outline records, or handed over from
// outlines to masks for one frame.
#include <cstdint>
#include <unordered_map>

namespace rivi_rodu::outline::path {

enum class RasterPath : std::uint8_t { Masks = 0, Outlines = 1, Handover = 2 };

struct Step {
  RasterPath path = RasterPath::Masks;
  bool handover = false;  // set only on the call that starts a handover
};

struct Paths {
  Step step(std::uint64_t key, bool wants_outlines);
  // At a frame start: this frame's decisions become the previous ones.
  void begin_frame();

  std::unordered_map<std::uint64_t, RasterPath> current;
  std::unordered_map<std::uint64_t, RasterPath> previous;
};

}  // namespace rivi_rodu::outline::path
