#pragma once
// Keeps the window buttons where the chrome sync put them: the window server puts them back on
// every layout pass, and a hook on that pass moves them again.
#include <optional>

namespace platform::ui::chrome {
class Chrome;
}

namespace veda::platform::macos::traffic_lights {

// Moves the three buttons: y below the top edge, centred in a band 2y + button height tall.
void place_in(::platform::ui::chrome::Chrome* chrome, double x, double y, bool rtl);
// Hooks the chrome's layout pass once.
void hold(::platform::ui::chrome::Chrome* chrome);
// After a layout pass: the buttons go back to the remembered spot.
void after_layout(::platform::ui::chrome::Chrome* chrome);
// Remembers where a window's buttons go (and in which direction) for its layout passes.
void remember(::platform::ui::chrome::Chrome* chrome, double x, double y, bool rtl);

// A window's entry in the remembered spots; dropping it forgets the window.
class Spot {
 public:
  static std::optional<Spot> make(::platform::ui::chrome::Chrome* chrome);
  Spot(Spot&& other) noexcept : chrome_(other.chrome_) { other.chrome_ = nullptr; }
  Spot& operator=(Spot&&) = delete;
  ~Spot();

 private:
  explicit Spot(::platform::ui::chrome::Chrome* chrome) : chrome_(chrome) {}
  ::platform::ui::chrome::Chrome* chrome_;
};

}  // namespace veda::platform::macos::traffic_lights
