// The scroll bar's visibility machine: the overlay fade table, modes, holds and reports.
#include <veda_kit/scroll_bar/visibility.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace veda_kit::scroll_bar::visibility;

std::vector<Effect> run(State& s, const Event& e) {
  std::vector<Effect> out;
  auto it = step(s, e).into_iter();
  while (auto x = it.next()) out.push_back(*x);
  return out;
}

// Effects after the report of a Follow.
std::vector<Effect> after_report(std::vector<Effect> v) {
  if (!v.empty() && std::holds_alternative<Report>(v.front())) v.erase(v.begin());
  return v;
}

State overlay_state(Fade fade, double until = 0) { return {Mode::Overlay, std::nullopt, fade, until}; }

TEST(ScrollBarVisibility, OverlayFadeTable) {
  constexpr double NOW = 10, L = LINGER;
  const Follow scroll{.linger = L, .now = NOW, .needed = true, .overlay = true, .moved = true};
  const Follow idle{.linger = L, .now = NOW, .needed = true, .overlay = true};
  Follow scroll_ask = scroll, idle_ask = idle;
  scroll_ask.demand = true;
  idle_ask.pressed = true;
  const Release plain{.now = NOW, .linger = L};
  const Release area{.area_reveal = true, .now = NOW, .linger = L};
  struct Case {
    const char* name;
    State before;
    Event event;
    State after;
    std::vector<Effect> effects;
  };
  const Case cases[] = {
      {"hidden, scroll", overlay_state(Fade::Hidden), scroll, overlay_state(Fade::Fading, NOW + L + 0.35), {FadeOut{L}}},
      {"hidden, scroll and ask", overlay_state(Fade::Hidden), scroll_ask, overlay_state(Fade::ShownUntil, NOW + L), {Set{1}}},
      {"fading, scroll and ask", overlay_state(Fade::Fading, NOW + 0.1), scroll_ask, overlay_state(Fade::ShownUntil, NOW + L),
       {Set{1}}},
      {"hidden, idle", overlay_state(Fade::Hidden), idle, overlay_state(Fade::Hidden), {}},
      {"hidden, idle and ask", overlay_state(Fade::Hidden), idle_ask, overlay_state(Fade::Shown), {Set{1}}},
      {"fading, idle and ask", overlay_state(Fade::Fading, NOW + 1), idle_ask, overlay_state(Fade::ShownUntil, NOW + 1 - 0.35),
       {Set{1}}},
      {"shown, idle", overlay_state(Fade::Shown), idle, overlay_state(Fade::Shown), {}},
      {"hidden, reveal", overlay_state(Fade::Hidden), Reveal{}, overlay_state(Fade::Shown), {Set{1}}},
      {"fading, reveal", overlay_state(Fade::Fading, NOW + 1), Reveal{}, overlay_state(Fade::ShownUntil, NOW + 1 - 0.35),
       {Set{1}}},
      {"shown, release", overlay_state(Fade::Shown), plain, overlay_state(Fade::Fading, NOW + L + 0.35), {FadeOut{L}}},
      {"shown until, release with area reveal", overlay_state(Fade::ShownUntil, NOW + 0.5), area,
       overlay_state(Fade::Fading, NOW + 0.5 + 0.35), {FadeOut{0.5}}},
      {"shown, release with area reveal", overlay_state(Fade::Shown), area, overlay_state(Fade::Hidden), {Set{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s = c.before;
    const auto effects = run(s, c.event);
    EXPECT_EQ(s, c.after);
    EXPECT_EQ(after_report(effects), c.effects);
    if (std::holds_alternative<Follow>(c.event)) {
      ASSERT_FALSE(effects.empty());
      EXPECT_TRUE(std::holds_alternative<Report>(effects.front()));
    }
  }
}

TEST(ScrollBarVisibility, ModesAndHolds) {
  const Follow rest{.now = 1, .needed = true, .overlay = true};
  State fresh;
  EXPECT_EQ(run(fresh, rest), (std::vector<Effect>{Report{}, SetNow{0}}));
  State legacy;
  Follow fixed = rest;
  fixed.overlay = false;
  EXPECT_EQ(run(legacy, fixed), (std::vector<Effect>{Report{}, SetNow{1}}));
  EXPECT_EQ(legacy.mode, Mode::Fixed);
  State switched = overlay_state(Fade::Hidden);
  EXPECT_EQ(run(switched, fixed), (std::vector<Effect>{Report{}, Set{1}}));
  // Content that stops overflowing: one SetNow(1), then nothing.
  Follow gone = rest;
  gone.needed = false;
  State s = overlay_state(Fade::Shown);
  EXPECT_EQ(run(s, gone), (std::vector<Effect>{Report{}, SetNow{1}}));
  EXPECT_EQ(s.mode, Mode::Unneeded);
  EXPECT_EQ(run(s, gone), (std::vector<Effect>{Report{}}));
  // Reveal and an asked-for release change nothing outside their cases.
  for (Mode m : {Mode::Fixed, Mode::Fresh, Mode::Unneeded}) {
    State x{m, std::nullopt, Fade::Hidden, 0};
    EXPECT_TRUE(run(x, Reveal{}).empty());
    EXPECT_EQ(x.fade, Fade::Hidden);
  }
  State pressed = overlay_state(Fade::Shown);
  EXPECT_TRUE(run(pressed, Release{.pressed = true, .now = 1}).empty());
  EXPECT_EQ(pressed, overlay_state(Fade::Shown));
}

TEST(ScrollBarVisibility, RangeChangesHoldTheAnimation) {
  State s = overlay_state(Fade::Shown);
  Follow changed{.now = 1, .needed = true, .overlay = true, .range_changed = true, .changed = true};
  EXPECT_EQ(run(s, changed).front(), (Effect{Report{true, false}}));
  EXPECT_EQ(s.hold, 1.5);
  Follow quiet{.now = 1.2, .needed = true, .overlay = true};
  EXPECT_EQ(run(s, quiet).front(), (Effect{Report{true, false}}));
  EXPECT_EQ(s.hold, 1.5);
  Follow scroll = quiet;
  scroll.moved = true;
  EXPECT_EQ(run(s, scroll).front(), (Effect{Report{false, true}}));
  EXPECT_FALSE(s.hold);
  quiet.now = 2;
  EXPECT_EQ(run(s, quiet).front(), (Effect{Report{false, false}}));
  // Hidden: the thumb jumps while invisible.
  State hidden = overlay_state(Fade::Hidden);
  changed.now = 3;
  EXPECT_EQ(run(hidden, changed).front(), (Effect{Report{false, false}}));
  // Each scroll frame restarts the fade while nothing asks for the bar.
  State fading = overlay_state(Fade::Hidden);
  Follow moving{.now = 5, .needed = true, .overlay = true, .moved = true};
  run(fading, moving);
  moving.now = 5.1;
  EXPECT_EQ(after_report(run(fading, moving)), (std::vector<Effect>{FadeOut{LINGER}}));
  EXPECT_EQ(fading, overlay_state(Fade::Fading, 5.1 + LINGER + 0.35));
}

}  // namespace
