// The tour's pages from their element trees and, for sizes, laid out in a runtime.
#include <velloran_agent/onboarding/arrange/view.hpp>
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/onboarding/prompt.hpp>
#include <velloran_agent/onboarding/scenes.hpp>
#include <velloran_agent/onboarding/view.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <dovu_diradi/transition.hpp>
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

namespace tour_view_test {

namespace ob = ::velloran_agent::onboarding;
using ::velloran_agent::Ui;
using veda::el::El;
using Step = ob::flow::Step;

const El* find(const El& el, std::string_view key) {
  if (el.key_text == key) return &el;
  for (const El& c : el.children) {
    if (const El* f = find(c, key)) return f;
  }
  return nullptr;
}

std::string texts(const El& el) {
  std::string out = el.text ? el.text->text : std::string();
  for (const El& c : el.children) out += texts(c);
  return out;
}

// The built-in chords off: only a layout binding is left.
constexpr std::string_view OWN_SHORTCUTS_ONLY =
    "version = 1\n[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+9\" = \"layout\"\n";

Ui scene(std::string_view name) {
  Ui ui = velloran_agent::playground::blank_fixture();
  for (const auto& s : ob::SCENES) {
    if (s.name == name) s.setup(ui);
  }
  return ui;
}

El overlay(const Ui& ui, bool dark = true, bool reduced = false) {
  auto el = ob::view::overlay(ui, veda_theme_sablecot::kit(dark), reduced, 0.5f);
  EXPECT_TRUE(el.has_value());
  return el ? std::move(*el) : El();
}

TEST(TourView, NoTourNoOverlay) {
  const Ui ui = velloran_agent::playground::blank_fixture();
  EXPECT_FALSE(ob::view::overlay(ui, veda_theme_sablecot::kit(false), false, 1).has_value());
}

TEST(TourView, FooterPerStep) {
  struct Case {
    const char* scene;
    bool tiling;
    const char* back;  // the start button's key, or none
    const char* continue_label;
    bool skip;
  };
  const Case cases[] = {
      {"onboarding-welcome", false, nullptr, "Get started", false},
      {"onboarding-permission", false, "tour-back", "Continue", false},
      {"onboarding-arrange", false, "tour-back", "Arrange & start", true},
      {"onboarding-arrange", true, "tour-back", "Arrange", true},
      {"onboarding-arrange-empty", false, "tour-back", "Start tiling", true},
      {"onboarding-try-it", false, "tour-undo", "Done", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.tiling ? " tiling" : ""));
    Ui ui = scene(c.scene);
    ui.tour->flow.tiling = c.tiling;
    const El tree = overlay(ui);
    const El* button = find(tree, "tour-continue");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(texts(*button), c.continue_label);
    EXPECT_EQ(find(tree, "tour-back") != nullptr, c.back && std::string_view(c.back) == "tour-back");
    EXPECT_EQ(find(tree, "tour-undo") != nullptr, c.back && std::string_view(c.back) == "tour-undo");
    EXPECT_EQ(find(tree, "tour-skip") != nullptr, c.skip);
    if (c.skip) {
      EXPECT_EQ(find(tree, "tour-skip")->cold->help, "Leave every window where it is");
    }
    const bool arrow = std::string_view(c.scene) == "onboarding-welcome" || std::string_view(c.scene) == "onboarding-permission";
    EXPECT_EQ(find(*button, "arrow") != nullptr, arrow);
  }
}

TEST(TourView, ContinueWaitsForThePermission) {
  const Ui waiting = scene("onboarding-permission-waiting");
  EXPECT_EQ(find(overlay(waiting, true), "tour-continue")->visual.opacity, 0.3f);
  EXPECT_EQ(find(overlay(waiting, false), "tour-continue")->visual.opacity, 1.0f);
  EXPECT_NE(texts(*find(overlay(waiting), "setup-accessibility")).find("Velloran"), std::string::npos);
  const Ui ready = scene("onboarding-permission-ready");
  EXPECT_EQ(find(overlay(ready, true), "tour-continue")->visual.opacity, 1.0f);
  EXPECT_NE(texts(*find(overlay(ready), "setup-accessibility")).find("Moves windows and listens for Option shortcuts."),
            std::string::npos);
  EXPECT_EQ(find(overlay(ready), "conflict-card"), nullptr);
  const El conflicts = overlay(scene("onboarding-permission-conflict"));
  EXPECT_EQ(texts(*find(conflicts, "conflict-stage-manager")), "Stage Manager is onTurn off");
  EXPECT_EQ(texts(*find(conflicts, "conflict-wm-aerospace")), "AeroSpace is runningQuit");
}

