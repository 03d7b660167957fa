#pragma once
// Native help tags: the window's tooltip rectangles kept in step with the runtime's list,
// touching the window server only when something changed.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui::chrome {
class Chrome;
}

namespace veda::platform::macos::help {

using Rect = std::array<float, 4>;  // x0, y0, x1, y1 in window points

struct Region {
  std::string text;
  Rect rect{};
  std::int64_t tag = 0;
};

// Which registered regions stay and which wanted entries they serve: kept[i] for region i,
// matched[j] for wanted entry j.
struct Match {
  std::vector<bool> kept;
  std::vector<bool> matched;
};
Match diff(const std::vector<Region>& regions, const std::vector<std::pair<Rect, std::string>>& wanted);

class NativeHelp {
 public:
  NativeHelp() = default;
  NativeHelp(const NativeHelp&) = delete;
  NativeHelp& operator=(const NativeHelp&) = delete;
  // Removes every tag from the view it registered on.
  ~NativeHelp();

  // Registers the wanted regions (snapped to the device grid at `scale`; empty ones dropped).
  void sync(::platform::ui::chrome::Chrome* view, double scale, const std::vector<std::pair<Rect, std::string>>& wanted);
  const std::vector<Region>& regions() const { return regions_; }

 private:
  std::vector<Region> regions_;
  ::platform::ui::chrome::Chrome* view_ = nullptr;
};

}  // namespace veda::platform::macos::help
