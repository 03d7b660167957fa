#include <veda/window/host/window_script.hpp>

#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace veda::window::host::window_script {

namespace {

struct NamedKind {
  std::string_view name;
  Kind kind;
};
constexpr NamedKind SCRIPT_KINDS[] = {{"Mark", Kind::Mark},
                                      {"Move", Kind::Move},
                                      {"Down", Kind::Down},
                                      {"Up", Kind::Up},
                                      {"SecondaryDown", Kind::SecondaryDown},
                                      {"SecondaryUp", Kind::SecondaryUp},
                                      {"Key", Kind::Key},
                                      {"Wheel", Kind::Wheel},
                                      {"Resize", Kind::Resize}};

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

std::string_view kind_name(Kind kind) {
  for (const auto& k : SCRIPT_KINDS)
    if (k.kind == kind) return k.name;
  return "Mark";
}

std::expected<std::vector<Event>, std::string> read_window_script(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array())
    return std::unexpected(std::string("a window script is a JSON array of events"));
  std::vector<Event> events;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& e = doc[i];
    const auto fail = [&](std::string_view why) {
      return std::unexpected(fmt::format("window script event {}: {}", i, why));
    };
    if (!e.is_object() || !e.contains("t") || !e["t"].is_number() || !e.contains("kind") || !e["kind"].is_string())
      return fail("needs a number \"t\" and a string \"kind\"");
    Event ev;
    // Times of 2^64 s and beyond cannot be waited for: they are clamped, never refused.
    ev.time = e["t"].get<double>();
    if (!std::isfinite(ev.time) || ev.time > LONGEST_TIME) ev.time = LONGEST_TIME;
    const auto name = e["kind"].get<std::string>();
    const auto* known = std::find_if(std::begin(SCRIPT_KINDS), std::end(SCRIPT_KINDS),
                                     [&](const NamedKind& k) { return k.name == name; });
    if (known == std::end(SCRIPT_KINDS)) return fail(fmt::format("unknown kind {:?}", name));
    ev.kind = known->kind;
    const auto pair = [&](const char* field, std::array<float, 2>& out) {
      const auto& v = e[field];
      if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
      out = {v[0].get<float>(), v[1].get<float>()};
      return true;
    };
    if (e.contains("at")) {
      ev.target.tag = Target::Tag::Point;
      if (!pair("at", ev.target.xy)) return fail("\"at\" is a pair of numbers");
    } else if (e.contains("key")) {
      if (!e["key"].is_string()) return fail("\"key\" is a string");
      ev.target.tag = Target::Tag::Key;
      ev.target.key = e["key"].get<std::string>();
    } else if (e.contains("by") && !pair("by", ev.target.xy)) {
      return fail("\"by\" is a pair of numbers");
    }
    if (e.contains("name")) {
      if (!e["name"].is_string()) return fail("\"name\" is a string");
      ev.name = e["name"].get<std::string>();
    }
    if (e.contains("delta") && !pair("delta", ev.delta)) return fail("\"delta\" is a pair of numbers");
    events.push_back(std::move(ev));
  }
  return events;
}

bool script_input(runtime::RuntimeCore& core, Kind kind, const Event& event, std::array<float, 2> p) {
  using B = ::veda::input::canvas_input::PointerButton;
  switch (kind) {
    case Kind::Move: core.move_pointer(p[0], p[1], true); return true;
    case Kind::Down: core.button_down(B{}, p[0], p[1]); return true;
    case Kind::Up: core.button_up(B{}, p[0], p[1]); return true;
    case Kind::SecondaryDown: core.button_down(B{B::Kind::Secondary, 0}, p[0], p[1]); return true;
    case Kind::SecondaryUp: core.button_up(B{B::Kind::Secondary, 0}, p[0], p[1]); return true;
    case Kind::Key: {
      dudo_veru::keys::KeyEvent key;
      key.key.v = dudo_veru::keys::Key::Text{dudo_veru::Wiped(event.name)};
      core.queue_key(std::move(key), false);
      return true;
    }
    case Kind::Wheel: {
      runtime::input::action::Wheel w;
      w.event.dx = event.delta[0];
      w.event.dy = event.delta[1];
      w.event.x = p[0];
      w.event.y = p[1];
      w.event.notch = true;
      core.frame.actions.push(runtime::input::action::Action{std::move(w)});
      return true;
    }
    case Kind::Mark:
    case Kind::Resize: return false;
  }
  return false;
}

std::optional<base::Instant> WindowScript::next_event_at() const {
  if (!first_frame_at_ || failed_ || next_ >= events_.size()) return std::nullopt;
  return *first_frame_at_ + base::Duration(static_cast<std::int64_t>(usable_time(events_[next_].time) * 1e9));
}

std::string WindowScript::error_line(double time, double elapsed, std::string_view why) {
  failed_ = true;
  return fmt::format("veda-script-error {} {} {}", time, three_decimals(elapsed), why);
}

std::pair<std::vector<std::string>, bool> WindowScript::replay(base::Instant now, runtime::RuntimeCore& core) {
  std::vector<std::string> lines;
  bool replayed = false;
  const base::Instant from = first_frame_at_.value_or(loaded_at_);
  const double elapsed = static_cast<double>(now.saturating_since(from).count()) / 1e9;
  if (!first_frame_at_) {
    if (!failed_ && now >= loaded_at_ + std::chrono::seconds(10))
      lines.push_back(error_line(0, elapsed, "no frame was drawn within 10 s: the script never started"));
    return {std::move(lines), false};
  }
  std::vector<Event> due;
  while (auto at = next_event_at()) {
    if (*at > now) break;
    due.push_back(events_[next_++]);
  }
  const float zoom = core.host.content_zoom > 0 ? core.host.content_zoom : 1;
  for (const Event& e : due) {
    if (e.kind == Kind::Mark) {
      lines.push_back(fmt::format("veda-mark {} {} {}", e.name, e.time, three_decimals(elapsed)));
      continue;
    }
    std::array<float, 2> point{};
    switch (e.target.tag) {
      case Target::Tag::Point: point = {e.target.xy[0] / zoom, e.target.xy[1] / zoom}; break;
      case Target::Tag::Key: {
        const auto found = core.find(e.target.key);
        if (!found) {
          lines.push_back(error_line(e.time, elapsed, fmt::format("no element with key {:?}", e.target.key)));
          return {std::move(lines), replayed};
        }
        point = *found;
        break;
      }
      case Target::Tag::Offset:
        if (e.kind == Kind::Wheel) point = core.pointer.pointer.value_or(std::array<float, 2>{0, 0});
        else point = {pointer_[0] + e.target.xy[0], pointer_[1] + e.target.xy[1]};
        break;
    }
    if (!script_input(core, e.kind, e, point)) {
      lines.push_back(error_line(e.time, elapsed, fmt::format("a window does not replay {}", kind_name(e.kind))));
      return {std::move(lines), replayed};
    }
    if (e.kind == Kind::Down || e.kind == Kind::SecondaryDown) pointer_ = point;
    replayed = true;
  }
  if (!failed_ && !done_ && next_ >= events_.size()) {
    done_ = true;
    const double last = events_.empty() ? 0.0 : events_.back().time;
    lines.push_back(fmt::format("veda-script-done {} {}", last, three_decimals(elapsed)));
  }
  return {std::move(lines), replayed};
}

}  // namespace veda::window::host::window_script
