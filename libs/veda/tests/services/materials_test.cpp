#include <veda/render/system_material/materials.hpp>

#include <gtest/gtest.h>

namespace materials_test_cases {

using namespace veda::system_material;
using platform::ui::MaterialKind;
using platform::ui::RecordingMaterialViews;

MaterialDraw draw(std::uint64_t id, float x, float opacity = 1, std::uint8_t legacy = 0) {
  return MaterialDraw{{x, 10, 40, 20}, id, 8, opacity, legacy, false};
}

TEST(SystemMaterialMode, FromTheEnvironmentValue) {
  struct Case {
    std::optional<std::string_view> value;
    Mode mode;
  };
  const Case cases[] = {{std::nullopt, Mode::Default}, {" off ", Mode::Off}, {"0", Mode::Off},  {"OFF", Mode::Default},
                        {"legacy", Mode::Legacy},      {"unsynced\n", Mode::Unsynced},        {"glass", Mode::Default}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("(unset)")));
    EXPECT_EQ(mode_from(c.value), c.mode);
  }
}

TEST(SystemMaterialSlots, Assign) {
  using G = std::pair<MaterialKind, std::optional<std::uint64_t>>;
  const std::vector<G> slots = {{MaterialKind::Glass, 7}, {MaterialKind::Glass, std::nullopt},
                                {MaterialKind::VisualEffect, 9}};
  const std::vector<std::pair<MaterialKind, std::uint64_t>> wanted = {
      {MaterialKind::Glass, 3}, {MaterialKind::Glass, 7}, {MaterialKind::VisualEffect, 4}, {MaterialKind::Glass, 5}};
  EXPECT_EQ(assign(slots, wanted), (std::vector<std::optional<std::size_t>>{1, 0, 2, std::nullopt}));
}

struct MaterialsFixture : ::testing::Test {
  RecordingMaterialViews views;
  Materials materials{Mode::Default, &views};
  int flag_on = 0;
  void frame(const std::vector<MaterialDraw>& draws) {
    materials.update(true, !draws.empty(), [&](bool on) { flag_on += on ? 1 : -1; });
    materials.present(draws, 2.0, [&] { views.log.push_back("present"); });
  }
};

TEST_F(MaterialsFixture, FourOfFiveDrawsGetViewsAndIdentitiesKeepThem) {
  frame({draw(1, 0), draw(2, 50), draw(3, 100), draw(4, 150), draw(5, 200)});
  EXPECT_EQ(views.views.size(), 4u);
  EXPECT_EQ(flag_on, 1);
  EXPECT_EQ(views.log, (std::vector<std::string>{"begin", "present", "commit"}));
  const auto view_of = [&](std::uint64_t id) {
    for (const auto& s : materials.slots())
      if (s.identity == id) return s.view;
    return std::uint64_t{0};
  };
  const auto three = view_of(3);
  // Node 3 keeps its view although new draws come before it; node 9 takes node 1's hidden view.
  frame({draw(9, 0), draw(3, 100), draw(2, 50), draw(4, 150)});
  EXPECT_EQ(view_of(3), three);
  EXPECT_EQ(views.views.size(), 4u);
  EXPECT_EQ(views.views.at(three).frame, (platform::ui::MaterialFrame{50, 5, 20, 10, 4, false}));
}

TEST_F(MaterialsFixture, HiddenViewsLeaveOneSpare) {
  frame({draw(1, 0), draw(2, 50), draw(3, 100)});
  frame({draw(1, 0)});
  EXPECT_EQ(materials.slots().size(), 2u);  // one shown, one hidden spare
  EXPECT_EQ(views.views.size(), 2u);
  int hidden = 0;
  for (const auto& s : materials.slots()) hidden += s.alpha ? 0 : 1;
  EXPECT_EQ(hidden, 1);
  // A classic material is another kind: it gets its own view beside the glass spare.
  frame({draw(1, 0), draw(8, 60, 1, 1)});
  EXPECT_EQ(views.views.size(), 3u);
}

TEST_F(MaterialsFixture, AlphaIsClampedAndAnUnchangedFrameCallsNothing) {
  frame({draw(1, 0, 1.7f)});
  const auto& only = views.views.begin()->second;
  EXPECT_EQ(only.alpha, 1.0);
  const auto calls = views.calls;
  frame({draw(1, 0, 1.7f)});
  EXPECT_EQ(views.calls, calls);
  frame({});  // gone: hidden, then presented directly once nothing shows
  EXPECT_EQ(views.views.begin()->second.alpha, 0.0);
  EXPECT_EQ(flag_on, 0);
  views.log.clear();
  frame({});
  EXPECT_EQ(views.log, std::vector<std::string>{"present"});
}

TEST(SystemMaterialModes, OffAndUnsynced) {
  RecordingMaterialViews views;
  Materials off(Mode::Off, &views);
  EXPECT_FALSE(off.update(true, true, {}));
  off.present(std::vector<MaterialDraw>{draw(1, 0)}, 1, [] {});
  EXPECT_TRUE(views.views.empty());

  Materials unsynced(Mode::Unsynced, &views);
  int flag = 0;
  EXPECT_TRUE(unsynced.update(true, true, [&](bool) { ++flag; }));
  EXPECT_EQ(flag, 0);  // never switched to transactional presenting
  unsynced.present(std::vector<MaterialDraw>{draw(1, 0)}, 1, [&] { views.log.push_back("present"); });
  EXPECT_EQ(views.log, (std::vector<std::string>{"begin", "commit", "present"}));

  RecordingMaterialViews old_system;
  old_system.glass = false;
  Materials fallback(Mode::Default, &old_system);
  fallback.update(true, true, {});
  fallback.present(std::vector<MaterialDraw>{draw(1, 0)}, 1, [] {});
  EXPECT_EQ(old_system.views.begin()->second.kind, MaterialKind::VisualEffect);
}

}  // namespace materials_test_cases
