// The playground's fixtures: the content width of "--size", the sample document, a reset
// that forgets a scene's edits, and how contributed scenes are grouped.
#include <velloran_agent/playground/playground.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fixtures = velloran_agent::playground;
using velloran_agent::Pane;
using velloran_agent::Ui;

TEST(Playground, TheSizeArgumentGivesTheContentWidth) {
  struct Case {
    std::vector<std::string> args;
    float width;
  };
  const Case cases[] = {
      {{"--size", "1000x700"}, 720},  // 740, limited
      {{"--size", "800x600"}, 600},   // raised to 860 first
      {{"--size", "900x600"}, 640},
      {{"--size", "x600"}, 660},      // no number before the x
      {{"--size", "1000"}, 660},      // no x
      {{"--size"}, 660},              // no value
      {{"--size", "nanx600"}, 660},
      {{"--size", "infx600"}, 660},
      {{"--size", "1e39x600"}, 660},  // out of a float's range
      {{"--size", "12abcx600"}, 660},
      {{"--sizes", "1000x700"}, 660},
      {{}, 660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    EXPECT_EQ(fixtures::content_width(c.args), c.width);
  }
}

TEST(Playground, TheSampleReadsAndAResetForgetsTheLastScene) {
  Ui ui = fixtures::blank_fixture(std::vector<std::string>{});
  EXPECT_FALSE(ui.doc.error) << *ui.doc.error;
  EXPECT_TRUE(ui.in_playground);
  EXPECT_TRUE(ui.frame_remembered);
  EXPECT_FALSE(ui.bridge);
  ASSERT_TRUE(ui.snapshot);
  EXPECT_EQ(ui.snapshot->active_workspaces.size(), 2u);
  EXPECT_EQ(ui.doc.rules().size(), 15u);
  EXPECT_EQ(ui.doc.monitor(*velloran::workspace::WorkspaceId::named(U'M')), "main");
  EXPECT_EQ(ui.running_ids.size(), 3u);
  EXPECT_TRUE(ui.app_catalog.find("com.apple.calculator"));
  EXPECT_EQ(ui.connected_displays.size(), 2u);

  const std::string sample = ui.doc.text();
  ui.set_hud(false, std::nullopt);
  ui.select_pane(Pane::Rules);
  ui.content_width = 500;
  EXPECT_NE(ui.doc.text(), sample);
  fixtures::reset_fixture(ui, Pane::Layout);
  EXPECT_EQ(ui.doc.text(), sample);
  EXPECT_EQ(ui.selected_pane, Pane::Layout);
  EXPECT_EQ(ui.content_width, 500);  // left as it was
  EXPECT_EQ(sample.find("[labs]"), std::string::npos);
  EXPECT_FALSE(ui.activity_lab());
}

void on_labs(Ui& ui) { fixtures::reset_fixture(ui, Pane::Labs); }
void on_general(Ui& ui) { fixtures::reset_fixture(ui, Pane::General); }
void tour_over_rules(Ui& ui) {
  fixtures::reset_fixture(ui, Pane::Rules);
  ui.tour = velloran_agent::onboarding::Tour{};
}
void on_stage(Ui& ui) {
  fixtures::reset_fixture(ui, Pane::General);
  ui.stage_preview.emplace();
}
void on_rules(Ui& ui) { fixtures::reset_fixture(ui, Pane::Rules); }

TEST(Playground, ScenesAreListedByNameThenGroupedInSidebarOrder) {
  const fixtures::Scene first[] = {{"labs-a", on_labs}, {"general-a", on_general}, {"tour-x", tour_over_rules}};
  const fixtures::Scene second[] = {{"hud-switch", on_stage}, {"rules-a", on_rules}, {"general-b", on_general}};
  const std::span<const fixtures::Scene> lists[] = {first, second};
  std::vector<std::string> names;
  for (const auto& e : fixtures::scenes::build(lists)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"labs-a", "general-a", "tour-x", "hud-switch", "rules-a", "general-b",
                                             "Onboarding/tour-x", "General/general-a", "General/general-b",
                                             "Rules/rules-a", "Labs/labs-a", "HUD/hud-switch"}));
}

}  // namespace

