#include <veda/runtime/input/help_step.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::input::help {
namespace {

constexpr double LONGEST_WAIT = 86'400.0;

const HelpTarget* hs_target(const HelpState& s) {
  if (const auto* p = std::get_if<HelpState::Pending>(&s.v)) return &p->target;
  if (const auto* p = std::get_if<HelpState::Shown>(&s.v)) return &p->target;
  if (const auto* p = std::get_if<HelpState::Suppressed>(&s.v)) return &p->target;
  return nullptr;
}

// Pending with a wake at its deadline, unless the delay never ends.
void hs_pend(HelpState& s, HelpTarget t, double now, double delay, Effects& out) {
  s.v = HelpState::Pending{std::move(t), now};
  if (const auto wait = wait_of(delay)) out.push(Wake{now + *wait});
}

}  // namespace

std::optional<double> wait_of(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  return std::clamp(seconds, 0.0, LONGEST_WAIT);
}

Effects leave(HelpState& s, const std::optional<HelpTarget>& next, double now, double delay, double grace) {
  Effects out;
  const auto grace_wait = wait_of(grace);
  if (std::holds_alternative<HelpState::Shown>(s.v)) {
    out.push(Hide{});
    if (grace_wait && *grace_wait > 0) {
      if (next) s.v = HelpState::Shown{*next, now};
      else s.v = HelpState::Warm{now + *grace_wait};
    } else if (next) {
      hs_pend(s, *next, now, delay, out);
    } else {
      s.v = HelpState::Idle{};
    }
    return out;
  }
  if (const auto* warm = std::get_if<HelpState::Warm>(&s.v); warm && !(now > warm->until)) {
    if (next) s.v = HelpState::Shown{*next, now};
    return out;
  }
  if (next) hs_pend(s, *next, now, delay, out);
  else s.v = HelpState::Idle{};
  return out;
}

Effects suppress(HelpState& s) {
  Effects out;
  if (auto* p = std::get_if<HelpState::Pending>(&s.v)) {
    s.v = HelpState::Suppressed{std::move(p->target)};
  } else if (auto* shown = std::get_if<HelpState::Shown>(&s.v)) {
    s.v = HelpState::Suppressed{std::move(shown->target)};
    out.push(Hide{});
  }
  return out;
}

Effects step(HelpState& s, const Event& event, double delay, double grace, double now) {
  Effects out;
  const HelpTarget* current = hs_target(s);
  if (std::holds_alternative<Interrupt>(event)) {
    out = suppress(s);
  } else if (std::holds_alternative<Away>(event)) {
    if (!std::holds_alternative<HelpState::Suppressed>(s.v)) out = leave(s, std::nullopt, now, delay, grace);
  } else if (std::holds_alternative<Nothing>(event)) {
    out = leave(s, std::nullopt, now, delay, grace);
  } else if (const auto* over = std::get_if<Over>(&event)) {
    if (!(current && *current == over->target)) out = leave(s, over->target, now, delay, grace);
  } else if (const auto* covered = std::get_if<Covered>(&event)) {
    out = current && *current == covered->target ? suppress(s) : leave(s, std::nullopt, now, delay, grace);
  } else {
    const auto& tip = std::get<FocusTip>(event).target;
    const auto* shown = std::get_if<HelpState::Shown>(&s.v);
    if (!(shown && shown->target == tip)) {
      if (shown) out.push(Hide{});
      s.v = HelpState::Shown{tip, now};
    }
  }
  // Time rules. A delay that never ends keeps the tip pending.
  if (const auto* warm = std::get_if<HelpState::Warm>(&s.v); warm && now > warm->until) s.v = HelpState::Idle{};
  if (const auto* p = std::get_if<HelpState::Pending>(&s.v))
    if (const auto wait = wait_of(delay); wait && !(p->since + *wait > now + 0.000001))
      s.v = HelpState::Shown{p->target, now};
  return out;
}

std::vector<std::array<float, 4>> subtract(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  if (!(a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3])) return {a};
  const float top = std::max(b[1], a[1]), bottom = std::min(b[3], a[3]);
  const std::array<std::array<float, 4>, 4> parts{{
      {a[0], a[1], a[2], top},
      {a[0], bottom, a[2], a[3]},
      {a[0], top, std::max(b[0], a[0]), bottom},
      {std::min(b[2], a[2]), top, a[2], bottom},
  }};
  std::vector<std::array<float, 4>> out;
  for (const auto& p : parts)
    if (p[2] > p[0] && p[3] > p[1]) out.push_back(p);
  return out;
}

}  // namespace veda::runtime::input::help

namespace veda::runtime::input::help {

TipPlace place_tip(const std::array<float, 4>& anchor, std::array<float, 2> size, std::uint8_t placement,
                   std::array<float, 2> window, float scale, const TipGaps& gaps) {
  const auto [w, h] = size;
  const auto [ww, wh] = window;
  const float m = gaps.margin;
  const float cx = (anchor[0] + anchor[2]) / 2, cy = (anchor[1] + anchor[3]) / 2;
  float x = cx - w / 2, y = 0;
  // Below, flipping above when the window bottom cuts it and there is room above.
  const auto below = [&] {
    const float under = anchor[3] + gaps.below;
    const float over = anchor[1] - gaps.below - h;
    return under + h > wh - m && over >= m ? over : under;
  };
  switch (placement) {
    case 0: {
      const float over = anchor[1] - gaps.above - h;
      y = over < m ? below() : over;
      break;
    }
    case 2:
    case 3: {
      y = cy - h / 2;
      const float left = anchor[0] - gaps.sides - w, right = anchor[2] + gaps.sides;
      const bool left_fits = left >= m, right_fits = right + w <= ww - m;
      bool on_left = placement == 2;
      if (on_left && !left_fits && right_fits) on_left = false;
      if (!on_left && placement == 3 && left_fits && !right_fits) on_left = true;
      x = on_left ? left : right;
      break;
    }
    default: y = below(); break;
  }
  x = std::clamp(x, m, std::max(ww - w - m, m));
  y = std::clamp(y, m, std::max(wh - h - m, m));
  const float s = scale > 0 ? scale : 1;
  const auto snap = [s](float v) { return std::round(v * s) / s; };
  TipPlace out;
  out.rect = {snap(x), snap(y), snap(w), snap(h)};
  const auto& r = out.rect;
  // It grows from the edge that faces the anchor.
  if (r[0] >= anchor[2])
    out.origin = {r[0], std::clamp(cy, r[1], r[1] + r[3])};
  else if (r[0] + r[2] <= anchor[0])
    out.origin = {r[0] + r[2], std::clamp(cy, r[1], r[1] + r[3])};
  else if (r[1] >= anchor[3])
    out.origin = {std::clamp(cx, r[0], r[0] + r[2]), r[1]};
  else
    out.origin = {std::clamp(cx, r[0], r[0] + r[2]), r[1] + r[3]};
  return out;
}

std::vector<TipRowText> tip_rows(std::string_view text) {
  std::vector<TipRowText> rows;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\x1e', start), text.size());
    const std::string_view row = text.substr(start, end - start);
    TipRowText r;
    std::size_t at = 0;
    bool first = true;
    while (true) {
      const std::size_t cut = std::min(row.find('\x1f', at), row.size());
      const std::string piece(row.substr(at, cut - at));
      if (first)
        r.label = piece;
      else
        r.caps.push_back(piece);
      first = false;
      if (cut >= row.size()) break;
      at = cut + 1;
    }
    rows.push_back(std::move(r));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return rows;
}

}  // namespace veda::runtime::input::help
