// Sidebar and side-column widths: clamping, edge drags and the stored preferences.
#include "support.hpp"
#include <veda/el/handler_set.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/playground/widths.hpp>

#include <zevo_zovi/prefs.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace playground_test;
namespace widths = veda::playground::widths;
using veda::el::handlers::Drag;
using veda::el::handlers::Phase;
using veda::states::StateRef;

TEST(PlaygroundWidths, ClampPair) {
  struct Case {
    float sidebar, side, window;
    float want_sidebar, want_side;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {1000, 264, 700, 234, 264},  // the sidebar maximum beside the default side
      {200, 1000, 700, 150, 348},  // the side maximum, 700 − 352
      {1000, 1000, 400, 150, 180},  // the bounds win over the stage's room
      {1000, 1000, nan, 150, 180},
      {100, 100, 2000, 150, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(widths::clamp_pair(c.sidebar, c.side, c.window), std::make_pair(c.want_sidebar, c.want_side));
  }
  EXPECT_TRUE(std::isnan(widths::clamp_pair(nan, 264, 900).first));
}

// Runs an edge's drag over its phases with the given travel.
void drag(const veda::el::El& edge, veda::playground::Controls& c, float travel, bool cancel) {
  Drag d;
  const veda::States states{StateRef::of(c), std::nullopt};
  for (const auto phase : {Phase::Down, Phase::Move, Phase::Up}) {
    d.phase = phase;
    d.moved = {phase == Phase::Down ? 0 : travel, 0};
    d.cancelled = phase == Phase::Up && cancel;
    veda::el::Tx tx;
    (*edge.handlers->on_drag)(states, d, tx);
    EXPECT_TRUE(tx.frame_request);
  }
}

TEST(PlaygroundWidths, EdgeDragsStopAtTheBoundsAndSaveOnlyAtTheEnd) {
  live::LiveCore core(scenes_init({"A/one"}));
  std::vector<std::pair<float, float>> saved;
  core.controls.save_widths = veda::el::Fn<void(float, float)>::make([&](float a, float b) { saved.emplace_back(a, b); });
  const float window = 900;
  const veda::el::El sidebar = core.sidebar_edge(200, window, 600);
  EXPECT_EQ(sidebar.key_text, "playground-sidebar-edge");
  drag(sidebar, core.controls, -500, false);
  EXPECT_EQ(core.controls.sidebar_w, 150);
  drag(sidebar, core.controls, 1000, false);
  EXPECT_EQ(core.controls.sidebar_w, 900 - 264 - 202);  // the maximum for this window
  drag(sidebar, core.controls, -100, true);  // cancelled: back where it started, nothing saved
  EXPECT_EQ(core.controls.sidebar_w, 434);
  EXPECT_EQ(saved, (std::vector<std::pair<float, float>>{{150, 264}, {434, 264}}));
  const veda::States states{StateRef::of(core.controls), std::nullopt};
  veda::el::Tx tx;
  (*sidebar.handlers->on_double_press)(states, tx);
  EXPECT_EQ(core.controls.sidebar_w, 200);

  const veda::el::El side = core.side_edge(264, window, 600);
  drag(side, core.controls, -1000, false);  // leftwards widens the side column
  EXPECT_EQ(core.controls.side_w, 900 - 200 - 202);
  (*side.handlers->on_double_press)(states, tx);
  EXPECT_EQ(core.controls.side_w, 264);
  EXPECT_EQ(saved.back(), std::make_pair(200.0f, 264.0f));
}

struct PrefsDir : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("playground-prefs-" + std::to_string(::getpid()));
  std::optional<std::string> saved;
  void SetUp() override {
    if (const char* v = std::getenv("VEDA_PREFS_DIR")) saved = v;
    std::filesystem::create_directories(dir);
    setenv("VEDA_PREFS_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      setenv("VEDA_PREFS_DIR", saved->c_str(), 1);
    else
      unsetenv("VEDA_PREFS_DIR");
    std::filesystem::remove_all(dir);
  }
  live::LiveCore started(bool hosted) {
    live::Init init = scenes_init({"A/one"});
    widths::Widths::attach_prefs(init.widths, hosted, "playground-test");
    return live::LiveCore(std::move(init));
  }
};

TEST_F(PrefsDir, StoredWidthsLoadClampedAndDefaultsRemoveTheirKeys) {
  const float nan = std::nanf("");
  const std::pair<float, float> cases[] = {{1000, 520}, {0, 200}, {-5, 200}, {nan, 200}, {300.4f, 300}};
  for (const auto& [stored, want] : cases) {
    SCOPED_TRACE(stored);
    zevo_zovi::Prefs::open("playground-test")->set(widths::SIDEBAR_KEY, stored);
    EXPECT_EQ(started(true).controls.sidebar_w, want);
  }
  EXPECT_EQ(started(false).controls.sidebar_w, 200);  // not hosted: nothing read

  live::LiveCore core = started(true);
  (*core.controls.save_widths)(320, 264.2f);
  auto prefs = zevo_zovi::Prefs::open("playground-test");
  EXPECT_EQ(prefs->get(widths::SIDEBAR_KEY), 320);
  EXPECT_FALSE(prefs->contains(widths::SIDE_KEY));
  veda::el::Tx tx;
  (*core.sidebar_edge(300, 1000, 600).handlers->on_double_press)(
      veda::States{StateRef::of(core.controls), std::nullopt}, tx);
  EXPECT_FALSE(zevo_zovi::Prefs::open("playground-test")->contains(widths::SIDEBAR_KEY));
  EXPECT_EQ(started(true).controls.sidebar_w, 200);
}

}  // namespace
