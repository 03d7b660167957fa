#include <velloran_agent/controls/modal.hpp>
#include <velloran_agent/controls/permission.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/transition.hpp>
#include <veda_kit/controls/actions.hpp>

#include <veda/runtime/paint/keep/cycle.hpp>
#include <veda/testkit/kit.hpp>

#include "support/el_query.hpp"
#include "support/settings_fixture.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

namespace velloran_agent::controls {
namespace {

using namespace agent_test;

Press counting(int& n) {
  return [&n](Ui&, veda::el::Tx&) { ++n; };
}

TEST(PermissionControl, FourStates) {
  Ui ui = playground_ui();
  int presses = 0;
  const Kit& kit = light_kit();
  EXPECT_EQ(permission_view(false, false), PermissionView::Ask);
  EXPECT_EQ(permission_view(false, true), PermissionView::Waiting);
  EXPECT_EQ(permission_view(true, true), PermissionView::JustGranted);
  EXPECT_EQ(permission_view(true, false), PermissionView::Granted);

  const El ask = permission_control(kit, "setup-grant", PermissionView::Ask, false, counting(presses));
  EXPECT_EQ(*ask.key_text, "setup-grant-control");
  EXPECT_EQ(child_keys(ask), (std::vector<std::string>{"setup-grant"}));
  EXPECT_TRUE(press(ask, "setup-grant", ui));

  const El waiting = permission_control(kit, "setup-grant", PermissionView::Waiting, false, counting(presses));
  EXPECT_EQ(child_keys(waiting), (std::vector<std::string>{"mark", "setup-grant"}));
  const El& dot = at(at(waiting, "mark"), "dot");
  ASSERT_TRUE(dot.cold.present() && dot.cold->looping);
  EXPECT_DOUBLE_EQ(dot.cold->looping->period, 2);
  // Keyframed, so that the waiting page redraws only the dot (the loop-frame test below).
  const auto* pulse = std::get_if<dovu_diradi::looping::CycleLoop>(&dot.cold->looping->kind.v);
  ASSERT_NE(pulse, nullptr);
  EXPECT_FLOAT_EQ(pulse->rest, 1.0f);
  struct Case {
    double t;
    float opacity;
  };
  const Case cases[] = {{0, 1}, {0.5, 0.725f}, {1, 0.45f}, {1.5, 0.725f}, {2, 1}, {3, 0.45f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(pulse->cycle.sample(c.t), c.opacity, 1e-3);
  }
  // Eased: slow at the ends of each half.
  EXPECT_GT(pulse->cycle.sample(0.1), 1 - 0.55f * 0.1f);
  EXPECT_LT(pulse->cycle.sample(0.9), 0.45f + 0.55f * 0.1f);
  EXPECT_TRUE(press(waiting, "setup-grant", ui));
  EXPECT_EQ(presses, 2);

  const El just = permission_control(kit, "setup-grant", PermissionView::JustGranted, true, counting(presses));
  EXPECT_EQ(child_keys(just), (std::vector<std::string>{"mark", "setup-grant"}));
  EXPECT_EQ(text_of(at(at(just, "setup-grant"), "suffix")), "ed");
  EXPECT_FALSE(has_press(at(just, "setup-grant")));
  EXPECT_EQ(label(at(just, "setup-grant")), "Allowed");

  const El granted = permission_control(kit, "setup-grant", PermissionView::Granted, true, counting(presses));
  EXPECT_EQ(child_keys(granted), (std::vector<std::string>{"check", "label"}));
  EXPECT_EQ(text_of(at(granted, "label")), "Allowed");
  EXPECT_FALSE(granted.cold.present() && granted.cold->looping);
  EXPECT_EQ(find(granted, "setup-grant"), nullptr);
}

// The waiting page as a window host runs it, on the kit's clock: only the dot moves, so once
// the row is mounted every frame is a loop frame that rewrites the dot's instance, and the
// window is never built again while the permission is awaited.
struct Waiting {
  veda::el::El row;
};

TEST(PermissionControl, TheWaitingDotIsRedrawnWithoutRebuildingTheWindow) {
  veda::runtime::driver::RuntimeHooks<Waiting> hooks;
  hooks.view = [](Waiting& w, veda::runtime::cx::CxCore&) { return El().key("root").child(w.row); };
  veda::testkit::Harness<Waiting> kit(
      Waiting{permission_control(light_kit(), "setup-grant", PermissionView::Waiting, false, {})}, std::move(hooks), 320, 80, 2);
  auto& core = kit.core;
  core.wall = &kit.clock.host;
  core.started = kit.clock.host.now();
  constexpr double DT = 1.0 / 60;
  for (int i = 0; i < 3; ++i) kit.step(DT);
  ASSERT_EQ(core.paint.keep.cycles.cycles.size(), 1u);
  const std::uint64_t builds = core.paint.frame;
  std::string reason;
  int loop_frames = 0;
  // Four seconds: two whole periods of the pulse.
  for (int i = 0; i < 240; ++i) {
    kit.clock.host.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(DT * 1e9))));
    const auto step = core.loop_step(DT);
    if (const auto* why = std::get_if<std::string_view>(&step)) {
      reason = std::string(*why);
      kit.step(DT);
    } else {
      ++loop_frames;
    }
  }
  EXPECT_EQ(loop_frames, 240) << "an ordinary frame ran: " << reason;
  EXPECT_EQ(core.paint.frame, builds);
}

