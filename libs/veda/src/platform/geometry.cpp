#include <veda/platform/macos/geometry.hpp>

#include <algorithm>
#include <cmath>

namespace veda::platform::macos::geometry {

double primary_height(const std::vector<Screen>& screens) {
  return screens.empty() ? 0 : screens.front().frame.height;
}

TopLeft to_top_left(const AppKitRect& r, double h) {
  return {static_cast<float>(r.x), static_cast<float>(h - r.y - r.height), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}

AppKitRect to_appkit(const TopLeft& r, double h) {
  return {r.x, h - r.y - r.height, r.width, r.height};
}

bool on_screen(const Screen& s, double x, double y) {
  const auto& f = s.frame;
  return f.x <= x && x < f.x + f.width && f.y < y && y <= f.y + f.height;
}

namespace {

float at_least_one(float v) { return std::isnan(v) ? 1.0f : std::max(v, 1.0f); }

}  // namespace

std::optional<AppKitRect> overlay_rect_on(const std::vector<Screen>& screens, std::array<double, 2> pointer,
                                          const OverlayLayout& layout, const OverlayOptions& options,
                                          std::optional<std::uint32_t> screen_id) {
  if (screens.empty()) return std::nullopt;
  const Screen* chosen = nullptr;
  using K = DisplayTarget::Kind;
  const auto with_id = [&](std::uint32_t id) -> const Screen* {
    for (const auto& s : screens)
      if (s.display_number == id) return &s;
    return nullptr;
  };
  switch (options.target.kind) {
    case K::Primary: break;
    case K::Pointer:
      for (const auto& s : screens)
        if (on_screen(s, pointer[0], pointer[1])) {
          chosen = &s;
          break;
        }
      if (!chosen && screen_id) chosen = with_id(*screen_id);
      break;
    case K::Monitor: chosen = with_id(options.target.id); break;
    case K::Display:
      if (options.target.id_kind == 0) chosen = with_id(options.target.id);
      break;
  }
  if (!chosen) chosen = &screens.front();
  const auto& f = chosen->frame;
  double w = 0, h = 0, ox = 0, oy = 0;
  if (options.placement && std::holds_alternative<Fill>(*options.placement)) {
    w = f.width;
    h = f.height;
  } else if (const auto* fr = options.placement ? std::get_if<Frame>(&*options.placement) : nullptr) {
    w = at_least_one(fr->width);
    h = at_least_one(fr->height);
    ox = fr->x;
    oy = fr->y;
  } else {
    w = at_least_one(layout.requested_size[0]);
    h = at_least_one(layout.requested_size[1]);
    const double free = f.width - w;
    std::uint8_t a = layout.align;
    double m = layout.side_margin, v = layout.margin;
    bool bottom = (layout.edge & 1) != 0;
    if (const auto* an = options.placement ? std::get_if<Anchored>(&*options.placement) : nullptr) {
      a = an->align;
      m = an->margin_x;
      v = an->margin_y;
      bottom = an->bottom;
    }
    ox = a == 0 ? m : a == 1 ? free * 0.5 : free - m;
    oy = bottom ? f.height - h - v : v;
  }
  return AppKitRect{f.x + ox, f.y + f.height - (oy + h), w, h};
}

double backing_scale(const ::platform::ui::Window& window, const std::vector<Screen>& screens) {
  if (window.is_visible()) return window.scale_factor();
  const auto frame = window.frame();
  double best_area = 0;
  std::optional<double> best;
  for (const auto& s : screens) {
    const double w = std::min(frame.x + frame.width, s.frame.x + s.frame.width) - std::max(frame.x, s.frame.x);
    const double h = std::min(frame.y + frame.height, s.frame.y + s.frame.height) - std::max(frame.y, s.frame.y);
    if (w <= 0 || h <= 0) continue;
    if (w * h >= best_area) {
      best_area = w * h;
      best = s.backing_scale;
    }
  }
  return best.value_or(window.scale_factor());
}

bool set_window_frame(::platform::ui::Window& window, const TopLeft& rect, const std::vector<Screen>& screens) {
  const AppKitRect target = to_appkit(rect, primary_height(screens));
  if (window.frame() == target) return false;
  window.set_frame(target);
  return true;
}

}  // namespace veda::platform::macos::geometry
