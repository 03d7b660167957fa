#include <veda/host/platform/macos/traffic_lights.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/chrome/chrome.hpp>

#include <platform/ui/chrome.hpp>
#include <platform/ui/loop.hpp>
#include <platform/user_defaults.hpp>

#include <algorithm>
#include <cmath>

namespace veda::window::chrome {

namespace ch = ::platform::ui::chrome;

namespace {
constexpr std::uint32_t FULL_SIZE_NOT_FULL_SCREEN = ch::STYLE_FULL_SIZE_CONTENT;
constexpr std::uint32_t SIZE_AND_SCREEN_BITS = ch::STYLE_FULL_SIZE_CONTENT | ch::STYLE_FULL_SCREEN;
}  // namespace

bool traffic_lights_right(const ch::Chrome* chrome) {
  if (!chrome) return false;
  const auto close = chrome->button(0);
  return close && close->frame.x > chrome->frame_width() / 2;
}

float place_chrome(ch::Chrome* chrome, const LightsPlacement& placement, bool rtl) {
  if (!chrome) return 0;
  if (placement.given != 0) {
    platform::macos::traffic_lights::remember(chrome, placement.x, placement.y, rtl);
    platform::macos::traffic_lights::place_in(chrome, placement.x, placement.y, rtl);
  }
  if ((chrome->style_mask() & SIZE_AND_SCREEN_BITS) != FULL_SIZE_NOT_FULL_SCREEN) return 0;
  const auto zoom = chrome->button(2);
  if (!zoom || zoom->hidden) return 0;
  if (traffic_lights_right(chrome)) return static_cast<float>(chrome->frame_width() - zoom->frame.x);
  return static_cast<float>(zoom->frame.x + zoom->frame.width);
}

LightsPlacement placement_for(const runtime::RuntimeCore& core, const LightsPlacement& spec, const CustomBar& bar) {
  if (bar.tag == 2) return spec;
  const auto& native = core.host.native_chrome;
  const CustomBar& used = native.bar_override ? *native.bar_override : bar;
  const float height = native.bar_height_override ? *native.bar_height_override : used.bar_height;
  LightsPlacement p;
  p.given = 1;
  p.style[0] = p.style[1] = 1;
  if (used.tag & 1u) {
    p.x = used.x;
    p.y = used.y;
  } else if (spec.given != 0) {
    p.x = spec.x;
    p.y = spec.y;
  } else {
    p.x = 16;
    p.y = std::round(std::max((height - BUTTON_HEIGHT) / 2, 0.0f));
  }
  return p;
}

bool sync_chrome_core(runtime::RuntimeCore& core, ch::Chrome* chrome, const LightsPlacement& placement,
                      const CustomBar& bar, bool rtl) {
  if (!chrome) return false;
  const LightsPlacement p = placement_for(core, placement, bar);
  auto& native = core.host.native_chrome;
  const float extent = place_chrome(chrome, p, rtl);
  if (extent != native.lights_extent) {
    native.lights_extent = extent;
    core.commit.rebuild = true;
  }
  float height = 0;
  if (bar.tag != 2) {
    const CustomBar& used = native.bar_override ? *native.bar_override : bar;
    height = native.bar_height_override ? *native.bar_height_override : used.bar_height;
  }
  const bool right = traffic_lights_right(chrome);
  const float leading = right ? 0 : extent, trailing = right ? extent : 0;
  const float band = native_titlebar_band(chrome);
  if (leading != native.leading_inset || trailing != native.trailing_inset || height != native.bar_height ||
      band != native.band) {
    native.leading_inset = leading;
    native.trailing_inset = trailing;
    native.bar_height = height;
    native.band = band;
    core.commit.rebuild = true;
  }
  // The native buttons serve: the drawn frame builds no caption buttons.
  if (core.host.caption.side != 2) {
    core.host.caption.side = 2;
    core.commit.rebuild = true;
  }
  return right;
}

void titlebar_double_click(ch::Chrome* chrome, ::platform::defaults::UserDefaults& defaults) {
  if (!chrome) return;
  const auto value = defaults.value("AppleActionOnDoubleClick");
  const bool is_text = value.kind == ::platform::defaults::Value::Kind::String;
  if (is_text && value.text == "None") return;
  if (is_text && value.text == "Minimize") {
    chrome->miniaturize();
    return;
  }
  chrome->set_zoomed(!chrome->zoomed());
}

float native_titlebar_band(const ch::Chrome* chrome) {
  if (!chrome) return 0;
  constexpr std::uint32_t BITS = ch::STYLE_TITLED | ch::STYLE_FULL_SIZE_CONTENT | ch::STYLE_FULL_SCREEN;
  if ((chrome->style_mask() & BITS) != (ch::STYLE_TITLED | ch::STYLE_FULL_SIZE_CONTENT)) return 0;
  return static_cast<float>(std::max(chrome->frame_height() - chrome->content_layout_height(), 0.0));
}

std::expected<void, std::string> toggle_full_screen(::platform::ui::Window& window) {
  return window.set_full_screen(!window.is_full_screen());
}

}  // namespace veda::window::chrome
