#include "death.hpp"

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/trace.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace scene = dovu_diradi::scene;
namespace trace = dovu_diradi::trace;
using dovu_diradi::spring::Spring;

// A trace writing into a string the test can read.
struct Traced {
  trace::StringSink* sink = nullptr;
  std::unique_ptr<trace::MotionTrace> make() {
    auto s = std::make_unique<trace::StringSink>();
    sink = s.get();
    return std::make_unique<trace::MotionTrace>(std::move(s), 60.0, 2.0f, "view", "main");
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(sink->text());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

scene::Presented at_x(float x, float opacity = 1) {
  scene::Presented p;
  p.id = 42;
  p.rect = {x, 0, 10, 10};
  p.opacity = opacity;
  return p;
}

TEST(MotionTrace, FrameCountsAndChangedSamples) {
  Traced t;
  auto mt = t.make();
  const std::vector<scene::Presented> first{at_x(10.001f)};
  mt->frame(first, {}, {}, {}, 1.0);
  mt->frame(std::vector{at_x(10.004f)}, {}, {}, {}, 1.0 + 2.5 / 60);
  mt->frame(std::vector{at_x(10.004f, 0.504f)}, {}, {}, {}, 1.0 + 3.5 / 60);
  mt->frame(std::vector{at_x(10.006f, 0.504f)}, {}, {}, {}, 1.0 + 3.6 / 60);
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            R"({"t":1000,"n":1,"sc":2,"m":[{"id":1,"cls":"view","nm":"42","host":"main"}],"e":[[1,10,0,10,10,1,0,0]]})");
  EXPECT_EQ(lines[1], R"({"t":1041.667,"n":3,"sc":2})");
  EXPECT_EQ(lines[2], R"({"t":1058.333,"n":1,"sc":2,"e":[[1,10,0,10,10,0.504,0,0]]})");
  EXPECT_EQ(lines[3], R"({"t":1060,"n":1,"sc":2,"e":[[1,10.01,0,10,10,0.504,0,0]]})");
}

TEST(MotionTrace, EventsAndRemovals) {
  Traced t;
  auto mt = t.make();
  using dovu_diradi::store::MotionEvent;
  const std::vector<MotionEvent> events{{MotionEvent::Kind::Completed, false, 0, {}, 7, 3},
                                        {MotionEvent::Kind::Completed, true, 0, {}, 8, 3},
                                        {MotionEvent::Kind::Settled, false, 10, {}, 0, 3}};
  mt->event("custom");
  mt->frame(std::vector{at_x(1)}, {}, events, {}, 0);
  const std::vector<trace::NodeId> gone{42};
  mt->frame({}, gone, {}, {}, 0.01);
  mt->frame(std::vector{at_x(1)}, {}, {}, {}, 0.02);  // a node that comes back is sampled afresh
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string events_part =
      R"x({"t":0,"n":1,"sc":2,"ev":["completed #7 (replaced)","completed #8","settled 3:10","custom"])x";
  EXPECT_EQ(lines[0].substr(0, events_part.size()), events_part);
  EXPECT_EQ(lines[1], R"({"t":10,"n":1,"sc":2,"g":[1]})");
  EXPECT_EQ(lines[2], R"({"t":20,"n":1,"sc":2,"e":[[1,1,0,10,10,1,0,0]]})");
}

TEST(MotionTrace, JsonStrings) {
  EXPECT_EQ(trace::json_str("\t\"\xc3\xa9"), "\"\\u0009\\\"\xc3\xa9\"");
  EXPECT_EQ(trace::json_str("a\nb\\\x7f"), "\"a\\nb\\\\\x7f\"");
}

TEST(MotionTrace, Channels) {
  Traced t;
  auto mt = t.make();
  mt->channel("fill", "level", 0.123456f);
  mt->channels().owner("fill", 3, "pt");
  mt->frame({}, {}, {}, {}, 0);
  mt->channel("fill", "level", NAN);  // ignored
  mt->frame({}, {}, {}, {}, 0.1);
  mt->channels().remove("fill");
  mt->frame({}, {}, {}, {}, 0.2);
  mt->frame({}, {}, {}, {}, 0.3);
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            R"({"t":0,"n":1,"sc":2,"cm":[{"id":1,"name":"fill","kind":"level", "owner":3,"unit":"pt"}],"c":[[1,0.1235]]})");
  EXPECT_EQ(lines[1], R"({"t":100,"n":6,"sc":2})");
  EXPECT_EQ(lines[2], R"({"t":200,"n":6,"sc":2,"cg":[1]})");
  EXPECT_EQ(lines[3], R"({"t":300,"n":6,"sc":2})");
  EXPECT_DEATH(mt->channel("x", "speed", 1), motion_test::exact_line("unknown trace channel kind"));
}

// A scripted scene: insert, animate, travel, exit.
std::string scripted_trace() {
  Traced t;
  scene::Scene s;
  s.set_pixel_scale(2);
  s.set_trace(t.make());
  scene::InsertSpec root;
  root.frame = {0, 0, 200, 100};
  root.transition.enter_spring = Spring::make(0.3f, 0);
  root.transition.exit_spring = Spring::make(0.3f, 0);
  root.transition.enter.opacity = 0;
  s.insert_delayed(1, root, true, 0);
  scene::InsertSpec child = root;
  child.parent = 1;
  child.frame = {10, 10, 50, 20};
  child.transition.enter.opacity = 1;
  s.insert_delayed(2, child, false, 0);
  s.trace_name(2, "label");
  s.trace_namespace(2, std::pair<std::string, std::string>{"button", "popover"});
  double time = 0;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      time += 1.0 / 60;
      s.set_time(time);
      s.frame();
    }
  };
  frames(3);
  s.animate(2, scene::prop::OPACITY, 3, 0.5f, Spring::make(0.2f, 0));
  frames(3);
  scene::LayoutAnim travel = scene::LayoutAnim::springs(Spring::make(0.25f, 0));
  travel.travel = true;
  s.set_frame_drawn(2, {100, 40, 50, 20}, travel, {});
  frames(4);
  s.remove(1);
  frames(40);
  return t.sink->text();
}

TEST(MotionTrace, GoldenScriptedScene) {
  const std::string got = scripted_trace();
  // Appended rather than concatenated: g++ 12 at -O2 warns falsely on `string + literal`.
  std::string path = TEST_DATA_DIR;
  path += "/motion_trace.jsonl";
  if (std::getenv("MOTION_GOLDEN_UPDATE") != nullptr) std::ofstream(path, std::ios::binary) << got;
  EXPECT_TRUE(test_golden::text_matches(got, path));
}

}  // namespace
