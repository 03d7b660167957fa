#include <velloran/macos/window_server.hpp>

#include "rounding.hpp"

#include <cmath>
#include <limits>

namespace velloran::macos {

namespace cg = platform::cg;

std::uint64_t launch_time(cg::WindowServer& server, const platform::apps::RunningApplication& app, std::int32_t pid) {
  if (app.launch_date) {
    double ms = std::round(*app.launch_date * 1000.0);
    if (std::isnan(ms) || ms <= 0) return 0;
    if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
  }
  if (pid <= 0) return 0;
  auto start = server.process_start_time(pid);
  if (!start) return 0;
  return start->seconds * 1000 + start->microseconds / 1000;
}

}  // namespace velloran::macos

namespace velloran::macos::ax {

namespace cg = platform::cg;
using geometry::Rect;

namespace {

constexpr std::uint32_t ALL_WINDOWS = cg::WINDOW_LIST_EXCLUDE_DESKTOP_ELEMENTS;
constexpr std::uint32_t ON_SCREEN = cg::WINDOW_LIST_EXCLUDE_DESKTOP_ELEMENTS | cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY;

// A number field that converts exactly to a 64-bit integer.
std::optional<std::int64_t> exact_i64(const cg::Field& field) {
  if (const auto* i = std::get_if<std::int64_t>(&field)) return *i;
  if (const auto* d = std::get_if<double>(&field)) {
    if (!std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<Rect> bounds_of(const cg::WindowInfo& entry) {
  if (!entry.bounds) return std::nullopt;
  auto x = round_to_i32(entry.bounds->x);
  auto y = round_to_i32(entry.bounds->y);
  auto w = round_to_i32(entry.bounds->width);
  auto h = round_to_i32(entry.bounds->height);
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

bool listed_layer(std::int64_t layer) { return layer == NORMAL_LAYER || layer == FLOATING_LAYER; }

// The entry as a listed window: well formed, on a listed layer and with a frame.
std::optional<WindowServerWindow> listed_window(const cg::WindowInfo& entry) {
  auto ids = window_server_entry(entry);
  if (!ids || !listed_layer(ids->layer)) return std::nullopt;
  auto frame = bounds_of(entry);
  if (!frame) return std::nullopt;
  return WindowServerWindow{*frame, ids->layer, ids->pid, ids->window_id};
}

std::optional<std::vector<WindowServerWindow>> list(cg::WindowServer& server, std::uint32_t options) {
  auto info = server.copy_window_info(options, cg::NULL_WINDOW_ID);
  if (!info) return std::nullopt;
  std::vector<WindowServerWindow> out;
  out.reserve(info->size());
  for (const auto& entry : *info) {
    if (auto w = listed_window(entry)) out.push_back(*w);
  }
  return out;
}

}  // namespace

std::optional<EntryIds> window_server_entry(const cg::WindowInfo& entry) {
  if (!entry.dictionary) return std::nullopt;
  auto layer = exact_i64(entry.layer);
  auto number = exact_i64(entry.number);
  auto pid = exact_i64(entry.owner_pid);
  if (!layer || !number || !pid) return std::nullopt;
  if (*number < 0 || *number > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
  if (*pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return EntryIds{static_cast<std::int32_t>(*pid), static_cast<std::uint32_t>(*number), *layer};
}

std::optional<std::vector<WindowServerWindow>> window_server_windows(cg::WindowServer& server, bool on_screen_only) {
  return list(server, on_screen_only ? ON_SCREEN : ALL_WINDOWS);
}

std::optional<std::unordered_map<std::uint32_t, Rect>> window_server_frame_map(cg::WindowServer& server,
                                                                               bool on_screen_only) {
  // Straight from the entries: the cycle asks for this map twice over every window.
  auto info = server.copy_window_info(on_screen_only ? ON_SCREEN : ALL_WINDOWS, cg::NULL_WINDOW_ID);
  if (!info) return std::nullopt;
  std::unordered_map<std::uint32_t, Rect> out;
  out.reserve(info->size());
  for (const auto& entry : *info) {
    if (auto w = listed_window(entry)) out.emplace(w->window_id, w->frame);  // the frontmost entry wins
  }
  return out;
}

std::optional<std::vector<std::uint32_t>> onscreen_window_order(cg::WindowServer& server) {
  auto windows = window_server_windows(server, true);
  if (!windows) return std::nullopt;
  std::vector<std::uint32_t> out;
  out.reserve(windows->size());
  for (const auto& w : *windows) out.push_back(w.window_id);
  return out;
}

std::optional<std::unordered_map<std::int32_t, std::unordered_map<std::uint32_t, std::int64_t>>> onscreen_windows(
    cg::WindowServer& server) {
  auto info = server.copy_window_info(ON_SCREEN, cg::NULL_WINDOW_ID);
  if (!info) return std::nullopt;
  std::unordered_map<std::int32_t, std::unordered_map<std::uint32_t, std::int64_t>> out;
  for (const auto& entry : *info) {
    auto ids = window_server_entry(entry);
    if (!ids || !listed_layer(ids->layer)) continue;
    out[ids->pid][ids->window_id] = ids->layer;
  }
  return out;
}

std::vector<WindowServerWindow> windows_reaching_point(const std::vector<WindowServerWindow>& windows, std::int32_t x,
                                                       std::int32_t y) {
  constexpr std::int64_t REACH = 10;
  std::vector<WindowServerWindow> out;
  for (const auto& w : windows) {
    const Rect& f = w.frame;
    if (x >= std::int64_t{f.x} - REACH && x < f.right() + REACH && y >= std::int64_t{f.y} - REACH &&
        y < f.bottom() + REACH)
      out.push_back(w);
  }
  return out;
}

std::vector<std::pair<model::PhysicalWindowId, Rect>> windows_at_point(cg::WindowServer& server,
                                                                       platform::apps::Registry& apps, std::int32_t x,
                                                                       std::int32_t y) {
  std::vector<std::pair<model::PhysicalWindowId, Rect>> out;
  auto windows = window_server_windows(server, true);
  if (!windows) return out;
  for (const auto& w : windows_reaching_point(*windows, x, y)) {
    auto app = apps.running_application_with_pid(w.pid);
    if (!app) continue;
    std::uint64_t launched = launch_time(server, *app, w.pid);
    if (launched == 0) continue;
    out.emplace_back(model::PhysicalWindowId{{w.pid, launched}, w.window_id}, w.frame);
  }
  return out;
}

std::optional<std::uint32_t> hover_window_at(cg::WindowServer& server, platform::apps::Registry& apps, std::int32_t x,
                                             std::int32_t y) {
  auto info = server.copy_window_info(ON_SCREEN, cg::NULL_WINDOW_ID);
  if (!info) return std::nullopt;
  std::vector<StackedWindow> stack;
  for (const auto& entry : *info) {
    auto ids = window_server_entry(entry);
    if (!ids) continue;
    auto frame = bounds_of(entry);
    if (!frame) continue;
    stack.push_back(StackedWindow{*frame, ids->layer, ids->pid, ids->window_id});
  }
  for (const auto& w : stack)
    if (w.layer == POP_UP_MENU_LAYER) return std::nullopt;
  for (const auto& w : stack) {
    const Rect& f = w.frame;
    if (x >= f.x && x < f.right() && y >= f.y && y < f.bottom()) {
      if (w.layer == NORMAL_LAYER && w.pid != apps.own_pid()) return w.window_id;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::unordered_map<std::uint32_t, model::AppInstanceId> window_owners(cg::WindowServer& server,
                                                                      platform::apps::Registry& apps,
                                                                      const std::unordered_set<std::uint32_t>& wanted) {
  std::unordered_map<std::uint32_t, model::AppInstanceId> out;
  auto windows = window_server_windows(server, false);
  if (!windows) return out;
  for (const auto& w : *windows) {
    if (w.pid <= 0 || w.layer != NORMAL_LAYER || !wanted.contains(w.window_id)) continue;
    auto app = apps.running_application_with_pid(w.pid);
    if (!app) continue;
    out[w.window_id] = model::AppInstanceId{w.pid, launch_time(server, *app, w.pid)};
  }
  return out;
}

}  // namespace velloran::macos::ax
