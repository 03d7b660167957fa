#include <veda/host/window/surface/pacing.hpp>

#include <base/overloaded.hpp>

namespace veda::window::surface::pacing {

bool HiddenPace::apply(HiddenPace& pace, const Event& event) {
  return std::visit(base::Overloaded{
                        [&](const Poll& p) {
                          if (pace.state == Off) return true;
                          if (p.at < pace.at + HIDDEN_GAP) {
                            pace.state = Waiting;
                            return false;
                          }
                          if (pace.state == Waiting) pace.state = Armed;
                          return true;
                        },
                        [&](const Tick& t) {
                          if (pace.state != Waiting || t.at < pace.at + HIDDEN_GAP) return false;
                          pace.state = Armed;
                          return true;
                        },
                        [&](const Set& s) {
                          pace.state = Armed;
                          pace.at = s.at;
                          return false;
                        },
                        [&](const Reset&) {
                          pace.state = Off;
                          return false;
                        },
                    },
                    event);
}

}  // namespace veda::window::surface::pacing

#include <veda/runtime/core.hpp>

#include <cmath>
#include <limits>

namespace veda::window::surface::pacing {

std::optional<base::Instant> instant_after(base::Instant start, double seconds) {
  if (!(seconds >= 0)) return std::nullopt;
  const double nanos = seconds * 1e9;
  const double room = static_cast<double>(std::numeric_limits<std::int64_t>::max() - start.nanos);
  if (!(nanos < room)) return std::nullopt;
  return start + base::Duration(static_cast<std::int64_t>(nanos));
}

std::optional<base::Instant> timer_deadline_core(const runtime::RuntimeCore& core) {
  if (!core.started) return std::nullopt;
  using runtime::motion::timer_wake::RestingWake;
  const auto& resting = core.frame.resting_wake;
  const double frame_time = resting.state == RestingWake::State::Armed ? resting.time : core.clock;
  const auto frame_at = instant_after(*core.started, frame_time);
  if (core.frame.wakes.empty()) return std::nullopt;
  auto wake = instant_after(*core.started, core.frame.wakes.front());
  if (wake && frame_at) wake = std::max(*wake, *frame_at + WAKE_AFTER_FRAME);
  return wake;
}

bool timer_wants_frame_core(const runtime::RuntimeCore& core, std::optional<base::Instant> at) {
  if (!at || !core.started || core.frame.wakes.empty()) return false;
  const auto due = instant_after(*core.started, core.frame.wakes.front());
  return due && *due <= *at;
}

}  // namespace veda::window::surface::pacing
