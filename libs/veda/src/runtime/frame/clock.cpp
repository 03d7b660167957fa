#include <veda/runtime/frame/clock.hpp>
#include <veda/runtime/core.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cmath>

namespace veda::frame::clock {
namespace {

// A minimum that prefers the number over a NaN.
double clock_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

double seconds_between(base::Instant later, base::Instant earlier) {
  return static_cast<double>(later.saturating_since(earlier).count()) / 1e9;
}

}  // namespace

Result FrameClock::step(const Event& event) {
  if (const auto* f = std::get_if<Frame>(&event)) {
    // Only a rest is capped: between frames that follow each other, motion in flight keeps to
    // the clock however slowly the frames come.
    const bool rested = state_ == State::Held;
    state_ = State::Running;
    const double dt = seconds_between(f->at, at_);
    at_ = std::max(at_, f->at);
    tracks_.clear();
    if (!f->elapsed) return Step{0, STEP};
    const double d = rested ? clock_min(dt, MAX_SPAN) : dt;
    const double s = clock_min(d, STEP);
    return Step{d - s, s};
  }
  if (const auto* h = std::get_if<Hold>(&event)) {
    state_ = State::Held;
    at_ = std::max(at_, h->at);
    return Nothing{};
  }
  const auto& p = std::get<Presented>(event);
  if (state_ != State::Running) return Nothing{};
  state_ = State::Presented;
  if (tracks_.empty()) return Nothing{};
  const double d = clock_min(seconds_between(p.at, at_), MAX_SPAN);
  if (d > 0) return Replay{d, tracks_};
  return Nothing{};
}

std::pair<double, double> FrameClock::frame_step(base::Instant now, bool elapsed) {
  const Result r = step(Frame{now, elapsed});
  const auto* s = std::get_if<Step>(&r);
  if (s == nullptr) base::panic("frame clock: a frame step must answer a step");
  return {s->lead, s->step};
}

std::pair<bool, double> FrameClock::advance_core(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver,
                                                 base::Instant now, bool elapsed) {
  // A runtime on real time samples the clock: a fixed step per frame would stretch motion
  // over as many frames as it takes, however slowly they come.
  const auto [lead, step_span] = frame_step(now, elapsed || core.started.has_value());
  const bool more = core.frame_split(driver, lead, step_span);
  return {more, lead + step_span};
}

}  // namespace veda::frame::clock
