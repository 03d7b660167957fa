#include <veda/host/overlay/placement.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace veda::overlay::placement {

namespace geo = platform::macos::geometry;

bool usable_scale(double scale) { return std::isnormal(scale) && scale > 0; }

namespace {

// One line per display that reports an unusable scale, however often it is asked.
void report_scale(const ::platform::ui::Monitor& m) {
  static std::mutex mutex;
  static std::set<std::uint32_t> reported;
  const std::uint32_t id = m.screen.display_number.value_or(0);
  std::lock_guard lock(mutex);
  if (!reported.insert(id).second) return;
  std::fprintf(stderr, "veda: display %u reports the scale %g; overlays skip it\n", id, m.screen.backing_scale);
}

bool usable(const ::platform::ui::Monitor& m) {
  if (usable_scale(m.screen.backing_scale)) return true;
  report_scale(m);
  return false;
}

std::int64_t round_px(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

std::optional<::platform::ui::Monitor> monitor(const DisplayTarget& target,
                                               const std::vector<::platform::ui::Monitor>& monitors,
                                               const std::optional<::platform::ui::Monitor>& primary) {
  std::vector<const ::platform::ui::Monitor*> list;
  for (const auto& m : monitors)
    if (usable(m)) list.push_back(&m);
  if (list.empty()) return std::nullopt;
  std::optional<std::uint32_t> wanted;
  if (const auto* m = std::get_if<DisplayTarget::Monitor>(&target.v)) wanted = m->display;
  if (const auto* d = std::get_if<DisplayTarget::Display>(&target.v)) wanted = d->id;
  if (wanted)
    for (const auto* m : list)
      if (m->screen.display_number == wanted) return *m;
  if (primary)
    for (const auto* m : list)
      if (*m == *primary) return *m;
  return *list.front();
}

std::optional<std::array<std::int32_t, 2>> position(const Spec& spec, const std::optional<Placement>& placement,
                                                    const ::platform::ui::Monitor& m, double primary_height) {
  const double c = m.screen.backing_scale;
  if (!usable_scale(c)) return std::nullopt;
  const auto bounds = geo::to_top_left(m.screen.frame, primary_height);
  const std::int64_t ox = round_px(c * bounds.x), oy = round_px(c * bounds.y);
  const std::int64_t W = m.width_px, H = m.height_px;
  std::int64_t x = ox, y = oy;
  if (!placement) {
    const std::int64_t w = round_px(c * spec.size[0]), h = round_px(c * spec.size[1]);
    const std::int64_t margin = round_px(c * spec.margin), side = round_px(c * spec.side_margin);
    y = spec.edge == 0 ? oy + margin : oy + H - (h + margin);
    if (spec.align == 0) x = ox + side;
    else if (spec.align == 1) x = ox + (W - w) / 2;
    else x = ox + W - (w + side);
  } else if (const auto* f = std::get_if<geo::Frame>(&*placement)) {
    x = ox + round_px(c * f->x);
    y = oy + round_px(c * f->y);
  } else if (const auto* a = std::get_if<geo::Anchored>(&*placement)) {
    const double sw = W / c, sh = H / c;
    const double w = std::max<double>(spec.size[0], 1), h = std::max<double>(spec.size[1], 1);
    double hx = a->margin_x;
    if (a->align == 1) hx = 0.5 * (sw - w);
    else if (a->align == 2) hx = sw - w - a->margin_x;
    const double vy = a->bottom ? sh - h - a->margin_y : a->margin_y;
    x = ox + round_px(c * hx);
    y = oy + round_px(c * vy);
  }
  return std::array<std::int32_t, 2>{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

std::optional<double> scale_under(const ::platform::screens::AppKitRect& r,
                                  const std::vector<::platform::screens::Screen>& screens) {
  std::optional<double> best_scale;
  double best = 0;
  for (const auto& s : screens) {
    const auto& f = s.frame;
    const double w = std::max(0.0, std::min(r.x + r.width, f.x + f.width) - std::max(r.x, f.x));
    const double h = std::max(0.0, std::min(r.y + r.height, f.y + f.height) - std::max(r.y, f.y));
    const double area = w * h;
    if (area > 0 && area >= best) {
      best = area;
      best_scale = s.backing_scale;
    }
  }
  return best_scale;
}

geo::DisplayTarget native_target(const DisplayTarget& target) {
  geo::DisplayTarget t;
  switch (target.v.index()) {
    case 0: t.kind = geo::DisplayTarget::Kind::Primary; break;
    case 1: t.kind = geo::DisplayTarget::Kind::Pointer; break;
    case 2:
      t.kind = geo::DisplayTarget::Kind::Monitor;
      t.id = std::get<DisplayTarget::Monitor>(target.v).display;
      break;
    default:
      t.kind = geo::DisplayTarget::Kind::Display;
      t.id = std::get<DisplayTarget::Display>(target.v).id;
  }
  return t;
}

}  // namespace veda::overlay::placement
