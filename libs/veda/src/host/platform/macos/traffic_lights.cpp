#include <veda/host/platform/macos/traffic_lights.hpp>

#include <platform/ui/chrome.hpp>

#include <cmath>
#include <map>
#include <tuple>

namespace veda::platform::macos::traffic_lights {

namespace ch = ::platform::ui::chrome;

namespace {

struct Remembered {
  double x = 0, y = 0;
  bool rtl = false;
};

// Per thread: the windows' remembered spots and the guard against the layout passes that moving
// the buttons causes.
std::map<const ch::Chrome*, Remembered>& spots() {
  thread_local std::map<const ch::Chrome*, Remembered> map;
  return map;
}
bool& placing() {
  thread_local bool flag = false;
  return flag;
}

}  // namespace

void remember(ch::Chrome* chrome, double x, double y, bool rtl) {
  if (chrome) spots()[chrome] = {x, y, rtl};
}

void place_in(ch::Chrome* chrome, double x, double y, bool rtl) {
  if (!chrome || (chrome->style_mask() & ch::STYLE_FULL_SCREEN) != 0) return;
  const auto close = chrome->button(0), minimize = chrome->button(1), zoom = chrome->button(2);
  if (!close || !minimize || !zoom) return;
  hold(chrome);
  if (placing()) return;
  placing() = true;
  const double spacing = std::fabs(minimize->frame.x - close->frame.x);
  auto container = chrome->container();
  container.height = 2 * y + close->frame.height;
  container.y = 0;
  chrome->set_container(container);
  const ch::Button* buttons[3] = {&*close, &*minimize, &*zoom};
  for (std::uint8_t i = 0; i < 3; ++i) {
    const double along = x + i * spacing;
    const double bx = rtl ? chrome->frame_width() - along - buttons[i]->frame.width : along;
    chrome->set_button_origin(i, bx, y);
  }
  placing() = false;
}

void hold(ch::Chrome* chrome) {
  if (!chrome || chrome->after_layout) return;
  chrome->after_layout = [chrome] { after_layout(chrome); };
}

void after_layout(ch::Chrome* chrome) {
  if (!chrome || placing() || spots().empty()) return;
  const auto it = spots().find(chrome);
  if (it == spots().end()) return;
  const Remembered r = it->second;
  place_in(chrome, r.x, r.y, r.rtl);
}

std::optional<Spot> Spot::make(ch::Chrome* chrome) {
  if (!chrome) return std::nullopt;
  return Spot(chrome);
}

Spot::~Spot() {
  if (chrome_) spots().erase(chrome_);
}

}  // namespace veda::platform::macos::traffic_lights
