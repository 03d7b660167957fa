#include <veda/runtime/input/hover_delay.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::input::hover_delay {
namespace {

constexpr std::int64_t OUT = -1, PENDING_IN = 0, IN = 1, PENDING_OUT = 2;

bool hd_shown(const Delayed& d) { return d.phase == IN || d.phase == PENDING_OUT; }

}  // namespace

Effects step(Delayed& d, const Event& event) {
  Effects out;
  if (const auto* set = std::get_if<Set>(&event)) {
    const bool shown = hd_shown(d);
    const bool wanted = set->over && (shown || set->allowed);
    if (wanted == shown) {
      d.phase = shown ? IN : OUT;
    } else if (d.phase == PENDING_IN || d.phase == PENDING_OUT) {
      // Already on its way.
    } else {
      const double delay = static_cast<double>(wanted ? set->enter : set->leave);
      if (!(delay > 0)) {
        d.phase = wanted ? IN : OUT;
        out.push(Fire{wanted});
      } else {
        d.phase = wanted ? PENDING_IN : PENDING_OUT;
        d.deadline = set->now + delay;
        out.push(Wake{d.deadline});
      }
    }
  } else if (const auto* tick = std::get_if<Tick>(&event)) {
    if (d.phase == PENDING_IN && !(d.deadline > tick->now)) {
      d.phase = IN;
      out.push(Fire{true});
    } else if (d.phase == PENDING_OUT && !(d.deadline > tick->now)) {
      d.phase = OUT;
      out.push(Fire{false});
    }
  } else {
    const bool shown = hd_shown(d);
    d.phase = OUT;
    if (shown) out.push(Fire{false});
  }
  return out;
}

Effects HoverDelays::step(std::string_view key, const Event& event) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
  if (it == entries.end()) {
    Delayed fresh;
    Effects out = hover_delay::step(fresh, event);
    if (fresh.phase != OUT) entries.emplace_back(std::string(key), fresh);
    return out;
  }
  Delayed next = it->second;
  Effects out = hover_delay::step(next, event);
  const bool changed = next.phase != it->second.phase || (next.phase != IN && next.deadline != it->second.deadline);
  if (changed) {
    std::string k = std::move(it->first);
    entries.erase(it);
    if (next.phase != OUT) entries.emplace_back(std::move(k), next);
  }
  return out;
}

std::vector<std::string> HoverDelays::paths() const {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.first);
  return out;
}

}  // namespace veda::runtime::input::hover_delay
