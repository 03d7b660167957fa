// The HUD preview stage: demo screens, the settled preview, the story triggers on a fake
// player, the scenes, and the trees of the miniature and the playground stage.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/stage.hpp>
#include <velloran_agent/ui.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <algorithm>

namespace {

using namespace hud_test;
namespace stage = hud::stage;
using hud::HudPhase;

// A player whose schedule runs only when the test moves its time.
struct FakePlay {
  struct Step {
    double at;
    std::function<void(velloran_agent::Ui&, stage::Player&)> run;
  };
  std::vector<Step> steps;
  stage::Player player;
  FakePlay() {
    player.schedule = [this](double delay, std::function<void(velloran_agent::Ui&, stage::Player&)> f) {
      steps.push_back({player.now + std::max(delay, 0.0), std::move(f)});
    };
    player.cancel = [this] { steps.clear(); };
  }
  // Moves story time to `t`, running due steps in time order.
  void advance_to(velloran_agent::Ui& ui, double t) {
    for (;;) {
      auto due = std::min_element(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
      if (due == steps.end() || due->at > t) break;
      Step s = std::move(*due);
      steps.erase(due);
      player.now = s.at;
      s.run(ui, player);
    }
    player.now = t;
  }
};

const stage::Trigger& trigger(char key) {
  for (const auto& t : stage::triggers())
    if (t.key == key) return t;
  throw std::runtime_error("no trigger");
}

std::optional<int> active(const velloran_agent::Ui& ui) {
  const auto* d = std::get_if<velloran::app::UiHudDisplay>(&ui.stage_preview->flow.content);
  if (!d || !d->active) return std::nullopt;
  return d->active->value();
}

velloran_agent::Ui on_stage(std::uint8_t workspace) {
  velloran_agent::Ui ui;
  ui.stage_preview = stage::HudPreview::showing(workspace, stage::demo());
  return ui;
}

TEST(HudStage, DemoScreens) {
  EXPECT_EQ(stage::demo_tile(0, 0, 3), (velloran::geometry::Rect{0, 0, 860, 1100}));
  EXPECT_EQ(stage::demo_tile(0, 2, 3), (velloran::geometry::Rect{860, 550, 640, 550}));
  EXPECT_EQ(stage::demo_tile(0, 0, 1), (velloran::geometry::Rect{0, 0, 1500, 1100}));
  EXPECT_EQ(stage::demo_tile(1, 1, 2), (velloran::geometry::Rect{750, 0, 750, 1100}));
  EXPECT_EQ(stage::demo_tile(2, 2, 3), (velloran::geometry::Rect{0, 733, 1500, 366}));
  EXPECT_EQ(stage::demo_tile(3, 1, 2), (velloran::geometry::Rect{0, 0, 1500, 1100}));
  const auto m = stage::many();
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[6].apps, (std::vector<std::string_view>{"com.apple.TextEdit", "com.apple.Maps", "com.apple.Preview"}));
  EXPECT_EQ(m[9].apps, m[6].apps);
}

TEST(HudStage, APreviewIsShownAndSettled) {
  const auto p = stage::HudPreview::showing(4, stage::demo());
  EXPECT_EQ(p.flow.phase, HudPhase::Shown);
  EXPECT_FALSE(p.flow.entering);
  EXPECT_EQ(p.flow.until_ms, 1150u);
  const auto row = p.row(false, ws_n(1));
  EXPECT_EQ(row.uuid, "stage");
  std::vector<int> listed;
  for (const auto& w : row.workspaces) listed.push_back(w.workspace.value());
  EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 5})) << "the selected empty workspace 4 is listed";
  EXPECT_TRUE(row.workspaces[3].tiles.empty());
  EXPECT_TRUE(row.workspaces[2].fullscreen_layout);
  EXPECT_EQ(row.workspaces[0].tiles[2].slot, 102u);
  EXPECT_TRUE(p.flow.visited.contains(ws_n(4)));
  EXPECT_FALSE(stage::HudPreview::showing(1, stage::demo()).row(false, ws_n(1)).workspaces.size() == 5u)
      << "an empty workspace that is not selected is left out";
}

TEST(HudStage, StepsWrapAroundFiveWorkspaces) {
  auto ui = on_stage(1);
  FakePlay play;
  trigger('p').run(ui, play.player);
  EXPECT_EQ(ui.stage_preview->workspace, 5);
  EXPECT_EQ(ui.stage_preview->flow.content.index(), 2u);
  EXPECT_EQ(active(ui), 5);
  trigger('n').run(ui, play.player);
  EXPECT_EQ(ui.stage_preview->workspace, 1);
  const auto* d = std::get_if<velloran::app::UiHudDisplay>(&ui.stage_preview->flow.content);
  ASSERT_TRUE(d && d->previous);
  EXPECT_EQ(d->previous->value(), 5);
}

