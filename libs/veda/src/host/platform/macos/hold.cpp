#include <veda/host/platform/macos/hold.hpp>

#include <chrono>

namespace veda::platform::macos::hold {

namespace {

constexpr base::Duration PRESS_SETTLE = std::chrono::milliseconds(100);
constexpr base::Duration RELEASE_SETTLE = std::chrono::seconds(2);

std::deque<Click>* clicks_of(Hold& hold) {
  if (auto* p = std::get_if<Pressed>(&hold)) return &p->clicks;
  if (auto* l = std::get_if<Lifted>(&hold)) return &l->clicks;
  if (auto* d = std::get_if<Down>(&hold)) return &d->clicks;
  return nullptr;
}

Point at_of(const Hold& hold) {
  if (const auto* p = std::get_if<Pressed>(&hold)) return p->at;
  if (const auto* l = std::get_if<Lifted>(&hold)) return l->at;
  if (const auto* d = std::get_if<Down>(&hold)) return d->at;
  return {};
}

bool any_release(const std::deque<Click>& clicks) {
  for (const auto& c : clicks)
    if (!c.down) return true;
  return false;
}

// Where a release that never came is reported: the oldest queued release, or the earlier
// press of a lost one, else the last known point.
Point lost_point(const std::deque<Click>& clicks, Point at) {
  if (!clicks.empty()) {
    const Click& oldest = clicks.front();
    if (!oldest.down) return oldest.at;
    if (oldest.lost == 1 && oldest.from) return *oldest.from;
  }
  return at;
}

Effects button(Hold& hold, const Button& e) {
  Effects out;
  if (auto* idle = std::get_if<Idle>(&hold)) {
    if (!e.hit) return out;
    if (!e.down) {
      idle->ups.push_back(e.at);
      return out;
    }
    std::deque<Click> clicks;
    for (const Point& p : idle->ups) clicks.push_back(Click::up(p));
    clicks.push_back(Click{0, std::nullopt, e.at, true});
    hold = Pressed{std::move(clicks), e.at};
    return out;
  }
  auto& clicks = *clicks_of(hold);
  if (!e.down) {
    clicks.push_back(Click::up(e.at));
    return out;
  }
  const std::uint32_t lost = clicks.empty() || clicks.back().down ? 1 : 0;
  clicks.push_back(Click{lost, at_of(hold), e.at, true});
  hold = Pressed{std::move(clicks), e.at};
  return out;
}

Effects native(Hold& hold, const Native& e) {
  Effects out;
  if (auto* idle = std::get_if<Idle>(&hold)) {
    if (!e.pressed && !idle->ups.empty()) {
      out.push(At{idle->ups.front()});
      idle->ups.pop_front();
    }
    return out;
  }
  auto& clicks = *clicks_of(hold);
  if (clicks.empty() || clicks.front().down != e.pressed) return out;
  const Click oldest = clicks.front();
  clicks.pop_front();
  if (oldest.lost == 1) out.push(ReleaseLost{oldest.from.value_or(oldest.at)});
  out.push(At{oldest.at});
  return out;
}

Effects moved(Hold& hold) {
  Effects out;
  auto* clicks = clicks_of(hold);
  if (!clicks || clicks->empty() || clicks->front().lost != 1) return out;
  clicks->front().lost = 0;
  out.push(ReleaseLost{clicks->front().from.value_or(clicks->front().at)});
  return out;
}

Effects released(Hold& hold) {
  auto* clicks = clicks_of(hold);
  if (!clicks) return {};
  for (const auto& c : *clicks)
    if (c.down) return {};
  Idle idle;
  for (const auto& c : *clicks) idle.ups.push_back(c.at);
  hold = std::move(idle);
  return {};
}

Effects sample(Hold& hold, const Sample& e) {
  Effects out;
  if (auto* p = std::get_if<Pressed>(&hold)) {
    if (e.left_down) p->at = e.at;
    else hold = Lifted{std::move(p->clicks), e.time, p->at};
    return out;
  }
  if (auto* d = std::get_if<Down>(&hold)) {
    if (!e.left_down) hold = Lifted{std::move(d->clicks), e.time, d->at};
    return out;
  }
  if (auto* l = std::get_if<Lifted>(&hold)) {
    if (e.left_down) {
      hold = Down{std::move(l->clicks), l->at};
      return out;
    }
    if (e.time < *settle_deadline(hold)) return out;
    const Point p = lost_point(l->clicks, l->at);
    hold = Idle{};
    out.push(ReleaseLost{p});
  }
  return out;
}

Effects reattached(Hold& hold, const Reattached& e) {
  Effects out;
  if (std::holds_alternative<Idle>(hold)) {
    if (e.last) out.push(ReleaseLost{*e.last});
  } else {
    out.push(ReleaseLost{lost_point(*clicks_of(hold), at_of(hold))});
  }
  hold = Idle{};
  return out;
}

}  // namespace

std::optional<base::Instant> settle_deadline(const Hold& hold) {
  const auto* l = std::get_if<Lifted>(&hold);
  if (!l) return std::nullopt;
  return l->since + (any_release(l->clicks) ? RELEASE_SETTLE : PRESS_SETTLE);
}

Effects step(Hold& hold, const Event& event) {
  if (const auto* e = std::get_if<Button>(&event)) return button(hold, *e);
  if (const auto* e = std::get_if<Native>(&event)) return native(hold, *e);
  if (std::holds_alternative<Moved>(event)) return moved(hold);
  if (std::holds_alternative<Released>(event)) return released(hold);
  if (const auto* e = std::get_if<Sample>(&event)) return sample(hold, *e);
  if (const auto* e = std::get_if<Reattached>(&event)) return reattached(hold, *e);
  hold = Idle{};
  return {};
}

}  // namespace veda::platform::macos::hold
