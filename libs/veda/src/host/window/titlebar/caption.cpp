#include <veda/host/window/titlebar/caption.hpp>

#include <veda/el/handlers.hpp>
#include <veda/host/app/requests.hpp>
#include <veda/el/tx.hpp>

#include <cmath>
#include <numbers>

namespace veda::window::titlebar::caption {

namespace {

using Point = zevo_zovi::shape::Point;

// A rounded corner: the point, its radius and the angle its arc starts at (degrees, y down).
struct Corner {
  float x, y, r, start;
};

void add_corner(std::vector<Point>& out, const Corner& c) {
  if (c.r <= 0) {
    out.emplace_back(c.x, c.y);
    return;
  }
  const float sx = (c.start == 180 || c.start == 90) ? 1.f : -1.f;
  const float sy = (c.start == 180 || c.start == 270) ? 1.f : -1.f;
  const float cx = c.x + sx * c.r, cy = c.y + sy * c.r;
  for (int i = 0; i < 5; ++i) {
    const double a = (c.start + 22.5 * i) * std::numbers::pi / 180.0;
    out.emplace_back(static_cast<float>(cx + c.r * std::cos(a)), static_cast<float>(cy + c.r * std::sin(a)));
  }
}

std::vector<Point> rounded(std::initializer_list<Corner> corners) {
  std::vector<Point> out;
  for (const Corner& c : corners) add_corner(out, c);
  return out;
}

float round_half_away(float v) { return std::round(v); }

}  // namespace

Glyph glyph(CaptionButton kind, bool maximized, float g) {
  Glyph out;
  const float n = round_half_away(10 * g);
  const float o = std::max(round_half_away(g), 1.0f);
  const float r = std::floor(1.5f * g);
  const float p = o / 2;
  out.size = n;
  out.stroke = o;
  out.radius = r;
  switch (kind) {
    case CaptionButton::Close:
      out.parts.push_back({{{0, 0}, {n, n}}, false, false, 1.05f * o});
      out.parts.push_back({{{n, 0}, {0, n}}, false, false, 1.05f * o});
      break;
    case CaptionButton::Minimize: {
      const float q = std::floor(n / 2);
      out.parts.push_back({{{0, q}, {n, q}, {n, q + o}, {0, q + o}}, true, true, 0});
      break;
    }
    case CaptionButton::Maximize:
      if (!maximized) {
        out.parts.push_back(
            {rounded({{p, p, r, 180}, {n - p, p, r, 270}, {n - p, n - p, r, 0}, {p, n - p, r, 90}}), true, false, o});
      } else {
        const float d = 2 * g;
        std::vector<Point> back =
            rounded({{d + p, p, r, 180}, {n - p, p, 2 * r, 270}, {n - p, n - p - d, r, 0}, {d + p, n - p - d, r, 90}});
        std::vector<Point> kept;
        for (const Point& pt : back)
          if (pt.second < d || pt.first > n - d) kept.push_back(pt);
        out.parts.push_back({std::move(kept), false, false, o});
        out.parts.push_back({rounded({{p, d + p, r, 180}, {n - d - p, d + p, r, 270}, {n - d - p, n - p, r, 0},
                                      {p, n - p, r, 90}}),
                             true, false, o});
      }
      break;
  }
  return out;
}

Look look(const Caption& caption, CaptionButton kind, zevo_zovi::Color glyph_color) {
  Look l;
  switch (kind) {
    case CaptionButton::Minimize:
      l.key = "veda-caption-minimize";
      l.label = "Minimize";
      l.enabled = caption.minimizable;
      break;
    case CaptionButton::Maximize:
      l.key = "veda-caption-maximize";
      l.label = caption.maximized ? "Restore" : "Maximize";
      l.enabled = caption.zoomable;
      break;
    case CaptionButton::Close:
      l.key = "veda-caption-close";
      l.label = "Close";
      break;
  }
  l.glyph = glyph_color;
  const bool highlighted = (caption.phase == 1 || caption.phase == 3) &&
                           caption.button == static_cast<std::uint8_t>(kind) && l.enabled;
  if (highlighted) {
    const bool hovered = caption.phase == 3;
    if (kind == CaptionButton::Close) {
      l.glyph = {1, 1, 1, 1};
      l.background = zevo_zovi::Color{0.8075f, 0.0058f, 0.0169f, hovered ? 1.0f : 152.0f / 255.0f};
    } else {
      zevo_zovi::Color bg = glyph_color;
      bg.a *= hovered ? 26.0f / 255.0f : 0.2f;
      l.background = bg;
    }
  }
  if (!l.enabled) l.glyph.a *= 92.0f / 255.0f;
  return l;
}

std::pair<float, float> glyph_origin(float width, float height, float size_px, float s) {
  return {std::floor((std::round(width * s) - size_px) / 2) / s, std::floor((std::round(height * s) - size_px) / 2) / s};
}

el::El caption_button(const Caption& caption, CaptionButton kind, zevo_zovi::Color glyph_color, float width,
                      float height, float s, float g) {
  const Look l = look(caption, kind, glyph_color);
  const Glyph gl = glyph(kind, caption.maximized, g);
  zevo_zovi::shape::Shape shape;
  for (const auto& part : gl.parts) {
    std::vector<Point> units;
    units.reserve(part.points.size());
    for (const Point& pt : part.points) units.emplace_back(pt.first / s, pt.second / s);
    if (part.filled) shape = std::move(shape).fill(std::move(units), l.glyph);
    else shape = std::move(shape).stroke_with(std::move(units), part.closed, false, l.glyph, part.width / s);
  }
  const auto [gx, gy] = glyph_origin(width, height, gl.size, s);
  el::El glyph_el = el::El().absolute(gx, gy).shape(std::move(shape)).a11y_hidden();
  glyph_el.style.set_width(flexgrid::Dim::length(gl.size / s));
  glyph_el.style.set_height(flexgrid::Dim::length(gl.size / s));
  el::El button = el::El().key(l.key).a11y_role("button").label(l.label).focusable(false).disabled(!l.enabled);
  button.style.set_width(flexgrid::Dim::length(width));
  button.style.set_height(flexgrid::Dim::length(height));
  if (l.background) button.visual.background = *l.background;
  button = std::move(button).child(std::move(glyph_el));
  if (l.enabled) {
    el::handlers::store_press(button, el::handlers::share<void(veda::states::States, el::Tx&)>([kind](veda::states::States, el::Tx& tx) {
      switch (kind) {
        case CaptionButton::Minimize: tx.minimize_request = veda::app::requests::next_window_order(); break;
        case CaptionButton::Maximize: tx.zoom_toggle = true; break;
        case CaptionButton::Close:
          // Another window action, such as a quit, stays.
          if (tx.window_action == 0) tx.window_action = 1;
          break;
      }
    }));
  }
  return button;
}

}  // namespace veda::window::titlebar::caption