TEST(TourView, PagesSlideByDirectionAndZoomFirst) {
  Ui ui = scene("onboarding-welcome");
  const auto page = [&](std::string_view key) { return *find(overlay(ui), key)->cold->transition; };
  const auto first = page("step-welcome");
  EXPECT_EQ(first.enter.scale, 0.96f);
  EXPECT_EQ(first.enter.blur, 1.5f);
  EXPECT_EQ(first.exit_spring.duration, 0.24f);
  (void)ob::run(ui, ob::flow::Event::of(ob::flow::Event::Kind::Continue));
  const auto forward = page("step-setup");
  EXPECT_EQ(forward.enter.shift[0], 24);
  EXPECT_EQ(forward.exit.shift[0], -24);
  EXPECT_EQ(forward.enter.opacity, 0);
  (void)ob::run(ui, ob::flow::Event::of(ob::flow::Event::Kind::Back));
  const auto back = page("step-welcome");
  EXPECT_EQ(back.enter.shift[0], -24);
  EXPECT_EQ(back.exit.shift[0], 24);
}

TEST(TourView, ArrangeCardsTilesAndStrip) {
  Ui ui = scene("onboarding-arrange");
  ui.tour->board = ob::arrange::Board();
  El tree = overlay(ui);
  EXPECT_EQ(find(tree, "card-1")->visual.opacity, 0.55f);
  EXPECT_EQ(find(tree, "floating"), nullptr);  // no inventory yet: no strip

  const El drag = overlay(scene("onboarding-arrange-drag"));
  const El* target = find(drag, "card-3");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->visual.box().border_width, 1.5f);
  EXPECT_EQ(target->visual.box().border_color, veda_theme_sablecot::kit(true).palette.text_accent);
  EXPECT_EQ(find(drag, "tile-2-0")->visual.opacity, 0.3f);
  EXPECT_NE(find(drag, "ghost"), nullptr);
  // The laptop plan floats the calculator and Stickies; the strip lists them.
  EXPECT_EQ(texts(*find(drag, "floating")), "Floating:Calculator·Stickies");

  const El empty = overlay(scene("onboarding-arrange-empty"));
  EXPECT_EQ(texts(*find(empty, "floating")), "Nothing to arrange yet. New windows tile on the workspace you're on.");
  // The default shortcuts switch with Option and the digit.
  EXPECT_EQ(texts(*find(empty, "head-2")), "2·⌥2");

  using ob::arrange::icon_size;
  EXPECT_EQ(icon_size({0, 0, 10, 40}), 12);
  EXPECT_EQ(icon_size({0, 0, 100, 90}), 32);
  EXPECT_EQ(icon_size({0, 0, 30, 100}), 22);
}

TEST(TourView, PromptCard) {
  Ui ui = scene("onboarding-try-it");
  El tree = overlay(ui);
  const El* card = find(tree, "prompt");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->cold->label->view(), "Switch to workspace 2, ⌥ 2, step 1 of 7");
  EXPECT_EQ(find(*card, "mark0")->visual.background, veda_theme_sablecot::kit(true).palette.border_strong);
  EXPECT_EQ(find(*card, "mark1")->visual.background, veda_theme_sablecot::kit(true).palette.border_base);
  EXPECT_EQ(find(*card, "done"), nullptr);
  EXPECT_NE(find(*card, "room"), nullptr);

  const Ui complete = scene("onboarding-try-it-complete");
  const El done = overlay(complete);
  EXPECT_EQ(find(done, "prompt")->cold->label->view(), "You’re ready");
  EXPECT_EQ(find(done, "tick"), nullptr);
  EXPECT_TRUE(find(done, "ripple")->cold->looping);
  EXPECT_FALSE(find(overlay(complete, true, true), "ripple")->cold->looping);
  EXPECT_NE(find(overlay(complete, true, true), "disc"), nullptr);

  // A missing chord: "Not set" and an empty key part.
  ui.doc = velloran_agent::rules::Doc::parse(OWN_SHORTCUTS_ONLY);
  EXPECT_EQ(find(overlay(ui), "prompt")->cold->label->view(), "Switch to workspace 2, , step 1 of 7");
}

TEST(TourView, TryOptionsAndTheRuleWriteFailure) {
  using velloran::shortcuts::Modifiers;
  EXPECT_EQ(ob::try_it::modifier_segment(Modifiers{.alt = true}), 0u);
  EXPECT_EQ(ob::try_it::modifier_segment(Modifiers{.ctrl = true, .alt = true}), 1u);
  EXPECT_EQ(ob::try_it::modifier_segment(Modifiers{.cmd = true, .ctrl = true, .alt = true}), 2u);
  EXPECT_EQ(ob::try_it::modifier_segment(Modifiers{.cmd = true, .ctrl = true}), std::nullopt);

  Ui ui = scene("onboarding-try-it-modifier");
  EXPECT_EQ(ui.doc.shortcuts().modifier, (Modifiers{.ctrl = true, .alt = true}));
  El tree = overlay(ui);
  EXPECT_NE(find(tree, "picker"), nullptr);
  EXPECT_EQ(find(tree, "rule-error"), nullptr);
  ui.tour->rule_error = "config.toml has an error to fix first: bad";
  tree = overlay(ui);
  const El* note = find(tree, "rule-error");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text->color, veda_theme_sablecot::kit(true).palette.warning.fg);
  ui.doc = velloran_agent::rules::Doc::parse(OWN_SHORTCUTS_ONLY);
  EXPECT_EQ(find(overlay(ui), "modifier"), nullptr);
}

