// Developer options: argument lists to options and extra arguments, or to the message and
// status the process ends with.
#include <veda/runtime/core.hpp>
#include <veda/tooling/args.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace ta = veda::tooling::args;
using Args = ta::Args;
using List = std::vector<std::string>;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DeveloperOptions, ArgumentListsGiveOptionsAndExtras) {
  struct Case {
    const char* name;
    List list;
    std::function<void(Args&)> expect;  // changes from the defaults
    List extra;
    bool headless;
  };
  const Case cases[] = {
      {"nothing", {}, [](Args&) {}, {}, false},
      {"--playground then --snap takes no story",
       {"--playground", "--snap", "a.png"},
       [](Args& a) {
         a.playground = std::optional<std::string>();
         a.snap = "a.png";
       },
       {},
       true},
      {"a single dash is a story name", {"--playground", "-x"}, [](Args& a) { a.playground = "-x"; }, {}, false},
      {"--keys takes a corner", {"--keys", "top-right"}, [](Args& a) { a.keys = ta::KeysCorner::TopRight; }, {}, false},
      {"--keys before an option stays bottom-left",
       {"--keys", "--snap", "s.png"},
       [](Args& a) {
         a.keys = ta::KeysCorner::BottomLeft;
         a.snap = "s.png";
       },
       {},
       true},
      {"two crop rectangles",
       {"--crop", "1,2,3,4", "--crop", " 5 , 6,7,8 "},
       [](Args& a) { a.crop = {{1, 2, 3, 4}, {5, 6, 7, 8}}; },
       {},
       false},
      {"a crop key with --snap",
       {"--crop", "hud", "--snap", "x.png"},
       [](Args& a) {
         a.crop_key = "hud";
         a.snap = "x.png";
       },
       {},
       true},
      {"counts raise 0 and negatives to 1; --frames keeps 0",
       {"--every", "-1", "--cols", "0", "--frames", "-3", "--cpu-boot-threads", "2.9"},
       [](Args& a) {
         a.every = 1;
         a.cols = 1;
         a.frames = 0;
         a.cpu_boot_threads = 2;
       },
       {},
       true},
      {"--size", {"--size", "800x600"}, [](Args& a) { a.size = std::pair<float, float>{800, 600}; }, {}, false},
      {"--at keeps the whole mark; a later number clears it",
       {"--at", "mark:intro+0.5"},
       [](Args& a) { a.at_mark = "intro+0.5"; },
       {},
       false},
      {"--at number after a mark", {"--at", "mark:a", "--at", " 2.5 "}, [](Args& a) { a.at = 2.5; }, {}, false},
      {"--start mark keeps the number",
       {"--start", "3", "--start", "mark:go"},
       [](Args& a) {
         a.start = 3;
         a.start_mark = "go";
       },
       {},
       false},
      {"--native with --trace and --frames is a traced window",
       {"--native", "--trace", "t.jsonl", "--frames", "4"},
       [](Args& a) {
         a.native = true;
         a.trace = "t.jsonl";
         a.frames = 4;
       },
       {},
       false},
      {"--trace alone is headless", {"--trace", "t.jsonl"}, [](Args& a) { a.trace = "t.jsonl"; }, {}, true},
      {"--duration auto and seconds",
       {"--duration", "auto", "--native"},
       [](Args& a) {
         a.duration = std::optional<double>();
         a.native = true;
       },
       {},
       false},
      {"values may begin with --", {"--scene", "--odd"}, [](Args& a) { a.scene = "--odd"; }, {}, false},
      {"modes and widths",
       {"--scroll-bars", " auto ", "--keys-theme", "dark", "--html-widths", "360, 640", "--scale", "2"},
       [](Args& a) {
         a.scroll_bars = ta::ScrollBars::Automatic;
         a.keys_theme = ta::KeysTheme::Dark;
         a.html_widths = {360, 640};
         a.scale = 2.0f;
       },
       {},
       false},
      {"other arguments in order",
       {"window", "--", "-v", "--variant-x", "velloran://open"},
       [](Args&) {},
       {"window", "--", "-v", "--variant-x", "velloran://open"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args want;
    c.expect(want);
    const auto [got, extra] = Args::parse_split(c.list);
    EXPECT_EQ(got, want);
    EXPECT_EQ(extra, c.extra);
    EXPECT_EQ(ta::headless(got), c.headless);
  }
}

TEST(DeveloperOptions, UsageErrorsEndWithTheirMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    List list;
    std::string message;
    int status;
  };
  const Case cases[] = {
      {{"--snap"}, "--snap needs a value", 2},
      {{"--fps", "fast"}, "not a number: fast", 2},
      {{"--fps", " x "}, "not a number:  x ", 2},
      {{"--crop", "1,2,3"}, "--crop is x,y,w,h in points, or an element's key or path", 2},
      {{"--crop", "hud"}, "--crop KEY needs --snap", 2},
      {{"--size", "800"}, "--size is WxH, both above 0: 800", 2},
      {{"--size", "0x600"}, "--size is WxH, both above 0: 0x600", 2},
      {{"--scale", "-1"}, "--scale is a number above 0: -1", 2},
      {{"--scroll-bars", "never"}, "--scroll-bars is when-scrolling, always or automatic: never", 2},
      {{"--keys-theme", " dark"}, "--keys-theme is auto, light or dark", 2},
      {{"--html-widths", "360,,640"}, "--html-widths is a list of widths above 0: 360,,640", 2},
      {{"--hot"}, "live editing requires the veda/hot feature; use scripts/veda-dev", 2},
      {{"--variant", "2"}, "--variant needs --playground", 2},
      {{"--whole-window", "--snap", "a.png"}, "--whole-window needs --playground and --snap", 2},
      {{"--cpu-boot", "dir"}, "--cpu-boot needs --snap", 2},
      {{"--window-script", "s.json", "--snap", "a.png"},
       "--window-script replays in a real window: it does not combine with a headless run (--script, --snap, "
       "--tree, ...)",
       2},
      {{"--window-script", "/nonexistent/velloran/script.json"},
       "/nonexistent/velloran/script.json: No such file or directory", 2},
      // --help ends the parse at once; a bad value before it ends it first.
      {{"--fps", "x", "--help"}, "not a number: x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    EXPECT_EXIT((void)Args::parse_split(c.list), testing::ExitedWithCode(c.status), testing::Eq(c.message + "\n"));
  }
}

TEST(DeveloperOptions, HelpPrintsTheUsageAndEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string golden = read_file(TEST_DATA_DIR "/tooling/usage.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(std::string(ta::usage()) + "\n", golden);
  for (const List& list : {List{"--help", "--fps", "x"}, List{"window", "-h"}}) {
    SCOPED_TRACE(list[0]);
    EXPECT_EXIT((void)Args::parse_split(list), testing::ExitedWithCode(0), testing::Eq(golden));
  }
}

TEST(DeveloperOptions, StartedEndsWithOneOnAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ta::started({});  // success returns
  EXPECT_EXIT(ta::started(std::unexpected(std::string("no agent tooling"))), testing::ExitedWithCode(1),
              testing::Eq("no agent tooling\n"));
}

TEST(DeveloperOptions, UnknownSceneListsTheScenes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<veda::tooling::NamedScene<int>> scenes = {{"home", [](int s) { return s + 1; }},
                                                              {"empty", [](int) { return 0; }}};
  EXPECT_EQ(veda::tooling::with_scene(scenes, 5, std::nullopt), 5);
  EXPECT_EQ(veda::tooling::with_scene(scenes, 5, std::string("home")), 6);
  EXPECT_EXIT((void)veda::tooling::with_scene(scenes, 5, std::string("lo\"st")), testing::ExitedWithCode(2),
              testing::Eq("no scene \"lo\\\"st\"; scenes: home, empty\n"));
}

TEST(DeveloperOptions, RelaunchDropsTheWindowScript) {
  EXPECT_EQ(ta::without_relaunch_drops({"--window-script", "s.json", "--scene", "home"}), (List{"--scene", "home"}));
  EXPECT_EQ(ta::without_relaunch_drops({"a", "--window-script=s.json", "b", "--window-script=", "--window-scripts"}),
            (List{"a", "b", "--window-scripts"}));
  EXPECT_EQ(ta::without_relaunch_drops({"x", "--window-script"}), (List{"x"}));
}

TEST(DeveloperOptions, RuntimeForBuildsTheWindowsCoreWithItsTitleAndForcedContrast) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    if (forced)
      ::setenv("VEDA_INCREASE_CONTRAST", "1", 1);
    else
      ::unsetenv("VEDA_INCREASE_CONTRAST");
    int woken = 0;
    auto core = veda::tooling::runtime_for({}, std::string("Notes"), false, [&] { ++woken; }, 300, 200, 2);
    EXPECT_EQ(core.viewport, (std::array<float, 2>{300, 200}));
    EXPECT_EQ(core.scale, 2);
    EXPECT_FALSE(core.dark);
    EXPECT_NE(core.text, nullptr);
    EXPECT_EQ(core.host.title.text, "Notes");
    EXPECT_EQ(core.host.increase_contrast, forced);
  }
  ::unsetenv("VEDA_INCREASE_CONTRAST");
  auto untitled = veda::tooling::runtime_for({}, std::nullopt, true, nullptr, 10, 10, 1);
  EXPECT_TRUE(untitled.host.title.text.empty());
}

}  // namespace
