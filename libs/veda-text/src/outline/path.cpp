#include <rivi_rodu/outline/path.hpp>

#include <utility>

namespace rivi_rodu::outline::path {

Step Paths::step(std::uint64_t key, bool wants_outlines) {
  if (const auto it = current.find(key); it != current.end()) return {it->second, false};
  if (const auto it = previous.find(key); it != previous.end()) {
    const RasterPath was = it->second;
    previous.erase(it);
    if (wants_outlines) {
      current[key] = RasterPath::Outlines;
      return {RasterPath::Outlines, false};
    }
    if (was == RasterPath::Outlines) {
      current[key] = RasterPath::Handover;
      return {RasterPath::Handover, true};
    }
    return {RasterPath::Masks, false};
  }
  if (wants_outlines) {
    current[key] = RasterPath::Outlines;
    return {RasterPath::Outlines, false};
  }
  return {RasterPath::Masks, false};
}

void Paths::begin_frame() {
  std::swap(current, previous);
  current.clear();
}

}  // namespace rivi_rodu::outline::path
