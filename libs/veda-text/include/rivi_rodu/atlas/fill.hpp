#pragma once
// Slots the GPU fills from outline records, and where each glyph's coverage lives.
#include <rivi_rodu/atlas/records.hpp>

#include <cstdint>

namespace rivi_rodu::atlas::fill {

// How a reserved glyph's coverage is computed, by the GPU fill or the CPU outline fill.
struct FillSource {
  float x = 0;  // glyph origin from the slot's left edge, texels
  float y = 0;  // from its top edge
  std::uint32_t record = 0;
  std::uint32_t hint = 0;
  float scale = 0;
  float dilation = 0;
  std::uint32_t coverage = 0;  // the coverage method; 3 per-subpixel, three texels a pixel
  bool operator==(const FillSource&) const = default;
};

struct Residency {
  enum class Tag : std::uint32_t { Blank = 0, Resident = 1, Queued = 2, Filled = 3 };
  Tag tag = Tag::Blank;
  AtlasGlyph slot;    // Resident, Queued, Filled
  FillSource source;  // Queued, Filled
  bool operator==(const Residency&) const = default;
};

// One fill for the renderer: the destination slot and its source.
struct QueuedFill {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  FillSource source;
  bool operator==(const QueuedFill&) const = default;
};

}  // namespace rivi_rodu::atlas::fill
