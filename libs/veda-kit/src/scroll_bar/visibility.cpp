#include <veda_kit/scroll_bar/visibility.hpp>

namespace veda_kit::scroll_bar::visibility {

namespace {

bool holds_mode(Mode m) { return m == Mode::Overlay || m == Mode::Fixed; }

void start_fade(State& s, Effects& out, double now, double linger) {
  out.push(FadeOut{linger});
  s.fade = Fade::Fading;
  s.until = now + linger + FADE_MARGIN;
}

Effects follow(State& s, const Follow& e) {
  Effects out;
  const bool held = s.held(e.now);
  const bool visible = s.visible(e.now);
  const Mode old = s.mode;
  // 1. The report and the hold.
  std::optional<double> hold;
  if (!e.needed || e.moved || e.committed || e.resized) {
    out.push(Report{false, held});
    if (!e.needed) {
      if (old != Mode::Unneeded) out.push(SetNow{1.0f});
      s.mode = Mode::Unneeded;
      s.hold.reset();
      return out;
    }
  } else if ((e.range_changed || held) && holds_mode(old)) {
    if (old == Mode::Fixed || visible) {
      out.push(Report{true, false});
      hold = s.hold;
      if (e.range_changed) hold = e.now + HOLD;
    } else {
      out.push(Report{false, held});
    }
  } else {
    out.push(Report{false, false});
  }
  // 2. Mode and fade.
  if (!e.overlay) {
    if (old == Mode::Overlay && !e.committed)
      out.push(Set{1.0f});
    else if (old != Mode::Fixed)
      out.push(SetNow{1.0f});
    s.mode = Mode::Fixed;
    s.hold = hold;
    return out;
  }
  const bool scrolling = e.moved && !e.committed;
  if (e.pressed || e.demand) {
    if (scrolling) {
      s.fade = Fade::ShownUntil;
      s.until = e.now + e.linger;
    } else if (old != Mode::Overlay) {
      s.fade = Fade::Shown;
    } else if (s.fade == Fade::ShownUntil && e.now < s.until) {
    } else if (s.fade == Fade::Fading) {
      const double w = s.until - FADE_MARGIN;
      if (e.now < w) {
        s.fade = Fade::ShownUntil;
        s.until = w;
      } else {
        s.fade = Fade::Shown;
      }
    } else {
      s.fade = Fade::Shown;
    }
    out.push(Set{1.0f});
  } else if (old == Mode::Fixed) {
    if (scrolling) {
      start_fade(s, out, e.now, e.linger);
    } else {
      s.fade = Fade::Hidden;
      if (e.committed)
        out.push(SetNow{0.0f});
      else
        out.push(Set{0.0f});
    }
  } else if (old == Mode::Fresh || old == Mode::Unneeded) {
    if (scrolling) {
      start_fade(s, out, e.now, e.linger);
    } else {
      s.fade = Fade::Hidden;
      out.push(SetNow{0.0f});
    }
  } else if ((e.moved || (e.changed && e.committed)) && (!e.committed || visible)) {
    start_fade(s, out, e.now, e.linger);
  }
  s.mode = Mode::Overlay;
  s.hold = hold;
  return out;
}

Effects reveal(State& s) {
  Effects out;
  if (s.mode != Mode::Overlay) return out;
  if (s.fade == Fade::Hidden) {
    s.fade = Fade::Shown;
  } else if (s.fade == Fade::Fading) {
    s.fade = Fade::ShownUntil;
    s.until -= FADE_MARGIN;
  }
  out.push(Set{1.0f});
  return out;
}

Effects release(State& s, const Release& e) {
  Effects out;
  if (s.mode != Mode::Overlay || e.pressed || e.demand) return out;
  if (!e.area_reveal) {
    start_fade(s, out, e.now, e.linger);
  } else if (s.fade == Fade::ShownUntil && e.now < s.until) {
    out.push(FadeOut{s.until - e.now});
    s.fade = Fade::Fading;
    s.until += FADE_MARGIN;
  } else {
    out.push(Set{0.0f});
    s.fade = Fade::Hidden;
  }
  return out;
}

}  // namespace

bool State::held(double now) const { return holds_mode(mode) && hold && now < *hold; }

bool State::visible(double now) const {
  return fade == Fade::Shown || fade == Fade::ShownUntil || (fade == Fade::Fading && now < until);
}

Effects step(State& state, const Event& event) {
  if (const auto* f = std::get_if<Follow>(&event)) return follow(state, *f);
  if (std::holds_alternative<Reveal>(event)) return reveal(state);
  return release(state, std::get<Release>(event));
}

}  // namespace veda_kit::scroll_bar::visibility
