#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/cycle.hpp>
#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/sequence.hpp>
#include <dovu_diradi/transition.hpp>

#include <base/panic.hpp>

#include <cmath>

namespace dovu_diradi {

namespace {
// An empty list may be held as no record at all.
template <class T>
bool same_list(const zevo_zovi::Rc<std::vector<T>>& a, const zevo_zovi::Rc<std::vector<T>>& b) {
  if (!a || !b) return (!a || a->empty()) && (!b || b->empty());
  return *a == *b;
}
}  // namespace

bool easing::Piecewise::operator==(const Piecewise& other) const { return same_list(stops, other.stops); }

bool cycle::Cycle::operator==(const Cycle& other) const {
  return same_list(stops, other.stops) && period == other.period && offset == other.offset;
}

bool curve::StartVelocity::operator==(const StartVelocity& other) const {
  if (kind != other.kind) return false;
  return kind != Kind::Given || velocity == other.velocity;
}

namespace transition {
namespace {

Look combine(const Look& a, const Look& b) {
  Look out;
  out.slide = a.slide.edge != 255 ? a.slide : b.slide;
  out.opacity = a.opacity * b.opacity;
  out.scale = a.scale * b.scale;
  out.anchor = a.scale != 1 ? a.anchor : b.anchor;
  for (int i = 0; i < 4; ++i) out.shift[i] = a.shift[i] + b.shift[i];
  out.blur = std::fmax(a.blur, b.blur);  // a NaN side is ignored
  out.factor = a.factor * b.factor;
  out.flag = a.flag || b.flag;
  return out;
}

}  // namespace

Transition Transition::combined(const Transition& a, const Transition& b) {
  return Transition{a.enter_spring, a.exit_spring, combine(a.enter, b.enter), combine(a.exit, b.exit),
                    a.flags};
}

}  // namespace transition

namespace sequence {

Sequence Sequence::make(std::vector<Beat> beats) {
  if (beats.size() < 2 || beats[0].time != 0)
    base::panic("keyframes need at least two poses, starting at zero");
  for (std::size_t i = 1; i < beats.size(); ++i)
    if (!std::isfinite(beats[i].time) || !(beats[i].time > beats[i - 1].time))
      base::panic("keyframe times must increase");
  for (const Beat& b : beats)
    if (!std::isfinite(b.value) || !std::isfinite(b.level) || !(b.level >= 0))
      base::panic("invalid keyframe pose");
  return Sequence{zevo_zovi::Rc<std::vector<Beat>>::make(std::move(beats)), 0};
}

Sequence Sequence::with_delay(double seconds) const {
  if (!(std::isfinite(seconds) && seconds >= 0))
    base::panic("assertion failed: seconds.is_finite() && seconds >= 0.0");
  Sequence out = *this;
  out.delay = seconds;
  return out;
}

bool Sequence::operator==(const Sequence& other) const {
  return delay == other.delay && same_list(beats, other.beats);
}

}  // namespace sequence

looping::LoopSpec looping::LoopSpec::sequence(const sequence::Sequence& seq) {
  return LoopSpec{LoopKind{seq}, seq.beats->back().time, seq.delay};
}

}  // namespace dovu_diradi

namespace dovu_diradi::cycle {

float Cycle::sample(double time) const {
  double p = time / static_cast<double>(period) - static_cast<double>(offset);
  p = p - std::trunc(p);
  if (p < 0) p += 1;
  if (!stops || stops->empty()) return 1.0f;
  const auto& s = *stops;
  const float pf = static_cast<float>(p);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].phase >= pf) {
      if (i == 0) return s[0].value;
      const CycleStop& a = s[i - 1];
      const CycleStop& b = s[i];
      const float u = (pf - a.phase) / std::fmax(b.phase - a.phase, 0.000001f);
      return a.value + (b.value - a.value) * u;
    }
  }
  return s.back().value;
}

}  // namespace dovu_diradi::cycle
