#include <velloran/macos/displays.hpp>

#include "sim_support.hpp"

#include <gtest/gtest.h>

namespace velloran::macos::displays {
namespace {

using namespace velloran::macos::testing;
using geometry::Rect;
using workspace::DisplaySelector;

DisplayOutput output(std::string id, std::string name, Rect visible, bool is_main = false) {
  return DisplayOutput{std::move(id), std::move(name), visible, is_main};
}

DisplayOutputs make(std::vector<DisplayOutput> outputs, std::optional<std::vector<Rect>> frames = std::nullopt) {
  std::vector<Rect> f = frames.value_or(std::vector<Rect>{});
  auto made = DisplayOutputs::with_bounds(std::move(outputs), std::move(f));
  if (!made) ADD_FAILURE() << "no main display";
  return *made;
}

TEST(Displays, ConversionToTopLeftPoints) {
  struct Case {
    platform::screens::AppKitRect rect;
    double main_height;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1728, 1085}, 1117, {0, 32, 1728, 1085}},
      {{0, 0, 1728, 1117}, 1117, {0, 0, 1728, 1117}},
      {{0, 1117, 2560, 1440}, 1117, {0, -1440, 2560, 1440}},
      {{0.5, 0, 10, 10}, 20, {1, 10, 10, 10}},
      {{-0.5, 0, 10, 10}, 20, {-1, 10, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect.y);
    EXPECT_EQ(convert(c.rect, c.main_height), c.expected);
  }
}

TEST(Displays, ReadingTheLiveScreenList) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  auto main = display_spec(1, "Built-in", {0, 0, 1728, 1117}, {0, 0, 1728, 1085});
  main.uuid = "UUID-MAIN";
  main.built_in = true;
  desktop.plug_display(display_spec(2, "Above", {0, 1117, 2560, 1440}, {0, 1117, 2560, 1415}));
  desktop.plug_display(main);
  auto read = outputs(desktop);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->outputs.size(), 2u);
  EXPECT_EQ(read->main, 1u);
  EXPECT_EQ(read->outputs[0], output("2", "Above", {0, -1415, 2560, 1415}));
  EXPECT_EQ(read->outputs[1], output("UUID-MAIN", "Built-in", {0, 32, 1728, 1085}, true));
  EXPECT_EQ(read->frames, (std::vector<Rect>{{0, -1440, 2560, 1440}, {0, 0, 1728, 1117}}));
  EXPECT_EQ(read->screen_union(), (Rect{0, -1440, 2560, 2557}));
  auto ids = display_ids(desktop);
  EXPECT_EQ(ids.at("UUID-MAIN"), 1u);
  EXPECT_EQ(ids.at("2"), 2u);
  EXPECT_EQ(display_topology(desktop), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  desktop.set_main_thread_override(false);
  EXPECT_TRUE(display_ids(desktop).empty());
  EXPECT_EQ(display_topology(desktop), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));  // any thread
}

TEST(Displays, ReadingFailures) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  EXPECT_EQ(outputs(desktop).error(), SnapshotError::MainDisplayUnavailable);  // no screen
  EXPECT_EQ(display_topology(desktop), std::nullopt);
  desktop.plug_display(display_spec(1, "Off origin", {10, 0, 100, 100}, {10, 0, 100, 100}));
  EXPECT_EQ(outputs(desktop).error(), SnapshotError::MainDisplayUnavailable);
  desktop.unplug_display(1);
  auto unnumbered = display_spec(2, "No number", {0, 0, 100, 100}, {0, 0, 100, 100});
  unnumbered.has_number = false;
  desktop.plug_display(unnumbered);
  EXPECT_EQ(outputs(desktop).error(), SnapshotError::MainDisplayUnavailable);
  EXPECT_TRUE(display_ids(desktop).empty());
  desktop.set_main_thread_override(false);
  EXPECT_EQ(outputs(desktop).error(), SnapshotError::NotMainThread);
  EXPECT_EQ(fmt::format("{}", outputs(desktop).error()), "snapshot must run on the main thread");
  desktop.set_online_display_error(1001);
  EXPECT_EQ(display_topology(desktop), std::nullopt);
  EXPECT_EQ(DisplayOutputs::with_bounds({}, {}).error(), SnapshotError::MainDisplayUnavailable);
  EXPECT_EQ(DisplayOutputs::with_bounds({output("a", "A", {0, 0, 1, 1})}, {}).error(),
            SnapshotError::MainDisplayUnavailable);
}

