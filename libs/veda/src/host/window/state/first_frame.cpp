#include <veda/host/window/state/first_frame.hpp>

#include <base/overloaded.hpp>

#include <algorithm>

namespace veda::window::state::first_frame {

FirstFrame FirstFrame::created(base::Instant now) {
  FirstFrame f;
  f.ready_time = now + READY_AFTER;
  return f;
}

Effects FirstFrame::step(FirstFrame& s, Event event) {
  Effects out;
  const auto arm = [&](base::Instant t) {
    if (s.phase != Phase::Presented) s.phase = Phase::Waiting;
    s.next_check = t;
    s.deadline = t + DEADLINE;
  };
  std::visit(base::Overloaded{
                 [&](const Prepare& e) { arm(e.now); },
                 [&](const NextCheck& e) {
                   if (s.phase == Phase::Waiting || (s.phase == Phase::Presented && s.next_check)) s.next_check = e.at;
                 },
                 [&](const RequestReveal& e) {
                   if (e.shown || (s.phase == Phase::Presented && !e.pending_work)) {
                     out.push(FirstFrameEffect::Show);
                     return;
                   }
                   s.reveal_requested = true;
                   if (s.phase == Phase::Presented) {
                     // Work still moves: wait for the frame after it, keeping a running deadline.
                     if (s.next_check) {
                       s.phase = Phase::Waiting;
                     } else {
                       s.phase = Phase::Waiting;
                       arm(e.now);
                     }
                   } else if (s.phase == Phase::Idle) {
                     arm(e.now);
                   }
                 },
                 [&](const Cancel&) {
                   s.reveal_requested = false;
                   if (s.seen) {
                     s.phase = Phase::Presented;
                     s.next_check.reset();
                   }
                 },
                 [&](const Expire&) {
                   if (s.phase != Phase::Presented) s.phase = Phase::Idle;
                   s.next_check.reset();
                   if (s.seen) {
                     s.phase = Phase::Presented;
                     if (s.reveal_requested) out.push(FirstFrameEffect::Show);
                     s.reveal_requested = false;
                   }
                 },
                 [&](const FramePresented&) {
                   if (s.phase == Phase::Idle) s.next_check.reset();
                   s.phase = Phase::Presented;
                 },
                 [&](const FreshFrameWanted&) {
                   if (s.phase == Phase::Presented) s.phase = s.next_check ? Phase::Waiting : Phase::Idle;
                 },
                 [&](const Complete&) {
                   s.phase = Phase::Presented;
                   s.next_check.reset();
                   if (s.reveal_requested) out.push(FirstFrameEffect::Show);
                   s.reveal_requested = false;
                 },
                 [&](const Seen&) { s.seen = true; },
                 [&](const NoteReady& e) {
                   if (!s.ready_taken) s.ready_time = s.ready_time ? std::min(*s.ready_time, e.at) : e.at;
                 },
                 [&](const TakeReady&) {
                   if (!s.ready_taken) out.push(FirstFrameEffect::Ready);
                   s.ready_taken = true;
                   s.ready_time.reset();
                 },
             },
             event);
  return out;
}

namespace {
bool yields(Effects effects, FirstFrameEffect wanted) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (*e == wanted) return true;
  return false;
}
}  // namespace

bool FirstFrame::prepare(base::Instant now) { return yields(step(*this, Prepare{now}), FirstFrameEffect::Show); }
bool FirstFrame::request_reveal(bool pending_work, bool shown, base::Instant now) {
  return yields(step(*this, RequestReveal{pending_work, shown, now}), FirstFrameEffect::Show);
}
bool FirstFrame::expire() { return yields(step(*this, Expire{}), FirstFrameEffect::Show); }
bool FirstFrame::complete() { return yields(step(*this, Complete{}), FirstFrameEffect::Show); }
bool FirstFrame::take_ready() { return yields(step(*this, TakeReady{}), FirstFrameEffect::Ready); }

}  // namespace veda::window::state::first_frame
