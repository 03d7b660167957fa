#include <veda/host/platform/macos/geometry.hpp>
#include <veda/host/window/spec.hpp>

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

std::optional<std::array<float, 2>> outer_size(const ::platform::ui::Window&, float width, float height) {
  return std::array<float, 2>{width, height};
}

std::optional<std::array<float, 2>> content_origin(const ::platform::ui::Window& window,
                                                   const std::vector<Screen>& screens) {
  if (screens.empty()) return std::nullopt;
  const auto r = to_top_left(window.frame(), primary_height(screens));
  return std::array<float, 2>{r.x, r.y};
}

std::optional<WindowGeometry> window_geometry(const ::platform::ui::Window& window, const std::vector<Screen>& screens) {
  if (screens.empty()) return std::nullopt;
  const Screen* on = &screens.front();
  if (const auto monitor = window.current_monitor(); monitor && monitor->screen.display_number)
    for (const auto& s : screens)
      if (s.display_number == monitor->screen.display_number) {
        on = &s;
        break;
      }
  const double h = primary_height(screens);
  return WindowGeometry{to_top_left(window.frame(), h), to_top_left(on->visible_frame, h), window.scale_factor()};
}

std::uint32_t screen_id(const Screen& screen) { return screen.display_number.value_or(0); }

bool place_window(::platform::ui::Window& window, const window::spec::PlaceRequest& request, float width,
                  float height, const std::vector<Screen>& screens, std::array<double, 2> pointer) {
  OverlayLayout layout;
  layout.requested_size = {width, height};
  layout.align = 1;
  OverlayOptions options;
  switch (request.target) {
    case 0: options.target.kind = DisplayTarget::Kind::Primary; break;
    case 1: options.target.kind = DisplayTarget::Kind::Pointer; break;
    default:
      options.target.kind = DisplayTarget::Kind::Display;
      options.target.id = request.display;
      break;
  }
  if (request.frame) options.placement = Frame{(*request.frame)[0], (*request.frame)[1], (*request.frame)[2], (*request.frame)[3]};
  const auto rect = overlay_rect_on(screens, pointer, layout, options, std::nullopt);
  if (!rect || window.frame() == *rect) return false;
  window.set_frame(*rect);
  return true;
}

}  // namespace veda::platform::macos::geometry
