#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>

#include <gtest/gtest.h>


namespace {

using veda::testkit::Harness;
using veda::testkit::TestApp;

struct Smoke : ::testing::Test {
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
};

TEST_F(Smoke, ClickRunsThePressHandlerInATransactionAndTheFrameShowsTheButton) {
  kit.step();  // the first frame commits the first tree
  ASSERT_NE(kit.node("button"), nullptr);
  ASSERT_NE(kit.node("field"), nullptr);
  EXPECT_EQ(kit.rect("button"), (std::array<float, 4>{8, 8, 120, 32}));
  EXPECT_EQ(kit.rect("field"), (std::array<float, 4>{8, 44, 200, 28}));

  kit.click("button");
  ASSERT_EQ(kit.core.frame.actions.size(), 1u);
  EXPECT_EQ(kit.core.frame.actions.items()[0].action.tag(), 16);  // Press
  EXPECT_TRUE(kit.app().log.empty());  // handlers run in the frame, not at the click
  kit.step();
  EXPECT_EQ(kit.app().counter, 1);
  EXPECT_EQ(kit.app().log, (std::vector<std::string>{"press ok"}));
  EXPECT_DOUBLE_EQ(kit.app().pressed_at, 2 * veda::testkit::FRAME);  // the frame's transaction

  const auto* frame = kit.renderer.last();
  ASSERT_NE(frame, nullptr);
  const bool button_drawn = std::any_of(frame->instances.begin(), frame->instances.end(), [](const auto& i) {
    return i.kind() == veda::render::instance::Kind::Rect && i.rect == std::array<float, 4>{8, 8, 120, 32};
  });
  EXPECT_TRUE(button_drawn);
  ASSERT_FALSE(kit.painted.hits.empty());
  EXPECT_EQ(kit.painted.hits.front().path, kit.node("button")->path);

  veda::testkit::expect_golden(kit.tree_dump(), TEST_DATA_DIR "/smoke_tree.txt");
}

TEST_F(Smoke, PointerPressAndReleaseOnTheButtonPress) {
  kit.step();
  kit.press(20, 20);
  kit.release(21, 21);
  kit.step();
  EXPECT_EQ(kit.app().counter, 1);
  kit.press(20, 20);
  kit.release(300, 250);  // released elsewhere: no press
  kit.step();
  EXPECT_EQ(kit.app().counter, 1);
}

TEST_F(Smoke, QueuedUpdatesRunOnPump) {
  kit.step();
  kit.handle().update([](TestApp& a, veda::el::Tx&) { a.items.push_back("gamma"); });
  EXPECT_EQ(kit.wakes, 2u);  // connect, then the update
  EXPECT_EQ(kit.node("gamma"), nullptr);
  kit.pump();
  kit.step();
  ASSERT_NE(kit.node("gamma"), nullptr);
  EXPECT_EQ(kit.text_of("gamma"), "gamma");
}

TEST_F(Smoke, ClickingTheFieldFocusesIt) {
  kit.step();
  kit.click("field");
  kit.step();
  EXPECT_EQ(kit.focused(), kit.node("field")->path);
}

TEST_F(Smoke, StepUntilIdleStopsOnceNothingChanges) {
  EXPECT_EQ(kit.step_until_idle(10), 2u);  // the first commit, then a quiet frame
  kit.advance(0.5);
  EXPECT_DOUBLE_EQ(kit.now(), 0.5 + 2 * veda::testkit::FRAME);
}

TEST(TestkitLayers, ImbalanceIsNamed) {
  using veda::render::instance::Instance;
  Instance open, end;
  open.params[1] = 8;
  end.params[1] = 9;
  EXPECT_EQ(veda::testkit::check_layers({open, end}), std::nullopt);
  EXPECT_EQ(veda::testkit::check_layers({end}), "unbalanced layer end");
  EXPECT_EQ(veda::testkit::check_layers({open, open, end}), "unclosed layer scope");
}

}  // namespace
