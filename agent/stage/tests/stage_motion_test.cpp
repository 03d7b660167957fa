// The practice desktop in a runtime on the fixture's clock with the real motion scene: the
// springs and fades that carry one demo state to the next.
#include <velloran_stage/stage.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>
#include <velloran_apps/apps.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace stage = velloran_stage;
namespace demo = velloran_stage::demo;
using veda::el::El;

struct StageApp {
  velloran_apps::Catalog catalog;
  demo::Demo demo;
};

El stage_view(StageApp& app, veda::runtime::cx::CxCore& cx) {
  return stage::stage(app.catalog, veda_theme_sablecot::kit(cx.dark), app.demo, cx.reduce_motion, 1 / cx.scale);
}

veda::runtime::driver::RuntimeHooks<StageApp> hooks() {
  veda::runtime::driver::RuntimeHooks<StageApp> h;
  h.view = stage_view;
  return h;
}

class StageMotion : public ::testing::Test {
 protected:
  void SetUp() override { settle(); }

  void change(std::function<void(demo::Demo&)> f) {
    kit.handle().update([f = std::move(f)](StageApp& app, veda::el::Tx&) { f(app.demo); });
    kit.pump();
  }
  void settle() { ASSERT_LT(kit.step_until_idle(600), 600u); }
  std::optional<dovu_diradi::scene::Rect> world(std::string_view key) const {
    const auto* n = kit.node(key);
    if (n == nullptr) return std::nullopt;
    return kit.core.scene.world(n->id);
  }
  float x(std::string_view key) const { return world(key).value().x; }
  // The presented drawn offset, which moves the drawing and not the layout.
  float offset_x(std::string_view key) const {
    const auto lanes = kit.core.scene.get(kit.node(key)->id, dovu_diradi::scene::prop::OFFSET);
    return lanes && !lanes->empty() ? lanes->front() : NAN;
  }

  veda::testkit::Harness<StageApp> kit{StageApp{}, hooks(), 464, 290, 2};
};

TEST_F(StageMotion, AWorkspaceSwitchSlidesTheStripOnItsSpringAndShiftsTheWallpaper) {
  EXPECT_FLOAT_EQ(x("strip"), 6);
  EXPECT_FLOAT_EQ(offset_x("wallpaper"), 8);
  change([](demo::Demo& d) { d.active = 1; });
  // Follows the (0.38 s, 0.12) spring from 6 to -446, sampled as the frames go by.
  const dovu_diradi::spring::Spring spring{0.38f, 0.12f};
  bool between = false, wall_between = false;
  float worst = 0;
  for (int frame = 1; frame <= 12; ++frame) {
    kit.step();
    const float at = x("strip");
    between |= at < 6 - 10 && at > -446 + 10;
    const float wall = offset_x("wallpaper");
    wall_between |= wall < 8 - 0.5f && wall > -8 + 0.5f;
    const float t = static_cast<float>(frame) * static_cast<float>(veda::testkit::FRAME);
    const float early = spring.sample(6, 0, -446, t - static_cast<float>(veda::testkit::FRAME)).first;
    const float late = spring.sample(6, 0, -446, t).first;
    worst = std::max(worst, std::min(std::fabs(at - early), std::fabs(at - late)));
  }
  EXPECT_TRUE(between);
  EXPECT_TRUE(wall_between);
  EXPECT_LT(worst, 1.0f);
  settle();
  EXPECT_FLOAT_EQ(x("strip"), -446);
  EXPECT_NEAR(offset_x("wallpaper"), 8 - 16, 1.0f / 64);
  // The panels carry their drawn scale and opacity to rest.
  const auto* ws0 = kit.node("ws0");
  ASSERT_NE(ws0, nullptr);
  EXPECT_EQ(ws0->zoom, 0.94f);
  EXPECT_FLOAT_EQ(ws0->visual.opacity, 0.35f);
}

TEST_F(StageMotion, APoseChangeGlidesTheWindowToItsFloatingPlace) {
  const auto start = world("w-com.apple.Safari").value();
  EXPECT_FLOAT_EQ(start.x, 6 + 8);
  EXPECT_FLOAT_EQ(start.width, 214);
  change([](demo::Demo& d) { d.workspaces[0].mode = demo::Mode::Floated; });
  const dovu_diradi::spring::Spring spring{0.36f, 0.14f};
  float worst = 0;
  for (int frame = 1; frame <= 8; ++frame) {
    kit.step();
    const float at = world("w-com.apple.Safari").value().x;
    const float t = static_cast<float>(frame) * static_cast<float>(veda::testkit::FRAME);
    const float early = spring.sample(14, 0, 6 + 96.8f, t - static_cast<float>(veda::testkit::FRAME)).first;
    const float late = spring.sample(14, 0, 6 + 96.8f, t).first;
    worst = std::max(worst, std::min(std::fabs(at - early), std::fabs(at - late)));
  }
  EXPECT_LT(worst, 1.0f);
  settle();
  const auto end = world("w-com.apple.Safari").value();
  EXPECT_NEAR(end.x, 6 + 96.8f, 1.0f / 64);
  EXPECT_NEAR(end.y, 6 + 55.28f, 1.0f / 64);
  EXPECT_NEAR(end.width, 258.4f, 1.0f / 64);
  EXPECT_NEAR(end.height, 171.2f, 1.0f / 64);
}

TEST_F(StageMotion, UnderReduceMotionTheOldWorkspaceFadesOutWhileTheNewFadesIn) {
  kit.reduce_motion(true);
  kit.core.commit.rebuild = true;
  settle();
  ASSERT_EQ(kit.node("strip"), nullptr);
  ASSERT_NE(kit.node("ws0"), nullptr);
  const auto old_id = kit.node("ws0")->id;
  change([](demo::Demo& d) { d.active = 1; });
  kit.step();
  kit.step();
  ASSERT_NE(kit.node("ws1"), nullptr);
  const auto new_id = kit.node("ws1")->id;
  const auto phase = kit.core.scene.phase(old_id);
  ASSERT_TRUE(phase);
  EXPECT_EQ(phase->kind, dovu_diradi::scene::Phase::Kind::Leaving);
  // The fade's progress: the leaving one on its way to 0 as the entering one rises from it.
  const auto presence = [&](auto id) {
    const auto lanes = kit.core.scene.get(id, dovu_diradi::scene::prop::PRESENCE);
    return lanes && !lanes->empty() ? lanes->front() : -1.0f;
  };
  const float leaving = presence(old_id), entering = presence(new_id);
  EXPECT_GT(leaving, 0);
  EXPECT_LT(leaving, 1);
  EXPECT_GT(entering, 0);
  EXPECT_LT(entering, 1);
  kit.step();
  EXPECT_LT(presence(old_id), leaving);
  EXPECT_GT(presence(new_id), entering);
  // Nothing slides: the new workspace sits at the screen's corner from the first frame.
  EXPECT_FLOAT_EQ(x("ws1"), 6);
  settle();
  EXPECT_FALSE(kit.core.scene.phase(old_id).has_value() &&
               kit.core.scene.phase(old_id)->kind == dovu_diradi::scene::Phase::Kind::Leaving);
  EXPECT_EQ(kit.node("ws0"), nullptr);
  EXPECT_FLOAT_EQ(offset_x("wallpaper"), 8);
}

}  // namespace