// The pose of a sequence played once, at time t after mount.
dovu_diradi::sequence::Beat pose_at(const dovu_diradi::sequence::Sequence& seq, double t) {
  const auto track = dovu_diradi::looping::LoopTrack::make(dovu_diradi::looping::LoopSpec::sequence(seq), 0);
  return track.pose(false, t).value_or(dovu_diradi::sequence::Beat{});
}

TEST(PermissionControl, GrantBeatsDipAndSpringBack) {
  const auto& curve = grant_beats::curve();
  ASSERT_EQ(curve.size(), 49u);
  EXPECT_EQ(curve.back(), (std::array<float, 2>{1, 1}));
  EXPECT_EQ(curve.front()[0], 0);
  float peak = 0;
  for (const auto& p : curve) peak = std::max(peak, p[1]);
  EXPECT_GT(peak, 1.0f);  // the spring overshoots before settling
  EXPECT_EQ(&grant_beats::curve(), &curve);
  EXPECT_EQ(&grant_beats::beats(), &grant_beats::beats());

  const auto& beats = grant_beats::beats();
  EXPECT_NEAR(pose_at(beats, 0.14).level, 0.94f, 1e-3);
  EXPECT_NEAR(pose_at(beats, 0.59).level, 1.0f, 1e-3);
  EXPECT_NEAR(pose_at(beats, 0.0).level, 1.0f, 1e-3);
  const El row = permission_control(light_kit(), "k", PermissionView::JustGranted, false, {});
  ASSERT_TRUE(row.cold->looping);

  const auto& fade = grant_beats::fade_in();
  EXPECT_NEAR(pose_at(fade, 0.05).value, 0, 1e-6);
  EXPECT_NEAR(pose_at(fade, 0.099).value, 0, 1e-6);
  EXPECT_NEAR(pose_at(fade, 0.15).value, 1, 1e-6);
}

TEST(PermissionControl, PillFadesOutOfTheButtonsSkin) {
  const Kit& kit = light_kit();
  const El contrast = allowed_pill(kit, "k", false);
  EXPECT_EQ(contrast.visual.background.a, 0);
  ASSERT_TRUE(contrast.visual.cold.present());
  EXPECT_TRUE(contrast.visual.cold->two_stop_gradient);
  EXPECT_EQ(contrast.visual.cold->shadows.size(), kit.elevation.button_contrast.size());
  for (const auto& s : contrast.visual.cold->shadows) EXPECT_EQ(s.color.a, 0);
  const El neutral = allowed_pill(kit, "k", true);
  EXPECT_FALSE(neutral.visual.cold.present() && neutral.visual.cold->two_stop_gradient);
  EXPECT_EQ(neutral.visual.cold.present() ? neutral.visual.cold->shadows.size() : 0u,
            kit.elevation.button_neutral.size());
  Color fill = veda_kit::controls::actions::skin(kit, veda_kit::controls::actions::NEUTRAL).fill;
  fill.a = 0;
  EXPECT_EQ(neutral.visual.background, fill);
}

TEST(ModalSheet, ScrimCoversTheWindowAndTheLayerThePanePanel) {
  Ui ui = playground_ui();
  ui.sheet = HudSheet{};
  const Kit& kit = light_kit();
  std::vector<El> body;
  body.push_back(El().key("body"));
  const El panel = modal::modal_panel(kit, "p", "Title", 460, std::move(body), {}, 0.5f);
  EXPECT_EQ(child_keys(panel), (std::vector<std::string>{"title", "body", "footer"}));
  EXPECT_EQ(role(panel), "dialog");
  EXPECT_FLOAT_EQ(style(panel).width.value, 460);
  std::vector<El> overlays;
  overlays.push_back(El().key("before"));
  modal::modal_sheet(kit, "filter", panel, [](Ui& u) { u.close_sheet(); }, overlays);
  EXPECT_EQ(child_keys(El().key("x").child(overlays[0]).child(overlays[1]).child(overlays[2])),
            (std::vector<std::string>{"before", "filter-scrim", "filter-layer"}));
  const auto scrim = style(overlays[1]);
  EXPECT_EQ(scrim.position, flexgrid::Position::Absolute);
  EXPECT_FLOAT_EQ(scrim.inset.left.value, 0);
  const auto layer = style(overlays[2]);
  EXPECT_FLOAT_EQ(layer.inset.left.value, 220);
  EXPECT_FLOAT_EQ(layer.inset.right.value, 8);
  ASSERT_TRUE(overlays[2].cold->transition);
  EXPECT_FLOAT_EQ(overlays[2].cold->transition->enter.scale, 0.96f);
  EXPECT_FLOAT_EQ(overlays[1].cold->transition->enter.opacity, 0);

  const El& held = at(overlays[2], "p");
  ASSERT_TRUE(held.handlers.present() && held.handlers->modal);
  EXPECT_FALSE(has_press(held));
  EXPECT_TRUE(press(overlays[1], ui));
  EXPECT_FALSE(ui.sheet);
}

}  // namespace
}  // namespace velloran_agent::controls
