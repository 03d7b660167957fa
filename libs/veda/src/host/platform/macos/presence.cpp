#include <veda/host/platform/macos/presence.hpp>

namespace veda::platform::macos::presence {

namespace {

bool fading(Fade fade) { return fade.count() != 0; }

std::optional<Fade> fade_or_none(Fade fade) { return fading(fade) ? std::optional<Fade>(fade) : std::nullopt; }

// The presumed value a phase carries on (a fade-out's is the one it returns to).
bool presumed_of(const Phase& phase) {
  if (const auto* h = std::get_if<Hidden>(&phase)) return h->presumed;
  if (const auto* s = std::get_if<Shown>(&phase)) return s->presumed;
  if (const auto* f = std::get_if<FadingIn>(&phase)) return f->presumed;
  return std::get<FadingOut>(phase).then;
}

Effects show(Presence& p, Fade fade) {
  const std::uint32_t serial = ++p.serial;
  const bool presumed = presumed_of(p.phase);
  const bool fades = fading(fade);
  if (fades) p.phase = FadingIn{presumed, serial};
  else p.phase = Shown{presumed};
  Effects out;
  out.push(SetSharing{p.capture_excluded});
  out.push(JoinActiveSpace{});
  out.push(OrderFront{fades});
  out.push(Presume{fades ? true : presumed});
  out.push(FadeTo{fade_or_none(fade), serial, 1.0});
  return out;
}

Effects hide(Presence& p, Fade fade) {
  const std::uint32_t serial = ++p.serial;
  bool was_shown = false, presumed = false;
  if (const auto* h = std::get_if<Hidden>(&p.phase)) presumed = h->presumed;
  else if (const auto* s = std::get_if<Shown>(&p.phase)) was_shown = true, presumed = s->presumed;
  else if (const auto* f = std::get_if<FadingIn>(&p.phase)) was_shown = true, presumed = f->presumed;
  else {
    const auto& o = std::get<FadingOut>(p.phase);
    was_shown = o.was_shown;
    presumed = o.then;
  }
  const bool fades = fading(fade);
  if (fades) p.phase = FadingOut{was_shown, presumed, serial};
  else p.phase = Hidden{presumed};
  Effects out;
  out.push(Presume{presumed});
  out.push(IgnoreMouse{});
  out.push(Presume{fades ? true : presumed});
  out.push(FadeTo{fade_or_none(fade), serial, 0.0});
  if (!fades) out.push(OrderOut{});
  out.push(ResignKey{});
  out.push(SetSharing{p.capture_excluded && fades && was_shown});
  return out;
}

Effects begin_prewarm(Presence& p) {
  if (auto* h = std::get_if<Hidden>(&p.phase)) h->presumed = true;
  else if (auto* s = std::get_if<Shown>(&p.phase)) s->presumed = true;
  else if (auto* f = std::get_if<FadingIn>(&p.phase)) f->presumed = true;
  else std::get<FadingOut>(p.phase).then = true;
  Effects out;
  out.push(SetAlpha{0.0});
  out.push(IgnoreMouse{});
  out.push(OrderFront{false});
  out.push(Presume{true});
  return out;
}

Effects end_prewarm(Presence& p) {
  Effects out;
  if (auto* h = std::get_if<Hidden>(&p.phase)) {
    h->presumed = false;
    out.push(Presume{false});
    out.push(OrderOut{});
  } else if (auto* s = std::get_if<Shown>(&p.phase)) {
    s->presumed = false;
    out.push(Presume{false});
  } else if (auto* f = std::get_if<FadingIn>(&p.phase)) {
    // Still presumed until the fade-in ends.
    f->presumed = false;
    out.push(Presume{true});
  } else {
    auto& o = std::get<FadingOut>(p.phase);
    o.then = false;
    out.push(Presume{true});
    if (!o.was_shown) out.push(OrderOut{});
  }
  return out;
}

Effects fade_done(Presence& p, std::uint32_t generation) {
  Effects out;
  if (const auto* f = std::get_if<FadingIn>(&p.phase); f && f->generation == generation) {
    const bool presumed = f->presumed;
    p.phase = Shown{presumed};
    out.push(Presume{presumed});
  } else if (const auto* o = std::get_if<FadingOut>(&p.phase); o && o->generation == generation) {
    const bool then = o->then;
    p.phase = Hidden{then};
    out.push(Presume{then});
    out.push(OrderOut{});
    out.push(SetSharing{false});
  }
  return out;
}

}  // namespace

bool Presence::visible() const {
  if (shown_or_fading_in()) return true;
  if (const auto* o = std::get_if<FadingOut>(&phase)) return o->was_shown;
  return false;
}

Effects Presence::step(Presence& p, const Event& event) {
  if (const auto* e = std::get_if<Show>(&event)) return show(p, e->fade);
  if (const auto* e = std::get_if<Hide>(&event)) return hide(p, e->fade);
  if (std::holds_alternative<BeginPrewarm>(event)) return begin_prewarm(p);
  if (std::holds_alternative<EndPrewarm>(event)) return end_prewarm(p);
  if (const auto* e = std::get_if<FadeDone>(&event)) return fade_done(p, e->generation);
  const bool excluded = std::get<SetCaptureExclusion>(event).excluded;
  p.capture_excluded = excluded;
  Effects out;
  out.push(SetSharing{excluded && p.visible()});
  return out;
}

}  // namespace veda::platform::macos::presence
