#pragma once
// One per window runtime: packs the images a frame draws into a few RGBA pages, copies only
// images that changed and marks the rows that need uploading.
#include <array>
#include <cstdint>
#include <optional>
#include <rizo_zozod/pixels.hpp>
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

// Where an image was placed: its page and rectangle in page pixels, how its texels are
// stored, and whether it moves.
struct Placement {
  std::uint32_t page = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t format = 0;  // 0 straight alpha, 1 premultiplied
  // Set while the image animates: the motion time its next frame is due. A `Pixels` holds
  // one frame, so every image placed here is still.
  std::optional<double> next_frame{};
  bool operator==(const Placement&) const = default;
};

// Images larger than this on a side are not placed.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 8192;

struct ImageAtlas {
  std::vector<ImagePage> pages;
  std::unordered_map<std::uint64_t, Slot> slots;  // by image id

  // Where the image is this frame, copied in when it changed; none for an empty image or
  // one over 8192 on a side. The drawn size, the animation flag and the time do not change
  // the answer.
  std::optional<Placement> place(const Pixels& pixels, std::array<float, 2> size, double now);
  std::optional<Placement> place_at(const Pixels& pixels, std::array<float, 2> size, bool animate, double now);
  // After the frame's placements: slots on pages the frame did not use go (except on a small
  // page 0), unreferenced pages reset and the list shrinks.
  void end_frame();
  // The window rests: everything the last frame did not draw is released.
  void rest();
};

}  // namespace rizo_zozod::pixels

namespace rizo_zozod {
using pixels::ImageAtlas;
}
