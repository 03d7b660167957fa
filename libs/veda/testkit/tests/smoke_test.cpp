#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>

#include <gtest/gtest.h>

#include <string>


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

// The kit paints again only the nodes that changed since its last paint: after each change
// its lists must be what a paint of the whole tree makes.
struct Rows {
  std::string second = "two";
  float opacity = 1;
  bool pressable = false;
};

veda::el::El rows_view(Rows& rows, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.style.flow = 1;
  veda::el::El card = veda::el::El().key("card");
  card.style.flow = 1;
  card.visual.opacity = rows.opacity;
  for (const std::string& s : {std::string("one"), rows.second, std::string("three")}) {
    veda::el::El t = veda::el::text(s);
    if (rows.pressable && s == "one") t.set_on_press_tx<Rows>([](Rows&, veda::el::Tx&) {});
    card.push_child(std::move(t));
  }
  root.push_child(std::move(card));
  return root;
}

TEST(KitPaint, ChangedNodesPaintAsAWholePaintWould) {
  veda::runtime::driver::RuntimeHooks<Rows> hooks;
  hooks.view = rows_view;
  Harness<Rows> kit{Rows{}, std::move(hooks)};
  kit.step_until_idle(20);
  struct Case {
    const char* name;
    void (*edit)(Rows&);
  };
  const Case cases[] = {
      {"a text changes", [](Rows& r) { r.second = "deux"; }},
      {"a text grows, moving its box", [](Rows& r) { r.second = "a much longer second row"; }},
      {"the card fades, and every row with it", [](Rows& r) { r.opacity = 0.5f; }},
      {"the card is not shown", [](Rows& r) { r.opacity = 0; }},
      {"the card shows again", [](Rows& r) { r.opacity = 1; }},
      {"a row takes presses", [](Rows& r) { r.pressable = true; }},
      {"the same tree again", [](Rows&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.handle().update([&](Rows& r, veda::el::Tx&) { c.edit(r); });
    kit.pump();
    kit.step_until_idle(20);
    veda::testkit::Painted whole;
    veda::runtime::input::hit::HitState hits;
    veda::testkit::paint(kit.core.tree, kit.core.scale, whole, false, &hits);
    ASSERT_EQ(kit.painted.texts.size(), whole.texts.size());
    for (std::size_t i = 0; i < whole.texts.size(); ++i) {
      EXPECT_EQ(kit.painted.texts[i].text, whole.texts[i].text);
      EXPECT_EQ(kit.painted.texts[i].origin, whole.texts[i].origin);
      EXPECT_EQ(kit.painted.texts[i].path, whole.texts[i].path);
    }
    ASSERT_EQ(kit.painted.hits.size(), whole.hits.size());
    for (std::size_t i = 0; i < whole.hits.size(); ++i) {
      EXPECT_EQ(kit.painted.hits[i].path, whole.hits[i].path);
      EXPECT_EQ(kit.painted.hits[i].rect, whole.hits[i].rect);
    }
    EXPECT_EQ(kit.core.hit.targets, hits.targets);
    EXPECT_EQ(kit.core.hit.gesture_starts, hits.gesture_starts);
  }
}