TEST(TourView, ScenesBuildAlikeTwice) {
  for (const auto& s : ob::SCENES) {
    SCOPED_TRACE(std::string(s.name));
    const Ui a = scene(s.name);
    const Ui b = scene(s.name);
    ASSERT_TRUE(a.tour && b.tour);
    EXPECT_EQ(a.tour->flow, b.tour->flow);
    EXPECT_EQ(a.tour->board.plan, b.tour->board.plan);
    EXPECT_EQ(a.tour->board.drag, b.tour->board.drag);
    EXPECT_EQ(a.tour->play, b.tour->play);
    EXPECT_EQ(a.tour->conflicts, b.tour->conflicts);
    EXPECT_EQ(a.tour->synced_step, a.tour->flow.step);
    EXPECT_TRUE(overlay(a).key_text == "tour");
  }
  const Ui waiting = scene("onboarding-permission-waiting");
  EXPECT_TRUE(waiting.tour->flow.asked);
  EXPECT_FALSE(waiting.tour->flow.trusted);
  const Ui ready = scene("onboarding-permission-ready");
  EXPECT_EQ(ready.tour->flow.step, Step::Setup);
  EXPECT_TRUE(ready.tour->flow.trusted);
  const Ui try_it = scene("onboarding-try-it");
  EXPECT_TRUE(try_it.tour->arranged);
  EXPECT_TRUE(try_it.tour->flow.tiling);
  const Ui complete = scene("onboarding-try-it-complete");
  EXPECT_EQ(complete.tour->play.demo.stage, 7u);
  EXPECT_FALSE(complete.tour->play.last || complete.tour->play.flash);
  EXPECT_EQ(scene("onboarding-try-it-cycled").tour->play.demo.stage, 6u);
}

// Sizes come from a laid-out window: the settings view with the tour over it.
veda::runtime::driver::RuntimeHooks<Ui> hooks() {
  veda::runtime::driver::RuntimeHooks<Ui> h;
  h.view = [](Ui& ui, veda::runtime::cx::CxCore& cx) { return velloran_agent::view::view(ui, cx); };
  return h;
}

TEST(TourView, LaidOutWidthsDotsAndGhost) {
  veda::testkit::Harness<Ui> kit(scene("onboarding-welcome"), hooks(), 920, 660, 2);
  kit.instant_motion();
  ASSERT_LT(kit.step_until_idle(600), 600u);
  EXPECT_EQ(kit.rect("tour-footer").value()[2], 520);
  EXPECT_EQ(kit.rect("dot0").value()[2], 16);
  EXPECT_EQ(kit.rect("dot1").value()[2], 6);
  EXPECT_EQ(kit.rect("tour").value()[2], 920);

  veda::testkit::Harness<Ui> drag(scene("onboarding-arrange-drag"), hooks(), 920, 660, 2);
  drag.instant_motion();
  ASSERT_LT(drag.step_until_idle(600), 600u);
  EXPECT_EQ(drag.rect("tour-footer").value()[2], 640);
  const auto board = drag.rect("board").value();
  const auto ghost = drag.rect("ghost").value();
  const ob::arrange::TileDrag& d = *drag.app().tour->board.drag;
  EXPECT_NEAR(ghost[0] + ghost[2] / 2, board[0] + d.tile[0] + d.grab[0] + d.offset[0], 0.01);
  EXPECT_NEAR(ghost[1] + ghost[3] / 2, board[1] + d.tile[1] + d.grab[1] + d.offset[1], 0.01);
}

// Every page's content spans its page, so what the content centres stands in the middle of
// the 920-point window: the welcome mark at x 460, the practice desktop at 228 to 692.
TEST(TourView, PagesAreCentredInTheWindow) {
  struct Case {
    const char* scene;
    const char* key;
    float centre;
    float width;  // 0: not checked
  };
  const Case cases[] = {
      {"onboarding-welcome", "halo", 460, 0},
      {"onboarding-welcome", "title-block", 460, 0},
      {"onboarding-permission", "title-block", 460, 0},
      {"onboarding-permission", "setup-card", 460, 520},
      {"onboarding-try-it", "demo-stage", 460, 464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + c.key);
    veda::testkit::Harness<Ui> kit(scene(c.scene), hooks(), 920, 660, 2);
    kit.instant_motion();
    ASSERT_LT(kit.step_until_idle(600), 600u);
    const auto r = kit.rect(c.key);
    ASSERT_TRUE(r);
    EXPECT_NEAR((*r)[0] + (*r)[2] / 2, c.centre, 0.01);
    if (c.width > 0) {
      EXPECT_NEAR((*r)[2], c.width, 0.01);
    }
  }
}

}  // namespace tour_view_test
