#include <veda/host/window/surface/backoff.hpp>

#include <base/overloaded.hpp>

#include <algorithm>

namespace veda::window::surface::backoff {

namespace {
constexpr base::Duration TIMEOUT_RETRY = std::chrono::milliseconds(16);
constexpr base::Duration BROKEN_RETRY = std::chrono::milliseconds(250);

base::Duration doubled(base::Duration d) { return std::min(d * 2, LONGEST); }
}  // namespace

Effects Backoff::step(Backoff& b, Event event) {
  Effects out;
  std::visit(base::Overloaded{
                 [&](const Miss& m) {
                   switch (m.kind) {
                     case MissKind::Outdated:
                     case MissKind::Skipped: b.deadline = m.at + BROKEN_RETRY; break;
                     case MissKind::Timeout:
                       // A running link wakes the window itself.
                       if (m.link_running) b.deadline.reset();
                       else b.deadline = m.at + TIMEOUT_RETRY;
                       break;
                     case MissKind::Occluded: {
                       const base::Duration wait = b.occluded_delay >= OCCLUDED_FIRST
                                                       ? std::min(b.occluded_delay, LONGEST)
                                                       : OCCLUDED_FIRST;
                       b.deadline = m.at + wait;
                       b.occluded_delay = doubled(b.occluded_delay);
                       break;
                     }
                   }
                   if (b.deadline) out.push(BackoffEffect::StopPacing);
                 },
                 [&](const HiddenMiss& m) {
                   if (m.skip_wait) {
                     b.deadline.reset();
                     return;
                   }
                   b.deadline = m.at + b.hidden_delay;
                   b.hidden_delay = doubled(b.hidden_delay);
                 },
                 [&](const SetDeadline& e) { b.deadline = e.at; },
                 [&](const Clear&) { b.deadline.reset(); },
                 [&](const Cover&) {
                   b.deadline.reset();
                   b.occluded_delay = OCCLUDED_FIRST;
                 },
                 [&](const ResetOccluded&) { b.occluded_delay = OCCLUDED_FIRST; },
                 [&](const ResetAll&) {
                   b.deadline.reset();
                   b.occluded_delay = OCCLUDED_FIRST;
                   b.hidden_delay = HIDDEN_FIRST;
                 },
             },
             event);
  return out;
}

}  // namespace veda::window::surface::backoff
