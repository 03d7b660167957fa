#pragma once
// A shareable RGBA8 image that any thread may replace; every clone shows the same image.
#include <cstdint>
#include <memory>
#include <rizo_zozod/records.hpp>
#include <mutex>
#include <vector>

namespace zevo_zovi::live {
class Source;
}

namespace rizo_zozod::pixels {

// Row-major, top row first, straight alpha.
struct Frame {
  std::vector<std::uint8_t> rgba;
  std::uint64_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Shared {
  std::mutex mutex;
  std::shared_ptr<const Frame> frame;
};

struct Pixels {
  // An empty 0 × 0 image with the next process-wide id (the first is 1).
  static Pixels make();

  // Replaces the image and wakes its subscribers; rgba must hold width × height pixels
  // (a programming error otherwise).
  void set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const;
  Size size() const;

  std::shared_ptr<Shared> frame;
  std::shared_ptr<zevo_zovi::live::Source> source;  // notified whenever the image changes
  std::uint64_t id = 0;
  bool operator==(const Pixels& o) const { return id == o.id; }
};

}  // namespace rizo_zozod::pixels