#include <velloran_agent/host/app.hpp>
#include <velloran_agent/hud/stage.hpp>

#include <veda/playground/playground.hpp>

namespace {

// The settings app; its queued start-up update holds the app's own hub, so it is dropped
// when the case ends.
struct Settings {
  velloran_agent::host::SettingsApp settings = velloran_agent::host::base_app();
  ~Settings() { (void)settings.app.shared->take_updates(); }
};

TEST(Playground, TheHudStageScenesAreListedLast) {
  std::vector<std::string> hud;
  const auto& all = fixtures::scenes::all();
  for (const auto& entry : all)
    if (entry.name.starts_with("HUD/")) hud.push_back(entry.name);
  EXPECT_EQ(hud, (std::vector<std::string>{"HUD/hud-switch", "HUD/hud-empty", "HUD/hud-fullscreen", "HUD/hud-many"}));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().name, "HUD/hud-many");
}

TEST(Playground, TheSettingsAppRegistersTheGroupedScenesSizesAndHudTriggers) {
  Settings held;
  auto& app = held.settings.app;
  ASSERT_TRUE(app.playground_registration);
  EXPECT_EQ(app.spec.scenes.size(), fixtures::scenes::all().size());
  veda::playground::live::Live<Ui> live(*app.playground_registration, app.spec, true);
  const auto& core = live.core;
  EXPECT_FALSE(core.bar);
  ASSERT_EQ(core.sizes.size(), 3u);
  EXPECT_EQ(core.sizes[0], (veda::playground::live::Size{"Velloran window", 920, 660}));
  // Only the grouped names are listed.
  for (const std::size_t s : core.shown) EXPECT_NE(core.stories[s].name.find('/'), std::string::npos);
  const auto at = core.find("HUD/hud-switch");
  ASSERT_TRUE(at);
  const auto& keys = core.stories[*at].keys;
  ASSERT_EQ(keys.size(), velloran_agent::hud::stage::triggers().size());
  EXPECT_EQ(keys.front(), (std::pair<char32_t, std::string>{U'r', "Switch 1, 2, 3 quickly"}));
  EXPECT_TRUE(core.stories[*at].has_triggers);
}

TEST(Playground, AHudTriggerRunsItsScheduledStepsThroughTheStageQueue) {
  Settings held;
  auto& app = held.settings.app;
  app.playground_registration->widths.load = [] { return std::pair{std::nanf(""), std::nanf("")}; };
  // The live agent starts from the engine; stories must start from the blank fixture instead.
  app.spec.state = []() -> Ui {
    ADD_FAILURE() << "a story started from the app's live state";
    return fixtures::blank_fixture(std::span<const std::string>{});
  };
  veda::playground::live::Live<Ui> live(*app.playground_registration, app.spec, true);
  Ui real = fixtures::blank_fixture(std::span<const std::string>{});
  live.request({veda::playground::Request{veda::playground::request::Open{std::string("HUD/hud-switch")}}});
  live.apply(real, 10.0);
  ASSERT_TRUE(live.typed.staged);
  ASSERT_TRUE(live.typed.staged->app.stage_preview);
  // Opening runs the story's own r trigger: its burst schedules steps for later frames.
  veda::el::Tx tx;
  live.poll_stage(tx, 10.0);
  EXPECT_FALSE(live.typed.staged->queue.empty());
  for (double t = 10.0; t < 16.0 && !live.typed.staged->queue.empty(); t += 0.05) {
    veda::el::Tx step;
    live.poll_stage(step, t);
  }
  EXPECT_TRUE(live.typed.staged->queue.empty());
  EXPECT_TRUE(real.stage_preview == std::nullopt);  // the real state is never staged
}

}  // namespace
