#include <rizo_zozod/pixels.hpp>

#include <zevo_zovi/live.hpp>

#include <base/panic.hpp>

#include <atomic>

namespace rizo_zozod::pixels {
namespace {
std::atomic<std::uint64_t> NEXT{1};
}

Pixels Pixels::make() {
  Pixels p;
  p.frame = std::make_shared<Shared>();
  p.frame->frame = std::make_shared<const Frame>();
  p.source = zevo_zovi::live::Source::make();
  p.id = NEXT.fetch_add(1);
  return p;
}

void Pixels::set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const {
  if (rgba.size() != std::uint64_t{width} * height * 4) base::panic("rgba must hold width * height pixels");
  auto next = std::make_shared<Frame>();
  next->rgba = std::move(rgba);
  next->width = width;
  next->height = height;
  {
    std::lock_guard lock(frame->mutex);
    next->version = frame->frame ? frame->frame->version + 1 : 1;
    frame->frame = std::move(next);
  }
  if (source) source->notify();
}

Size Pixels::size() const {
  std::lock_guard lock(frame->mutex);
  if (!frame->frame) return {};
  return {frame->frame->width, frame->frame->height};
}

}  // namespace rizo_zozod::pixels
