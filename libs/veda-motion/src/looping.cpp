#include <dovu_diradi/looping.hpp>

#include <base/panic.hpp>

#include <cmath>

namespace dovu_diradi::looping {
namespace {

constexpr easing::CubicBezier EASE_IN_OUT{0.42f, 0.0f, 0.58f, 1.0f};
constexpr float FULL_TURN = 6.2831855f;

double wrap(double p) {
  p = p - std::trunc(p);
  return p < 0 ? p + 1 : p;
}

void check_period(double period) {
  if (!(std::isfinite(period) && period > 0.0))
    base::panic("assertion failed: spec.period.is_finite() && spec.period > 0.0");
}

void check_delay(double delay) {
  if (!(std::isfinite(delay) && delay >= 0.0))
    base::panic("assertion failed: spec.delay.is_finite() && spec.delay >= 0.0");
}

bool is_sequence(const LoopSpec& s) { return std::holds_alternative<sequence::Sequence>(s.kind.v); }

}  // namespace

LoopTrack LoopTrack::make(const LoopSpec& spec, double now) {
  check_period(spec.period);
  check_delay(spec.delay);
  LoopTrack t;
  t.start = now + spec.delay;
  t.spec = spec;
  return t;
}

void LoopTrack::retime(const LoopSpec& new_spec, double now) {
  check_period(new_spec.period);
  if (new_spec == spec) return;
  if (is_sequence(spec) || is_sequence(new_spec)) {
    check_delay(new_spec.delay);
    parked = false;
    start = now + new_spec.delay;
    strength = animated::Animated::make(1.0f);
    spec = new_spec;
    phase_offset = 0;
    return;
  }
  if (parked) {
    phase_offset = 1;
  } else {
    phase_offset = wrap(phase_offset + std::fmax(now - start, 0.0) / spec.period);
    start = std::fmax(now, start);
  }
  spec = new_spec;
}

void LoopTrack::enabled(bool on, double now) {
  strength.animate_to(on ? 1.0f : 0.0f, spring::Spring{0.18f, 0.0f}, now);
}

void LoopTrack::shift(double delta) {
  if (parked) return;
  start += delta;
  strength.shift(delta);
}

double LoopTrack::phase(double t) const {
  if (parked) return 1;
  if (is_sequence(spec)) {
    const double p = (t - start) / spec.period;
    return p < 0 ? 0 : (p > 1 ? 1 : p);
  }
  return wrap(phase_offset + std::fmax(t - start, 0.0) / spec.period);
}

bool LoopTrack::pending_start(double t) const { return !parked && t < start && strength.target[0] > 0.0f; }

bool LoopTrack::active(double t) const {
  if (parked) return false;
  const bool started = t >= start && strength.target[0] > 0.0f;
  if (is_sequence(spec)) return started && t < start + spec.period;
  if (started) return true;
  const layer::Layer& l = strength.layers[0];
  return !l.empty() && t < l.end;
}

std::optional<sequence::Beat> LoopTrack::pose(bool r, double t) const {
  const auto* seq = std::get_if<sequence::Sequence>(&spec.kind.v);
  if (seq == nullptr || !seq->beats || seq->beats->empty()) return std::nullopt;
  const auto& beats = *seq->beats;
  const double last = beats.back().time;
  double q;
  if (parked || r) {
    q = last;
  } else {
    const double p = (t - start) / spec.period;
    q = (p < 0 ? 0 : (p > 1 ? 1 : p)) * last;
  }
  if (q <= 0) return beats.front();
  for (std::size_t i = 1; i < beats.size(); ++i) {
    if (q < beats[i].time) {
      const sequence::Beat& a = beats[i - 1];
      const sequence::Beat& b = beats[i];
      const float u = static_cast<float>((q - a.time) / (b.time - a.time));
      const float e = b.easing.eval_with_slope(u).first;
      return sequence::Beat{b.easing, q, a.value + e * (b.value - a.value),
                            std::fmax(a.level + e * (b.level - a.level), 0.0f)};
    }
  }
  sequence::Beat out = beats.back();
  out.time = q;
  return out;
}

std::optional<value::Vec2> LoopTrack::offset(bool r, double t) const {
  const Slide* slide = std::get_if<Slide>(&spec.kind.v);
  const Sway* sway = std::get_if<Sway>(&spec.kind.v);
  if (slide == nullptr && sway == nullptr) return std::nullopt;
  float e;
  if (r) {
    e = 0.5f;
  } else {
    const float ph = static_cast<float>(phase(t));
    e = slide ? slide->easing.eval_with_slope(ph).first : EASE_IN_OUT.eval_with_slope(ph).first;
  }
  const value::Vec2 from = slide ? slide->from : sway->from;
  const value::Vec2 to = slide ? slide->to : sway->to;
  const float s = strength.sample(t);
  return value::Vec2{s * (from.x + (to.x - from.x) * e), s * (from.y + (to.y - from.y) * e)};
}

float LoopTrack::sample_at(bool r, double t) const {
  if (const Pulse* p = std::get_if<Pulse>(&spec.kind.v)) {
    const float ph = r ? 0.0f : static_cast<float>(phase(t));
    const float tri = 2.0f * (ph < 0.5f ? ph : 1.0f - ph);
    const float e = EASE_IN_OUT.eval_with_slope(tri).first;
    return p->from + (p->to - p->from) * e * strength.sample(t);
  }
  if (const CycleLoop* c = std::get_if<CycleLoop>(&spec.kind.v)) return r ? c->rest : c->cycle.sample(t);
  if (std::holds_alternative<sequence::Sequence>(spec.kind.v)) {
    const auto beat = pose(r, t);
    return beat ? beat->value : 1.0f;
  }
  if (std::holds_alternative<Spin>(spec.kind.v)) return r ? 0.0f : static_cast<float>(phase(t)) * FULL_TURN;
  return 1.0f;
}

}  // namespace dovu_diradi::looping
