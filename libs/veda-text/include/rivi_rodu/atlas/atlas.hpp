#pragma once
// The glyph and icon atlas of a text system: coverage pages, slots, and the outline store.
// Only its construction is here; placement and eviction come with glyph drawing.
#include <rivi_rodu/outline/store.hpp>

#include <cstdint>

namespace rivi_rodu::atlas {

class Atlas {
 public:
  // With the base page (its buffer allocated on first use) and a default outline store.
  static Atlas make();
  // Without pages, allocating nothing: for text systems that never draw.
  static Atlas empty();

  bool has_base_page() const { return base_page_; }

  outline::store::OutlineStore outlines;
  std::uint64_t clock = 1;
  std::uint64_t generation = 2;  // the next generation to hand out
  std::uint8_t subpixel = 0;
  std::uint8_t subpixel_wanted = 0;

 private:
  bool base_page_ = false;
};

}  // namespace rivi_rodu::atlas