TEST(Displays, FramesOfAnotherLengthAreDropped) {
  auto d = make({output("a", "A", {0, 0, 100, 100}, true)}, std::vector<Rect>{{0, 0, 1, 1}, {1, 1, 1, 1}});
  EXPECT_EQ(d.frames, std::nullopt);
  EXPECT_EQ(d.screens(), (std::vector<Rect>{{0, 0, 100, 100}}));
}

TEST(Displays, ProductNames) {
  struct Case {
    const char* name;
    const char* product;
  };
  const Case cases[] = {
      {"Office 27 (2)", "Office 27"},     {"Desk (A) (12)", "Desk (A)"},
      {"Office 27 ()", "Office 27 ()"},   {"Office 27 (2a)", "Office 27 (2a)"},
      {"Office 27 (2) Pro", "Office 27 (2) Pro"}, {"Plain", "Plain"},
      {"(3)", "(3)"},                     {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(product_name(c.name), c.product);
  }
}

TEST(Displays, Labels) {
  struct Case {
    const char* name;
    std::vector<DisplayOutput> outputs;
    std::vector<std::string> labels;  // in output order
  };
  const Case cases[] = {
      {"side by side",
       {output("b", "Office 27", {1000, 0, 1000, 800}), output("a", "Office 27", {0, 0, 1000, 800}, true)},
       {"Office 27 (right)", "Office 27 (left)"}},
      {"stacked",
       {output("a", "Office 27", {0, 0, 1000, 800}, true), output("b", "Office 27", {0, -800, 1000, 800})},
       {"Office 27 (bottom)", "Office 27 (top)"}},
      {"three in a row",
       {output("a", "Office 27", {0, 0, 100, 100}, true), output("c", "Office 27", {200, 0, 100, 100}),
        output("b", "Office 27", {100, 0, 100, 100})},
       {"Office 27 (1 from left)", "Office 27 (3 from left)", "Office 27 (2 from left)"}},
      {"three stacked",
       {output("a", "Tall", {0, 0, 100, 100}, true), output("b", "Tall", {0, 100, 100, 100}),
        output("c", "Tall", {50, -100, 100, 100})},
       {"Tall (2 from top)", "Tall (3 from top)", "Tall (1 from top)"}},
      {"numbered namesakes",
       {output("a", "Office 27 (1)", {0, 0, 100, 100}, true), output("b", "Office 27 (2)", {100, 0, 100, 100})},
       {"Office 27 (left)", "Office 27 (right)"}},
      {"lone numbered name",
       {output("a", "Office 27 (2)", {0, 0, 100, 100}, true), output("b", "Studio", {100, 0, 100, 100})},
       {"Office 27 (2)", "Studio"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayOutputs d = make(c.outputs);
    for (std::size_t i = 0; i < d.outputs.size(); ++i) EXPECT_EQ(d.label(d.outputs[i]), c.labels[i]);
  }
}

TEST(Displays, PointLookups) {
  // Main {0,0,1000,800}, listed second; a display right of it with a gap of 51 points.
  std::vector<DisplayOutput> outs = {output("s", "Side", {1051, 0, 500, 400}),
                                     output("m", "Main", {0, 25, 1000, 775}, true)};
  DisplayOutputs with_frames = make(outs, std::vector<Rect>{{1051, 0, 500, 400}, {0, 0, 1000, 800}});
  DisplayOutputs without = make(outs);
  struct Case {
    const char* name;
    const DisplayOutputs* d;
    std::int32_t x, y;
    const char* at;         // display_at, "" for none
    const char* for_point;  // display_for_point
  };
  const Case cases[] = {
      {"inside main", &with_frames, 10, 10, "m", "m"},
      {"right edge reaches by one point", &with_frames, 1000, 10, "m", "m"},
      {"one further is nothing", &with_frames, 1001, 10, "", "m"},
      {"nearest without limit", &with_frames, 1040, 10, "", "s"},
      {"equal distance goes to main", &with_frames, 1025, 10, "", "m"},
      {"menu bar strip without frames", &without, 10, 10, "m", "m"},
      {"256 points out without frames", &without, -256, 400, "m", "m"},
      {"257 points out without frames", &without, -257, 400, "", "m"},
      {"256 below the side display", &without, 1300, 655, "s", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayOutput* at = c.d->display_at(c.x, c.y);
    EXPECT_EQ(at != nullptr ? at->id : "", c.at);
    EXPECT_EQ(c.d->display_for_point(c.x, c.y).id, c.for_point);
  }
  DisplayOutputs single = make({output("m", "Main", {0, 0, 100, 100}, true)}, std::vector<Rect>{{0, 0, 100, 100}});
  EXPECT_EQ(single.display_at(5000, 5000), nullptr);
  EXPECT_EQ(single.display_for_point(5000, 5000).id, "m");
}

TEST(Displays, OrderSelectorsAndResolution) {
  DisplayOutputs three = make({output("uuid-b", "Side", {2000, 0, 800, 600}), output("uuid-m", "Main", {0, 0, 1000, 800}, true),
                               output("uuid-c", "Left", {-900, 0, 900, 700})});
  std::vector<std::string> order;
  for (const auto* o : three.ordered()) order.push_back(o->id);
  EXPECT_EQ(order, (std::vector<std::string>{"uuid-c", "uuid-m", "uuid-b"}));
  EXPECT_EQ(three.selector_for(three.outputs[1]), DisplaySelector::main());
  EXPECT_EQ(three.selector_for(three.outputs[0]), DisplaySelector::secondary());
  EXPECT_EQ(three.selector_for(three.outputs[2]), DisplaySelector::preferred("uuid-c"));
  struct Case {
    const char* name;
    DisplaySelector selector;
    const char* exact;  // "" for none
    const char* resolved;
  };
  const Case cases[] = {
      {"main", DisplaySelector::main(), "uuid-m", "uuid-m"},
      {"secondary", DisplaySelector::secondary(), "uuid-b", "uuid-b"},
      {"by name", DisplaySelector::preferred("Left"), "uuid-c", "uuid-c"},
      {"by uuid", DisplaySelector::preferred("uuid-c"), "uuid-c", "uuid-c"},
      {"name is case-sensitive", DisplaySelector::preferred("left"), "", "uuid-m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayOutput* exact = three.resolve_exact(c.selector);
    EXPECT_EQ(exact != nullptr ? exact->id : "", c.exact);
    EXPECT_EQ(three.resolve(c.selector).id, c.resolved);
  }
  DisplayOutputs alone = make({output("uuid-m", "Main", {0, 0, 1000, 800}, true)});
  EXPECT_EQ(alone.resolve_exact(DisplaySelector::secondary()), nullptr);
  EXPECT_EQ(alone.resolve(DisplaySelector::secondary()).id, "uuid-m");
  EXPECT_EQ(three.screen_union(), (Rect{-900, 0, 3700, 800}));
}

TEST(Displays, PlugAndUnplugChangeTheReading) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  desktop.plug_display(display_spec(1, "Main", {0, 0, 1000, 800}, {0, 0, 1000, 775}));
  EXPECT_EQ(outputs(desktop)->outputs.size(), 1u);
  desktop.plug_display(display_spec(2, "Side", {1000, 0, 800, 600}, {1000, 0, 800, 600}));
  auto two = outputs(desktop);
  ASSERT_EQ(two->outputs.size(), 2u);
  EXPECT_EQ(two->outputs[1].visible_frame, (Rect{1000, 200, 800, 600}));
  desktop.set_display_frames(2, {-800, 0, 800, 600}, {-800, 0, 800, 600});
  EXPECT_EQ(outputs(desktop)->outputs[1].visible_frame, (Rect{-800, 200, 800, 600}));
  desktop.unplug_display(2);
  EXPECT_EQ(outputs(desktop)->outputs.size(), 1u);
}

}  // namespace
}  // namespace velloran::macos::displays
