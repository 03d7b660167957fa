#include <veda/playground/live.hpp>
#include <veda/playground/widths.hpp>

#include "layout.hpp"

#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/cursor.hpp>
#include <zevo_zovi/prefs.hpp>

#include <algorithm>
#include <cmath>

namespace veda::playground::widths {
namespace {

// clamp that lets a NaN bound fall back to the other one.
float bounded(float v, float low, float high) {
  if (std::isnan(v)) return v;
  return std::min(std::max(v, low), high);
}
float bound_of(float v, float low, float high) { return std::isnan(v) ? low : std::clamp(v, low, high); }

}  // namespace

std::pair<float, float> clamp_pair(float sidebar, float side, float window_width) {
  const float side_max = bound_of(window_width - SIDEBAR_MIN - STAGE_ROOM, SIDE_MIN, SIDE_MAX);
  side = bounded(side, SIDE_MIN, side_max);
  const float sidebar_max = bound_of(window_width - side - STAGE_ROOM, SIDEBAR_MIN, SIDEBAR_MAX);
  sidebar = bounded(sidebar, SIDEBAR_MIN, sidebar_max);
  return {sidebar, side};
}

std::optional<float> loaded(float value, float low, float high) {
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return std::round(std::clamp(value, low, high));
}

void Widths::attach_prefs(Widths& widths, bool hosted, std::string_view app_id) {
  if (!hosted || widths.load || widths.save) return;
  const std::string id(app_id);
  widths.load = [id] {
    const auto prefs = zevo_zovi::Prefs::open(id);
    const float nan = std::nanf("");
    if (!prefs) return std::pair{nan, nan};
    return std::pair{prefs->get(SIDEBAR_KEY).value_or(nan), prefs->get(SIDE_KEY).value_or(nan)};
  };
  widths.save = el::Fn<void(float, float)>::make([id](float sidebar, float side) {
    auto prefs = zevo_zovi::Prefs::open(id);
    if (!prefs) return;
    // A width at its default is kept by having no key.
    if (std::fabs(sidebar - SIDEBAR) < 0.5f)
      (void)prefs->remove(SIDEBAR_KEY);
    else
      (void)prefs->set(SIDEBAR_KEY, sidebar);
    if (std::fabs(side - SIDE) < 0.5f)
      (void)prefs->remove(SIDE_KEY);
    else
      (void)prefs->set(SIDE_KEY, side);
  });
}

}  // namespace veda::playground::widths

namespace veda::playground::live {
namespace {

using el::handlers::Drag;
using el::handlers::Phase;

void save_now(const Controls& c) {
  if (c.save_widths) (*c.save_widths)(c.sidebar_w, c.side_w);
}

el::El edge(std::string_view key, float x, float height) {
  el::El e = el::El().key(key);
  e = std::move(e).absolute(x, 0);
  lay::size(e, 7, height);
  return std::move(e)
      .cursor(input::cursor::Cursor{input::cursor::Named::ColResize})
      .help("Drag to resize; double-click for the default width");
}

}  // namespace

el::El LiveCore::sidebar_edge(float boundary, float window_width, float height) const {
  return edge("playground-sidebar-edge", boundary - 3, height)
      .on_drag<Controls>([window_width](Controls& c, Drag& d, el::Tx& tx) {
        tx.frame_request = true;
        const auto [sidebar, side] = widths::clamp_pair(c.sidebar_w, c.side_w, window_width);
        switch (d.phase) {
          case Phase::Down:
            d.held = sidebar;
            break;
          case Phase::Move: {
            const float limit = std::clamp(window_width - side - widths::STAGE_ROOM, widths::SIDEBAR_MIN, widths::SIDEBAR_MAX);
            c.sidebar_w = std::round(std::min(limit, std::max(d.held + d.moved[0], widths::SIDEBAR_MIN)));
            break;
          }
          case Phase::Up:
            if (d.cancelled)
              c.sidebar_w = d.held;
            else
              save_now(c);
            break;
        }
      })
      .on_double_press_tx<Controls>([](Controls& c, el::Tx& tx) {
        tx.frame_request = true;
        c.sidebar_w = widths::SIDEBAR;
        save_now(c);
      });
}

el::El LiveCore::side_edge(float side_width, float window_width, float height) const {
  return edge("playground-side-edge", window_width - side_width - 4, height)
      .on_drag<Controls>([window_width](Controls& c, Drag& d, el::Tx& tx) {
        tx.frame_request = true;
        const auto [sidebar, side] = widths::clamp_pair(c.sidebar_w, c.side_w, window_width);
        switch (d.phase) {
          case Phase::Down:
            d.held = side;
            break;
          case Phase::Move: {
            const float limit = std::clamp(window_width - sidebar - widths::STAGE_ROOM, widths::SIDE_MIN, widths::SIDE_MAX);
            c.side_w = std::round(std::min(limit, std::max(d.held - d.moved[0], widths::SIDE_MIN)));
            break;
          }
          case Phase::Up:
            if (d.cancelled)
              c.side_w = d.held;
            else
              save_now(c);
            break;
        }
      })
      .on_double_press_tx<Controls>([](Controls& c, el::Tx& tx) {
        tx.frame_request = true;
        c.side_w = widths::SIDE;
        save_now(c);
      });
}

std::uint8_t LiveCore::region_at(float x, float window_width) const {
  const auto [sidebar, side] = widths::clamp_pair(controls.sidebar_w, controls.side_w, window_width);
  if (x < sidebar + 1) return region::LIST;
  if (x >= window_width - side) return region::SIDE;
  return region::STAGE;
}

}  // namespace veda::playground::live
