#include <dovu_diradi/layer.hpp>
#include <dovu_diradi/math.hpp>
#include <dovu_diradi/spring.hpp>

#include <base/overloaded.hpp>

#include <cmath>

namespace dovu_diradi::layer {
namespace {

// The larger of two logarithms, keeping the other when one is NaN.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

}  // namespace

Layer Layer::spring(float duration, float bounce, double t0, float x0, float v0, float ex, float ev) {
  Layer l;
  if (x0 == 0.0f && v0 == 0.0f) return l;
  const spring::Spring s{duration, bounce};
  const spring::Coefficients k = s.coefficients(x0, v0);
  l.kind = k.kind;
  l.c = k.c;
  l.start = t0;
  l.end = t0 + spring::settle_time(k, ex, ev);
  return l;
}

Layer Layer::start_curve(const curve::Curve& curve, double t0, float x0, float v0, float ex, float ev) {
  return std::visit(
      base::Overloaded{
          [&](const spring::Spring& s) { return spring(s.duration, s.bounce, t0, x0, v0, ex, ev); },
          [&](const curve::Eased& e) {
            Layer l;
            const float h = e.duration;
            if (h > 0.0f && (x0 != 0.0f || v0 != 0.0f)) {
              l.kind = EASED;
              l.start = t0;
              l.end = t0 + static_cast<double>(h);
              l.c = {x0, h, 1.0f / h, v0, 0, 0};
              l.easing = e.easing;
            }
            return l;
          },
          [&](const curve::Decay& d) {
            Layer l;
            if (v0 == 0.0f) return l;
            const float k = std::isnan(d.rate) ? 0.001f : std::fmax(d.rate, 0.001f);
            const float o = -v0 / k;
            const double span =
                larger(std::log(static_cast<double>(std::fabs(o) / ex)), std::log(static_cast<double>(std::fabs(v0) / ev))) /
                static_cast<double>(k);
            l.kind = DECAY;
            l.start = t0;
            l.end = t0 + std::fmin(std::fmax(span, 0.0), 120.0);
            l.c = {o, k, 0, 0, 0, 0};
            return l;
          },
          [&](const curve::Instant&) { return Layer{}; },
          [&](const curve::Cubic& cu) {
            Layer l;
            const float h = cu.duration;
            if (!(h > 0.0f)) return l;
            const float ve = cu.end_velocity;
            l.kind = CUBIC;
            l.start = t0;
            l.end = t0 + static_cast<double>(h);
            const float a2 = (-3.0f * x0 - (ve + 2.0f * v0) * h) / (h * h);
            const float a3 = (2.0f * x0 + h * (v0 + ve)) / (h * h * h);
            l.c = {x0, v0, a2, a3, h, 0};
            return l;
          },
      },
      curve.v);
}

std::pair<float, float> Layer::sample(double t) const {
  if (kind == NONE) return {0.0f, 0.0f};
  if (kind <= DECAY && t >= end) return {0.0f, 0.0f};
  const double elapsed = t - start;
  const float tau = static_cast<float>(elapsed > 0.0 ? elapsed : 0.0);  // NaN counts as 0
  switch (kind) {
    case UNDER:
    case CRITICAL:
    case OVER: {
      spring::Coefficients k{kind, c};
      return spring::sample_coefficients(k, tau);
    }
    case DECAY: {
      const float e = math::exp(-c[1] * tau);
      return {c[0] * e, -c[1] * c[0] * e};
    }
    case EASED: {
      const float x0 = c[0], h = c[1], v0 = c[3];
      const float tp = tau < h ? tau : h;
      const float p = std::fmin(tp / h, 1.0f);
      const auto [e, s] = easing.eval_with_slope(p);
      const float q = 1.0f - p;
      return {x0 * (1.0f - e) + v0 * tp * q * q, v0 * q * (1.0f - 3.0f * p) - x0 * s / h};
    }
    default: {
      const float x0 = c[0], v0 = c[1], a2 = c[2], a3 = c[3], h = c[4];
      const float tp = tau < h ? tau : h;
      return {x0 + tp * (v0 + tp * (a2 + a3 * tp)), v0 + tp * (2.0f * a2 + 3.0f * a3 * tp)};
    }
  }
}

}  // namespace dovu_diradi::layer
