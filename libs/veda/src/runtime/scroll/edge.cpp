// Scroll edge fades.
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/tables.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/scroll.hpp>
#include <veda/runtime/types.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::scroll::edge {
namespace {

// Below 2^-150 (a 32-bit zero) the side is at its edge; from 1 - 2^-25 (a 32-bit one) fully away.
constexpr float AT_EDGE = 0.0f;
constexpr float FULLY_AWAY = 1.0f;

float edge_nan0(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(v); }

// The position at which the curve through (0,0), the stops and (1,1) reaches u.
float edge_stop_position(const std::array<std::pair<float, float>, 3>& stops, float u) {
  const std::array<std::pair<float, float>, 5> pts{
      std::pair<float, float>{0, 0}, stops[0], stops[1], stops[2], std::pair<float, float>{1, 1}};
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const auto [x0, y0] = pts[i - 1];
    const auto [x1, y1] = pts[i];
    if (y1 < u) continue;
    if (y1 - y0 <= 1e-6f) return x1;
    return x0 + (x1 - x0) * (u - y0) / (y1 - y0);
  }
  return 1;
}

}  // namespace

AreaSettings settings_of(const el::scroll::ScrollEdges& edges) {
  AreaSettings out;
  out.own.length = edges.fade_width;
  return out;
}

float width_of(float code) { return code > STOPS_CODE ? code - STOPS_CODE : std::fabs(code); }

Ramp edge_ramp(const Settings& s, float length, double distance, float scale) {
  const float L = std::clamp(std::isnan(length) ? 0.0f : length, 0.0f, MAX_WIDTH);
  if (s.follow) {
    const float d = std::max(edge_nan0(distance), 0.0f);
    const float w = std::min({L, scale * d, MAX_WIDTH});
    if (!(w > 0)) return {};
    if (s.stops) return {w + STOPS_CODE, 0};
    return {s.linear ? -w : w, 0};
  }
  const float ramp = s.ramp > 0 ? s.ramp : 15.0f;
  const float t = std::clamp(edge_nan0(distance) / ramp, 0.0f, 1.0f);
  const bool at_edge = t <= AT_EDGE;
  const bool away = t >= FULLY_AWAY;
  if (at_edge || L <= 0) return {};
  if (s.stops) {
    if (away) return {L + STOPS_CODE, 0};
    const float f = edge_stop_position(*s.stops, 1 - t);
    const float shift = std::clamp(f, 0.0f, 0.995f);
    const float W = L / (1 - shift);
    return {W > 0 ? std::min(W, MAX_WIDTH) + STOPS_CODE : 0.0f, shift};
  }
  if (s.linear) {
    if (away) return {-L, 0};
    const float shift = std::min(1 - t, 0.995f);
    return {-std::min(L / (1 - shift), MAX_WIDTH), shift};
  }
  if (away) return {L, 0};
  const float shift =
      std::clamp(std::sin(std::asin(std::clamp(2 * t - 1, -1.0f, 1.0f)) / -3.0f) + 0.5f, 0.0f, 0.995f);
  return {std::min(L / (1 - shift), MAX_WIDTH), shift};
}

}  // namespace veda::runtime::scroll::edge

namespace veda::runtime::scroll {

edge::EdgeFade ScrollTables::edge_fade(const types::Node& area, std::array<float, 4> soft, std::array<float, 4> rect,
                                       std::optional<double> stuck, float scale) const {
  edge::EdgeFade out;
  for (std::size_t k = 0; k < 4; ++k)
    out.widths[k] = std::clamp(std::isnan(soft[k]) ? 0.0f : soft[k] * scale, -edge::MAX_WIDTH, edge::MAX_WIDTH);
  out.edges = rect;
  const auto it = states.find(area.id);
  if (it == states.end() || !area.cold.present()) return out;
  const auto& rare = area.cold->rare;
  if (!rare.scroll_mode || *rare.scroll_mode == 2) return out;
  const edge::AreaSettings settings = edge::settings_of(rare.scroll_edges);
  if (!(settings.own.length > 0)) return out;
  const ScrollState& s = it->second;
  const double slack = s.slack.track.position;
  // Sides: left 0, top 1, right 2, bottom 3.
  std::array<double, 4> distance{};
  distance[1] = stuck ? *stuck + slack : s.offset_y + slack;
  distance[3] = stuck ? 0.0 : s.max_y - (s.offset_y + slack);
  distance[0] = s.x_reversed != 0 ? s.max_x - s.offset_x : s.offset_x;
  distance[2] = s.x_reversed != 0 ? s.offset_x : s.max_x - s.offset_x;
  const std::uint8_t axes = rare.scroll_flags;  // 0 vertical only, 1 horizontal only, 2 both
  const bool end_only = settings.own.end_only;
  for (const std::size_t side : {std::size_t{1}, std::size_t{3}, std::size_t{0}, std::size_t{2}}) {
    const bool vertical_side = side == 1 || side == 3;
    if (vertical_side && axes == 1) continue;
    if (!vertical_side && axes == 0) continue;
    const bool end_side = side >= 2;
    if (end_only && !end_side) continue;
    edge::Settings use = settings.own;
    if (end_side && settings.end) {
      use = *settings.end;
      use.follow = settings.own.follow;
    }
    const edge::Ramp r = edge::edge_ramp(use, scale * use.length, distance[side], scale);
    const float sign = end_side ? 1.0f : -1.0f;
    out.widths[side] = r.code;
    out.edges[side] = rect[side] + sign * r.shift * edge::width_of(r.code);
  }
  return out;
}

}  // namespace veda::runtime::scroll
