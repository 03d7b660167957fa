#include <veda/host/window/host/window_script.hpp>

#include <veda/runtime/core.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veda::window::host::window_script {

namespace {

// A script time as a wait: NaN and negative times are due at once, huge ones are clamped.
double usable_time(double t) {
  if (!(t > 0)) return 0;
  return std::min(t, LONGEST_TIME);
}

std::string three_decimals(double elapsed) { return fmt::format("{:.3f}", elapsed); }

}  // namespace

std::atomic<bool>& claimed() {
  static std::atomic<bool> flag{false};
  return flag;
}

WindowScript::WindowScript(std::vector<tooling::Ev> events, base::Instant loaded_at)
    : events_(std::move(events)), loaded_at_(loaded_at) {}

std::optional<base::Instant> WindowScript::next_event_at() const {
  if (!first_frame_at_ || failed_ || next_ >= events_.size()) return std::nullopt;
  return *first_frame_at_ + base::Duration(static_cast<std::int64_t>(usable_time(events_[next_].t) * 1e9));
}

std::string WindowScript::error_line(double time, double elapsed, std::string_view why) {
  failed_ = true;
  return fmt::format("veda-script-error {} {} {}", time, three_decimals(elapsed), why);
}

std::pair<std::vector<std::string>, bool> WindowScript::replay(base::Instant now, runtime::RuntimeCore& core,
                                                               runtime::driver::AppDriver& driver) {
  std::vector<std::string> lines;
  bool replayed = false;
  const base::Instant from = first_frame_at_.value_or(loaded_at_);
  const double elapsed = static_cast<double>(now.saturating_since(from).count()) / 1e9;
  if (!first_frame_at_) {
    if (!failed_ && now >= loaded_at_ + std::chrono::seconds(10))
      lines.push_back(error_line(0, elapsed, "no frame was drawn within 10 s: the script never started"));
    return {std::move(lines), false};
  }
  std::vector<std::size_t> due;
  while (auto at = next_event_at()) {
    if (*at > now) break;
    due.push_back(next_++);
  }
  const float zoom = core.host.content_zoom > 0 ? core.host.content_zoom : 1;
  for (const std::size_t i : due) {
    const tooling::Ev& e = events_[i];
    if (const auto* mark = std::get_if<tooling::kind::Mark>(&e.kind.v)) {
      lines.push_back(fmt::format("veda-mark {} {} {}", mark->name, e.t, three_decimals(elapsed)));
      continue;
    }
    std::array<float, 2> point{};
    if (const auto* p = std::get_if<tooling::Target::Point>(&e.at.v)) {
      point = {p->x / zoom, p->y / zoom};
    } else if (const auto* el = std::get_if<tooling::Target::Element>(&e.at.v)) {
      const auto found = core.find(el->key);
      if (!found) {
        lines.push_back(error_line(e.t, elapsed, fmt::format("no element with key {:?}", el->key)));
        return {std::move(lines), replayed};
      }
      point = *found;
    } else {
      const auto& h = std::get<tooling::Target::Here>(e.at.v);
      point = {pointer_[0] + h.dx, pointer_[1] + h.dy};
    }
    if (!tooling::script_input(core, driver, e.kind, point)) {
      lines.push_back(error_line(e.t, elapsed, fmt::format("a window does not replay {}", tooling::kind_name(e.kind))));
      return {std::move(lines), replayed};
    }
    // Offsets of later steps count from here; a drag's moves all count from its press.
    const bool pointer_step = std::holds_alternative<tooling::kind::Down>(e.kind.v) ||
                              std::holds_alternative<tooling::kind::SecondaryDown>(e.kind.v) ||
                              std::holds_alternative<tooling::kind::ButtonDown>(e.kind.v) ||
                              !std::holds_alternative<tooling::Target::Here>(e.at.v);
    if (pointer_step) pointer_ = point;
    replayed = true;
  }
  if (!failed_ && !done_ && next_ >= events_.size()) {
    done_ = true;
    const double last = events_.empty() ? 0.0 : events_.back().t;
    lines.push_back(fmt::format("veda-script-done {} {}", last, three_decimals(elapsed)));
  }
  return {std::move(lines), replayed};
}

}  // namespace veda::window::host::window_script
