#include <veda/host/overlay/presence.hpp>

namespace veda::overlay::presence {

namespace {

Effects hidden_now(Presence& p, Release policy, base::Instant at, base::Duration hold) {
  p.state = Hidden{};
  Effects out;
  out.push(Effect::Rest);
  out.push(Effect::HidePanel);
  if (policy == Release::AtOnce) out.push(Effect::Release);
  if (policy == Release::Hold) {
    std::get<Hidden>(p.state).release_at = at + hold;
    out.push(Effect::Park);
  }
  return out;
}

}  // namespace

Effects Presence::step(Presence& p, const Event& event, Release policy, base::Duration hold) {
  if (std::holds_alternative<ShownEvent>(event)) {
    if (p.hidden()) p.state = Shown{false};
    return {};
  }
  if (const auto* hide = std::get_if<HideEvent>(&event)) {
    if (p.shown()) return hidden_now(p, policy, hide->at, hold);
    Effects out;
    out.push(Effect::Rest);
    out.push(Effect::HidePanel);
    return out;
  }
  const base::Instant at = std::get<Tick>(event).at;
  auto* h = std::get_if<Hidden>(&p.state);
  if (!h || !h->release_at || *h->release_at > at) return {};
  h->release_at.reset();
  Effects out;
  out.push(Effect::Release);
  return out;
}

}  // namespace veda::overlay::presence
