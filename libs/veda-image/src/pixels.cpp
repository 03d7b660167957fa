#include <rizo_zozod/pixels.hpp>

#include <zevo_zovi/live.hpp>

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

}  // namespace rizo_zozod::pixels
