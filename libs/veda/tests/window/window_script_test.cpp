// Window scripts: when events fall due, where they land, and the exact lines a harness reads.
#include <veda/runtime/core.hpp>
#include <veda/host/runtime.hpp>
#include <veda/host/window/host/window_script.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace ws = veda::window::host::window_script;
using std::chrono::milliseconds;
using std::chrono::seconds;

const base::Instant SCRIPT_T0{5'000'000'000};

struct ScriptState {};
struct ScriptRig {
  veda::runtime::Runtime<ScriptState> rt{veda::runtime::RuntimeCore(true, nullptr, 400, 300, 1), ScriptState{}, {}, {}, {}};
  std::pair<std::vector<std::string>, bool> replay(ws::WindowScript& s, base::Instant now) {
    auto driver = rt.driver();
    return s.replay(now, rt.core, driver);
  }
};

ws::WindowScript script_of(std::string_view json) {
  return ws::WindowScript(veda::tooling::load_script(nlohmann::json::parse(json)), SCRIPT_T0);
}

TEST(WindowScript, HugeTimesAreClamped) {
  // 2^64 seconds and beyond waits the longest time instead of stopping the program.
  auto s = script_of(R"([{"t": 1e300, "type": "mark", "name": "late"}])");
  s.first_frame(SCRIPT_T0);
  ASSERT_TRUE(s.next_event_at());
  EXPECT_EQ(*s.next_event_at(), SCRIPT_T0 + seconds(static_cast<std::int64_t>(ws::LONGEST_TIME)));
}

TEST(WindowScript, MarksAndDoneLinesInFileOrder) {
  ScriptRig rig;
  auto s = script_of(R"([{"t": 0.5, "type": "mark", "name": "one"}, {"t": 0.5, "type": "mark", "name": "two"},
                      {"t": 1.25, "type": "move", "x": 10, "y": 20}])");
  EXPECT_EQ(s.next_event_at(), std::nullopt);  // no frame yet
  s.first_frame(SCRIPT_T0 + seconds(1));
  EXPECT_EQ(s.next_event_at(), SCRIPT_T0 + milliseconds(1500));
  auto [lines, replayed] = rig.replay(s, SCRIPT_T0 + milliseconds(1600));
  EXPECT_EQ(lines, (std::vector<std::string>{"veda-mark one 0.5 0.600", "veda-mark two 0.5 0.600"}));
  EXPECT_FALSE(replayed);
  std::tie(lines, replayed) = rig.replay(s, SCRIPT_T0 + milliseconds(2300));
  EXPECT_EQ(lines, (std::vector<std::string>{"veda-script-done 1.25 1.300"}));
  EXPECT_TRUE(replayed);
  EXPECT_TRUE(s.done());
  EXPECT_EQ(s.next_event_at(), std::nullopt);
}

TEST(WindowScript, FailuresStopTheReplay) {
  ScriptRig rig;
  auto never = script_of(R"([{"t": 0, "type": "move", "x": 1, "y": 1}])");
  EXPECT_TRUE(rig.replay(never, SCRIPT_T0 + seconds(9)).first.empty());
  const auto lines = rig.replay(never, SCRIPT_T0 + seconds(10)).first;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "veda-script-error 0 10.000 no frame was drawn within 10 s: the script never started");
  EXPECT_TRUE(never.failed());
  EXPECT_TRUE(rig.replay(never, SCRIPT_T0 + seconds(20)).first.empty());  // once

  auto missing = script_of(R"([{"t": 0.25, "type": "down", "key": "save"}, {"t": 0.5, "type": "up"}])");
  missing.first_frame(SCRIPT_T0);
  EXPECT_EQ(rig.replay(missing, SCRIPT_T0 + seconds(1)).first,
            (std::vector<std::string>{"veda-script-error 0.25 1.000 no element with key \"save\""}));
  EXPECT_EQ(missing.next_event_at(), std::nullopt);

  auto resize = script_of(R"([{"t": 0, "type": "resize", "dw": 10}])");
  resize.first_frame(SCRIPT_T0);
  EXPECT_EQ(rig.replay(resize, SCRIPT_T0).first,
            (std::vector<std::string>{"veda-script-error 0 0.000 a window does not replay Resize"}));
}

TEST(WindowScript, ADragMovesFromItsPress) {
  ScriptRig rig;
  auto s = script_of(R"([{"t": 0, "type": "drag", "x": 40, "y": 30, "dx": 5, "dy": -2, "dur": 0.01}])");
  s.first_frame(SCRIPT_T0);
  const auto [lines, replayed] = rig.replay(s, SCRIPT_T0 + seconds(1));
  EXPECT_TRUE(replayed);
  EXPECT_EQ(lines, (std::vector<std::string>{"veda-script-done 0.03 1.000"}));
  ASSERT_TRUE(rig.rt.core.pointer.pointer);
  EXPECT_EQ(*rig.rt.core.pointer.pointer, (std::array<float, 2>{45, 28}));
}

}  // namespace