TEST(HudStage, ABurstSwitchesOnScheduleAndAnotherTriggerCancelsIt) {
  auto ui = on_stage(5);
  FakePlay play;
  trigger('r').run(ui, play.player);
  EXPECT_EQ(active(ui), 1) << "the first at once";
  play.advance_to(ui, 0.159);
  EXPECT_EQ(active(ui), 1);
  play.advance_to(ui, 0.16);
  EXPECT_EQ(active(ui), 2);
  play.advance_to(ui, 0.32);
  EXPECT_EQ(active(ui), 3);
  trigger('r').run(ui, play.player);
  play.advance_to(ui, 0.5);
  trigger('l').run(ui, play.player);  // cancels the pending switch to 3
  play.advance_to(ui, 2);
  EXPECT_EQ(active(ui), 2);
  // "Back and forth" from 2: 1 at once, then back to 2.
  trigger('b').run(ui, play.player);
  EXPECT_EQ(active(ui), 1);
  play.advance_to(ui, 2.2);
  EXPECT_EQ(active(ui), 2);
}

TEST(HudStage, LayoutsCycleAndWindowsMove) {
  auto ui = on_stage(1);
  FakePlay play;
  std::vector<int> layouts;
  for (int i = 0; i < 4; ++i) {
    trigger('l').run(ui, play.player);
    layouts.push_back(ui.stage_preview->workspaces[0].layout);
  }
  EXPECT_EQ(layouts, (std::vector<int>{1, 2, 3, 1}));
  ui.stage_preview->workspace = 5;
  trigger('m').run(ui, play.player);
  EXPECT_TRUE(ui.stage_preview->workspaces[4].apps.empty());
  EXPECT_EQ(ui.stage_preview->workspaces[0].apps.back(), "com.apple.iCal") << "5 wraps to 1";
  // An empty workspace moves nothing and triggers nothing.
  ui.stage_preview->workspace = 4;
  const auto before = ui.stage_preview->flow.until_ms;
  play.player.now = 9;
  trigger('m').run(ui, play.player);
  EXPECT_EQ(ui.stage_preview->flow.until_ms, before);
}

TEST(HudStage, HideThenShowFadesHidesAndShowsTheNext) {
  auto ui = on_stage(2);
  FakePlay play;
  play.player.now = 1;
  trigger('h').run(ui, play.player);
  EXPECT_EQ(ui.stage_preview->flow.phase, HudPhase::Fading);
  EXPECT_EQ(ui.stage_preview->flow.until_ms, 1170u);
  play.advance_to(ui, 1.17);
  EXPECT_EQ(ui.stage_preview->flow.phase, HudPhase::Hidden);
  play.advance_to(ui, 1.57);
  EXPECT_EQ(ui.stage_preview->flow.phase, HudPhase::Shown);
  EXPECT_EQ(active(ui), 3);
  EXPECT_TRUE(ui.stage_preview->flow.entering) << "shown from hidden: the entrance runs";
  stage::stage(*ui.stage_preview, veda_theme_sablecot::kit(true), false, 1);  // drawn
  play.advance_to(ui, 1.6);
  EXPECT_FALSE(ui.stage_preview->flow.entering) << "its poll 26 ms later ends it";
  // Without a preview the steps do nothing.
  ui.stage_preview.reset();
  trigger('n').run(ui, play.player);
  trigger('h').run(ui, play.player);
  play.advance_to(ui, 5);
  EXPECT_FALSE(ui.stage_preview);
}

std::size_t count_prefix(const veda::el::El& e, std::string_view prefix) {
  std::size_t n = e.key_text && e.key_text->starts_with(prefix) ? 1 : 0;
  for (const auto& c : e.children) n += count_prefix(c, prefix);
  return n;
}

TEST(HudStage, TheFullscreenWorkspaceOnStageAndInTheMiniature) {
  auto ui = on_stage(3);
  const auto& kit = veda_theme_sablecot::kit(true);
  const auto s = stage::stage(*ui.stage_preview, kit, false, 1);
  EXPECT_EQ(count_prefix(s, "stage-tile"), 1u) << "only the first window";
  const auto* tile = find_key(s, "stage-tile300");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->style.width, 638 - 32 - 8);
  EXPECT_TRUE(find_key(s, "icons") && find_key(s, "layouts") && find_key(s, "screen-spacer"));
  const auto m = stage::miniature(*ui.stage_preview, 1, 1, kit, false, 528, 208, 0.5f);
  EXPECT_EQ(count_prefix(m, "window"), 2u) << "every tile";
  const auto* w = find_key(m, "window301");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->style.width, 524 - 4);
  const auto* capsule = find_key(m, "capsule");
  ASSERT_TRUE(capsule);
  EXPECT_TRUE(find_key(m, "show-top") && find_key(m, "show-bottom"));
  EXPECT_TRUE(find_key(*capsule, "hud-pill"));
}

TEST(HudStage, ScenesSelectTheirWorkspace) {
  std::vector<std::pair<std::string, int>> got;
  for (const auto& scene : stage::scenes()) {
    velloran_agent::Ui ui;
    ui.in_playground = true;
    scene.setup(ui);
    ASSERT_TRUE(ui.stage_preview);
    got.emplace_back(scene.name, ui.stage_preview->workspace);
    EXPECT_EQ(ui.selected_pane, velloran_agent::Pane::Rules);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"hud-switch", 1}, {"hud-empty", 4}, {"hud-fullscreen", 3}, {"hud-many", 7}}));
}

}  // namespace
