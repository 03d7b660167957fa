#include <veda/runtime/interaction/watchdog.hpp>

namespace veda::tooling::interaction::watchdog {

namespace {

Command wait_for(Nanos deadline, Nanos now) {
  if (deadline <= now) return SampleNow{};
  return Sleep{deadline - now};
}

Command tick(State& state, const Tick& t) {
  if (!t.armed) {
    if (std::holds_alternative<Unset>(state.v) || std::holds_alternative<Armed>(state.v)) {
      state.v = Disarmed{false, 0, 0, 0, t.now};
      return Sleep{POLL};
    }
    if (const auto* s = std::get_if<Sampling>(&state.v)) {
      state.v = Disarmed{true, s->seq, s->attempted, s->next, t.now};
      return Sleep{POLL};
    }
    if (const auto* d = std::get_if<Disarmed>(&state.v)) {
      if (t.now >= d->since && t.now - d->since >= PARK_AFTER) {
        state.v = Parked{*d};
        return Park{};
      }
      return Sleep{POLL};
    }
    return Park{};  // Parked
  }
  // The sampling of this arm goes on, whether or not a tick saw it disarmed meanwhile.
  const Sampling* going = std::get_if<Sampling>(&state.v);
  Sampling resumed;
  const Disarmed* d = std::get_if<Disarmed>(&state.v);
  if (const auto* p = std::get_if<Parked>(&state.v)) d = &p->was;
  if (going == nullptr && d != nullptr && d->sampled && d->seq == t.seq) {
    resumed = Sampling{d->seq, d->attempted, d->next};
    going = &resumed;
  }
  if (going != nullptr && going->seq == t.seq) {
    const Sampling s = *going;
    state.v = s;
    if (s.attempted >= MAX_SAMPLES) return Sleep{POLL};
    return wait_for(s.next, t.now);
  }
  const Nanos deadline = t.start + static_cast<Nanos>(t.delay_us) * 1000;
  state.v = Armed{t.seq, deadline};
  return wait_for(deadline, t.now);
}

}  // namespace

Command step(State& state, const Event& event) {
  if (const auto* t = std::get_if<Tick>(&event.v)) return tick(state, *t);
  const auto& taken = std::get<SampleTaken>(event.v);
  if (const auto* a = std::get_if<Armed>(&state.v); a != nullptr && a->seq == taken.seq) {
    state.v = Sampling{taken.seq, 1, taken.at + EVERY};
  } else if (auto* s = std::get_if<Sampling>(&state.v); s != nullptr && s->seq == taken.seq) {
    ++s->attempted;
    s->next = taken.at + EVERY;
  }
  return None{};
}

}  // namespace veda::tooling::interaction::watchdog
