#pragma once
// One per window runtime: packs the images a frame draws into a few RGBA pages and marks the
// rows that need uploading. Declared here; placement comes with image painting.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rizo_zozod::pixels {

struct DirtyRows {
  bool pending = false;
  std::uint32_t first = 0;
  std::uint32_t end = 0;  // exclusive
  bool operator==(const DirtyRows&) const = default;
};

// A shared page is 1024 wide and 128 to 1024 high; an own page fits one large image.
struct ImagePage {
  std::vector<std::uint8_t> pixels;  // RGBA8; empty once released
  DirtyRows dirty;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t cursor_x = 0;
  std::uint32_t shelf_y = 0;
  std::uint32_t shelf_height = 0;
  bool used_this_frame = false;
  bool used_last_frame = false;
};

struct Slot {
  std::uint32_t page = 0;
  std::uint64_t version = 0;  // copied image version; 0 not yet copied
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Slot&) const = default;
};

// Where an image was placed: its page and rectangle in page pixels.
struct Placement {
  std::uint32_t page = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Placement&) const = default;
};

struct ImageAtlas {
  std::vector<ImagePage> pages;
  std::unordered_map<std::uint64_t, Slot> slots;  // by image id
};

}  // namespace rizo_zozod::pixels

namespace rizo_zozod {
using pixels::ImageAtlas;
}
