#include <veda/host/platform/macos/pointer.hpp>

#include <platform/screens.hpp>
#include <platform/ui/panel.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace veda::platform::macos::pointer {

namespace pn = ::platform::ui::panel;

bool region_contains(const Region& r, float x, float y) { return r[0] <= x && x < r[2] && r[1] <= y && y < r[3]; }

bool any_region_contains(const std::vector<Region>& regions, float x, float y) {
  for (const auto& r : regions)
    if (region_contains(r, x, y)) return true;
  return false;
}

std::string_view input_name(Input input) {
  switch (input) {
    case Input::Legacy: return "Legacy";
    case Input::None: return "None";
    case Input::Regions: return "Regions";
    case Input::All: return "All";
  }
  return "None";
}

bool trace_enabled(const char* value) { return value != nullptr; }

bool& trace_on() {
  static bool on = trace_enabled(std::getenv("VEDA_OVERLAY_TRACE_INPUT"));
  return on;
}

std::function<void(const std::string&)>& trace_sink() {
  static std::function<void(const std::string&)> sink = [](const std::string& line) {
    std::fputs(line.c_str(), stderr);
  };
  return sink;
}

namespace {

struct Local {
  float x = 0, y = 0;
  bool inside = false;
};

// A number as a debug form shows it: the shortest form, with ".0" on whole numbers.
template <class F>
std::string debug_number(F v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

Local local_point(const pn::NativePanel& panel, std::array<double, 2> pointer) {
  const auto f = panel.frame();
  Local l;
  l.x = static_cast<float>(pointer[0] - f.x);
  l.y = static_cast<float>(f.y + f.height - pointer[1]);
  l.inside = l.x >= 0 && l.y >= 0 && l.x < f.width && l.y < f.height;
  return l;
}

}  // namespace

bool PointerState::set_regions(std::vector<Region> regions, bool refresh, base::Instant now) {
  if (regions == regions_) return false;
  regions_ = std::move(regions);
  // A shown panel in regions mode polls again from now on.
  if (refresh && input == Input::Regions && !poll_at) poll_at = now;
  return true;
}

bool PointerState::interactive_at(float x, float y) const {
  if (captured() || input == Input::All) return true;
  return input == Input::Regions && any_region_contains(regions_, x, y);
}

void PointerState::observe(pn::NativePanel& panel, const pn::PanelServer& server, const Waker& waker,
                           base::Instant now) {
  const auto pointer = server.mouse_location();
  const std::uint32_t buttons = server.pressed_buttons();
  const Local l = local_point(panel, pointer);
  bool screen_changed = false;
  if (pointer_tracking && ::platform::screens::is_process_main_thread()) {
    for (const auto& s : server.screens()) {
      const auto& f = s.frame;
      if (f.x <= pointer[0] && pointer[0] < f.x + f.width && f.y < pointer[1] && pointer[1] <= f.y + f.height) {
        const std::uint32_t id = s.display_number.value_or(0);
        screen_changed = !screen || *screen != id;
        screen = id;
        break;
      }
    }
  }
  (void)step(hold::Sample{now, {l.x, l.y}, (buttons & 1u) != 0});
  bool report = false;
  if (l.inside || inside || screen_changed || captured()) {
    const hold::Point p{l.x, l.y};
    if (!last || *last != p) {
      moved = p;
      report = true;
    }
    last = p;
  }
  inside = l.inside;
  bool ignore = true;
  if (captured() || input == Input::All) ignore = false;
  else if (input == Input::Regions) ignore = !any_region_contains(regions_, l.x, l.y);
  if (panel.ignores_mouse() != ignore) {
    panel.set_ignores_mouse(ignore);
    trace(panel, server, "flip", nullptr);
  }
  if (report && waker && *waker) (*waker)();
}

std::optional<hold::Point> PointerState::step(const hold::Event& event) {
  if (stepping_) {
    queued_.push_back(event);
    return std::nullopt;
  }
  stepping_ = true;
  std::optional<hold::Point> answer;
  hold::Event next = event;
  for (;;) {
    auto it = hold::step(hold_, next).into_iter();
    while (auto e = it.next()) {
      if (const auto* lost = std::get_if<hold::ReleaseLost>(&*e)) {
        if (!release_lost) release_lost = lost->point;
      } else {
        answer = std::get<hold::At>(*e).point;
      }
    }
    if (queued_.empty()) break;
    next = std::move(queued_.front());
    queued_.pop_front();
  }
  stepping_ = false;
  return answer;
}

std::optional<base::Instant> PointerState::poll_deadline(bool occluded) const {
  std::optional<base::Instant> poll = occluded ? std::nullopt : poll_at;
  const auto settle = hold::settle_deadline(hold_);
  if (poll && settle) return std::min(*poll, *settle);
  return poll ? poll : settle;
}

void PointerState::reapply_cursor(pn::NativePanel& panel, pn::PanelServer& server) {
  if (!cursor) return;
  const Local l = local_point(panel, server.mouse_location());
  if (l.inside && interactive_at(l.x, l.y)) {
    if (set_cursor) set_cursor(*cursor);
    return;
  }
  cursor.reset();
  server.set_default_cursor();
}

void PointerState::trace(const pn::NativePanel& panel, const pn::PanelServer& server, std::string_view source,
                         const pn::MonitorEvent* event) const {
  if (!trace_on()) return;
  const auto pointer = server.mouse_location();
  const Local l = local_point(panel, pointer);
  const auto f = panel.frame();
  const std::array<double, 2> in_window = event ? event->location_in_window : std::array<double, 2>{0, 0};
  std::string regions = "[";
  for (std::size_t i = 0; i < regions_.size(); ++i)
    regions += fmt::format("{}[{}, {}, {}, {}]", i ? ", " : "", debug_number(regions_[i][0]),
                           debug_number(regions_[i][1]), debug_number(regions_[i][2]), debug_number(regions_[i][3]));
  regions += "]";
  trace_sink()(fmt::format(
      "overlay-input source={} window={} kind={} event=({}, {}) cursor=({}, {}) local=({}, {}) "
      "frame=(({}, {}), ({}, {})) input={} buttons={} captured={} ignore={} regions={}\n",
      source, panel.window_number(), event ? event->type : 0, debug_number(in_window[0]), debug_number(in_window[1]),
      debug_number(pointer[0]), debug_number(pointer[1]), debug_number(l.x), debug_number(l.y), debug_number(f.x),
      debug_number(f.y), debug_number(f.width), debug_number(f.height), input_name(input), server.pressed_buttons(),
      captured(), panel.ignores_mouse(), regions));
}

}  // namespace veda::platform::macos::pointer
