#include <base/utf8.hpp>
#include <velloran/macos/permission_guide.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool counts(const GuideWindowInfo& w) { return w.alpha > 0.01 && w.bounds.width >= 100 && w.bounds.height >= 60; }

bool overlaps(const GuideRect& a, const GuideRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A range whose top is below its bottom keeps its bottom.
double clamp_to(double v, double lo, double hi) {
  if (hi < lo) return lo;
  return std::min(std::max(v, lo), hi);
}

}  // namespace

extern "C" GuideWindowAnalysis velloran_permission_guide_analyze_windows(const GuideWindowInfo* windows,
                                                                         std::size_t count, std::int32_t own_pid,
                                                                         std::int32_t modal_panel_level) {
  GuideWindowAnalysis out{false, {0, 0, 0, 0}, false};
  // An empty window list may come as a null pointer.
  if (windows == nullptr) count = 0;
  std::size_t settings_index = 0;
  double best_area = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& w = windows[i];
    if (!w.isSettings || w.layer != 0 || w.alpha <= 0.01 || w.bounds.width < 300 || w.bounds.height < 200) continue;
    double area = w.bounds.width * w.bounds.height;
    if (area > best_area) {
      best_area = area;
      settings_index = i;
      out.found = true;
      out.settingsFrame = w.bounds;
    }
  }
  int settings_records = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& w = windows[i];
    if (!counts(w)) continue;
    if (w.isSettings) {
      if (w.layer >= 1 && w.layer <= 23) out.blocked = true;
      if (w.layer >= 0 && w.layer <= 23) ++settings_records;
      continue;
    }
    if (w.isAuthAgent) {
      if (w.layer >= 0) out.blocked = true;
      continue;
    }
    if (w.isSystemUI || w.ownerPID == own_pid) continue;
    if (out.found && overlaps(w.bounds, out.settingsFrame)) {
      if (w.layer == modal_panel_level || (w.layer == 0 && i < settings_index)) out.blocked = true;
    }
  }
  if (settings_records >= 2) out.blocked = true;
  return out;
}

extern "C" GuidePoint velloran_permission_guide_origin(bool drag_unsupported, GuideRect s, GuideRect v,
                                                       GuideSize p) {
  const double x_lo = v.x + 8, x_hi = v.x + v.width - p.width - 8;
  const double y_lo = v.y + 8, y_hi = v.y + v.height - p.height - 8;
  if (!drag_unsupported) {
    // Inside the settings window's bottom-right corner.
    return {clamp_to(s.x + s.width - p.width - 16, x_lo, x_hi), clamp_to(s.y + 16, y_lo, y_hi)};
  }
  const double x = clamp_to(s.x + s.width / 2 - p.width / 2, x_lo, x_hi);
  auto in_range = [&](double y) { return y >= y_lo && y <= y_hi; };
  const double above = s.y + s.height + 12;
  if (in_range(above)) return {x, above};
  const double below = s.y - p.height - 12;
  if (in_range(below)) return {x, below};
  double t = clamp_to(v.y + v.height - p.height - 12, y_lo, y_hi);
  if (y_hi > t && t < s.y + std::min(s.height, 120.0)) t = y_hi;
  return {x, t};
}

namespace velloran::permission_guide {

std::string_view list_name_for(OsVersion version) {
  if (version.at_least(27, 3)) return "System & App Protection Override";
  if (version.at_least(27, 0)) return "Device Control and Data Access";
  return "Accessibility";
}

bool drag_supported(OsVersion version) { return !version.at_least(27, 3); }

namespace {
bool valid_utf8(std::string_view s) { return base::utf8::is_valid(s); }
}  // namespace

std::string list_name(std::string_view raw) { return valid_utf8(raw) ? std::string(raw) : "Accessibility"; }

std::string add_instructions(bool drag, std::string_view name) {
  if (drag) return fmt::format("Drag Velloran into the {} list, or switch it on in System Settings.", name);
  return fmt::format("Click the Privacy & Security notification, or add Velloran in {}.", name);
}

std::string velloran_app_name(std::string_view display_name) {
  std::string name(display_name);
  if (name.size() >= 4) {
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == ".app") name.resize(name.size() - 4);
  }
  return name.empty() ? "Velloran" : name;
}

std::string panel_text(bool drag_unsupported, std::string_view app, std::string_view list) {
  if (drag_unsupported) return fmt::format("Click the Privacy & Security notification, or add {} in {}", app, list);
  return fmt::format("\u2191  Drag {} into the {} list above", app, list);
}

PanelLayout panel_layout(bool drag_unsupported, double text_width, double visible_width) {
  const double natural = std::ceil(text_width) + 66;
  if (drag_unsupported) return {std::max(std::min(natural, visible_width - 32), 320.0), 52, 14};
  return {std::min(std::max(natural, 480.0), visible_width - 32), 116, 20};
}

FlightFrame rising(GuidePoint pointer, double elapsed) {
  FlightFrame f;
  if (elapsed > FLIGHT_GIVE_UP_SECONDS) {
    f.done = true;
    return f;
  }
  const double p = std::clamp(elapsed / FLIGHT_RISE_SECONDS, 0.0, 1.0);
  const double e = 1 - std::pow(1 - p, 3);
  f.centre = {pointer.x, pointer.y + 12 * e};
  f.scale = 0.7 + 0.1 * e;
  f.opacity = e;
  f.blur = 4 * (1 - e);
  return f;
}

FlightFrame landing(GuidePoint pointer, GuidePoint target, double elapsed) {
  FlightFrame f;
  const double p = std::clamp(elapsed / FLIGHT_LAND_SECONDS, 0.0, 1.0);
  const double c = p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
  const GuidePoint p0{pointer.x, pointer.y + 12};
  const GuidePoint p2 = target;
  const double distance = std::hypot(p2.x - p0.x, p2.y - p0.y);
  const GuidePoint p1{(p0.x + p2.x) / 2, std::max(p0.y, p2.y) + std::min(distance / 4, 160.0)};
  const double a = (1 - c) * (1 - c), b = 2 * c * (1 - c), d = c * c;
  f.centre = {a * p0.x + b * p1.x + d * p2.x, a * p0.y + b * p1.y + d * p2.y};
  f.scale = 0.8 + 0.2 * c;
  f.opacity = 1;
  f.blur = 6 * std::sin(c * std::numbers::pi);
  const double q = std::clamp((p - 0.45) / 0.55, 0.0, 1.0);
  f.panel_alpha = 1 - std::pow(1 - q, 3);
  f.done = p >= 1;
  return f;
}

FollowStep Follower::step(const FollowInput& in, bool flying) {
  if (in.trusted) return {FollowStep::Close};
  if (in.analysis.found) {
    settings_seen = true;
    if (!in.settings_frontmost || in.analysis.blocked)
      return {FollowStep::Hide, in.analysis.blocked && flying, false};
    return {FollowStep::Show, false, !user_moved};
  }
  if (!settings_seen) return {FollowStep::Wait};  // System Settings is still starting
  // The window went away: hidden somewhere, or closed by the user.
  if (in.settings_window_exists) return {FollowStep::Hide};
  if (in.pane_url_set && reopen_count < MAX_REOPENINGS) {
    ++reopen_count;
    settings_seen = false;
    return {FollowStep::Reopen};
  }
  return {FollowStep::Close};
}

}  // namespace velloran::permission_guide
