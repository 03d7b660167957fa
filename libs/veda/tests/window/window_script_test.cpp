// Window scripts: reading, when events fall due, and the exact lines a harness reads.
#include <veda/runtime/core.hpp>
#include <veda/window/host/window_script.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace ws = veda::window::host::window_script;
using std::chrono::milliseconds;
using std::chrono::seconds;

const base::Instant SCRIPT_T0{5'000'000'000};

veda::runtime::RuntimeCore script_core() { return veda::runtime::RuntimeCore(true, nullptr, 400, 300, 1); }

ws::WindowScript script_of(std::string_view json) {
  auto events = ws::read_window_script(json);
  EXPECT_TRUE(events) << events.error();
  return ws::WindowScript(events ? *events : std::vector<ws::Event>{}, SCRIPT_T0);
}

TEST(WindowScript, ReadingRefusesBadEntriesAndClampsHugeTimes) {
  struct Case {
    const char* json;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"([{"t": 0, "kind": "Mark", "name": "a"}])", ""},
      {R"({"t": 0})", "a window script is a JSON array of events"},
      {R"([{"kind": "Move"}])", "window script event 0: needs a number \"t\" and a string \"kind\""},
      {R"([{"t": 1, "kind": "Mark"}, {"t": 1, "kind": "Hover"}])", "window script event 1: unknown kind \"Hover\""},
      {R"([{"t": 1, "kind": "Move", "at": [1]}])", "window script event 0: \"at\" is a pair of numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto got = ws::read_window_script(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // 2^64 seconds and beyond waits the longest time instead of stopping the program.
  auto s = script_of(R"([{"t": 1e300, "kind": "Mark", "name": "late"}])");
  s.first_frame(SCRIPT_T0);
  ASSERT_TRUE(s.next_event_at());
  EXPECT_EQ(*s.next_event_at(), SCRIPT_T0 + seconds(static_cast<std::int64_t>(ws::LONGEST_TIME)));
}

TEST(WindowScript, MarksAndDoneLinesInFileOrder) {
  auto core = script_core();
  auto s = script_of(R"([{"t": 0.5, "kind": "Mark", "name": "one"}, {"t": 0.5, "kind": "Mark", "name": "two"},
                      {"t": 1.25, "kind": "Move", "at": [10, 20]}])");
  EXPECT_EQ(s.next_event_at(), std::nullopt);  // no frame yet
  s.first_frame(SCRIPT_T0 + seconds(1));
  EXPECT_EQ(s.next_event_at(), SCRIPT_T0 + milliseconds(1500));
  auto [lines, replayed] = s.replay(SCRIPT_T0 + milliseconds(1600), core);
  EXPECT_EQ(lines, (std::vector<std::string>{"veda-mark one 0.5 0.600", "veda-mark two 0.5 0.600"}));
  EXPECT_FALSE(replayed);
  std::tie(lines, replayed) = s.replay(SCRIPT_T0 + milliseconds(2300), core);
  EXPECT_EQ(lines, (std::vector<std::string>{"veda-script-done 1.25 1.300"}));
  EXPECT_TRUE(replayed);
  EXPECT_TRUE(s.done());
  EXPECT_EQ(s.next_event_at(), std::nullopt);
}

TEST(WindowScript, FailuresStopTheReplay) {
  auto core = script_core();
  auto never = script_of(R"([{"t": 0, "kind": "Move", "at": [1, 1]}])");
  EXPECT_TRUE(never.replay(SCRIPT_T0 + seconds(9), core).first.empty());
  const auto lines = never.replay(SCRIPT_T0 + seconds(10), core).first;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "veda-script-error 0 10.000 no frame was drawn within 10 s: the script never started");
  EXPECT_TRUE(never.failed());
  EXPECT_TRUE(never.replay(SCRIPT_T0 + seconds(20), core).first.empty());  // once

  auto missing = script_of(R"([{"t": 0.25, "kind": "Down", "key": "save"}, {"t": 0.5, "kind": "Up", "by": [0, 0]}])");
  missing.first_frame(SCRIPT_T0);
  EXPECT_EQ(missing.replay(SCRIPT_T0 + seconds(1), core).first,
            (std::vector<std::string>{"veda-script-error 0.25 1.000 no element with key \"save\""}));
  EXPECT_EQ(missing.next_event_at(), std::nullopt);

  auto resize = script_of(R"([{"t": 0, "kind": "Resize"}])");
  resize.first_frame(SCRIPT_T0);
  EXPECT_EQ(resize.replay(SCRIPT_T0, core).first,
            (std::vector<std::string>{"veda-script-error 0 0.000 a window does not replay Resize"}));
}

TEST(WindowScript, OffsetsMoveFromTheLastDownPoint) {
  auto core = script_core();
  auto s = script_of(R"([{"t": 0, "kind": "Down", "at": [40, 30]}, {"t": 0, "kind": "Move", "by": [5, -2]}])");
  s.first_frame(SCRIPT_T0);
  (void)s.replay(SCRIPT_T0, core);
  ASSERT_TRUE(core.pointer.pointer);
  EXPECT_EQ(*core.pointer.pointer, (std::array<float, 2>{45, 28}));
}

}  // namespace
