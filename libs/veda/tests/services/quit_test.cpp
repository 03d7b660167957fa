#include <veda/el/quit.hpp>

#include <platform/app_delegate.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quit_test_cases {

using namespace veda::quit;
using Phase = State::Phase;

std::string effect_names(const std::vector<Effect>& effects) {
  std::string out;
  for (const auto e : effects) {
    if (!out.empty()) out += ",";
    out += e == Effect::RunHooks ? "RunHooks" : e == Effect::ExitLoop ? "ExitLoop" : "Relaunch";
  }
  return out;
}

TEST(QuitState, TheTable) {
  struct Case {
    const char* name;
    State before;
    Event event;
    bool relaunch;
    std::string effects;
    State after;
    bool started = false;
  };
  const State running{};
  const State quitting{Phase::Quitting, false, false};
  const State quitting_relaunch{Phase::Quitting, false, true};
  const State hooked{Phase::Quitting, true, false};
  const State leaving{Phase::Leaving, false, true};
  const State ended{Phase::Ended, false, false};
  const Case cases[] = {
      {"request with loop exit", running, Event::request(true), false, "RunHooks,ExitLoop", quitting, true},
      {"request asking a relaunch", running, Event::request(false), true, "RunHooks", quitting_relaunch, true},
      {"exit while running", running, Event::exit(), false, "", ended},
      {"hooks done while running", running, Event::hooks_done(), false, "", running},
      {"a second request before the hooks ran", quitting, Event::request(true), true, "RunHooks,ExitLoop",
       quitting_relaunch},
      {"a request after the hooks ran", hooked, Event::request(true), false, "ExitLoop", hooked},
      {"a request after the hooks ran, no loop exit", hooked, Event::request(false), false, "", hooked},
      {"the relaunch wish is kept", quitting_relaunch, Event::request(false), false, "RunHooks", quitting_relaunch},
      {"hooks done", quitting, Event::hooks_done(), false, "", hooked},
      {"loop exiting", quitting_relaunch, Event::loop_exiting(), false, "", leaving},
      {"exit relaunches", quitting_relaunch, Event::exit(), false, "Relaunch", State{Phase::Ended, false, true}},
      {"exit without a wish", quitting, Event::exit(), false, "", ended},
      {"exit after leaving the loop never relaunches", leaving, Event::exit(), false, "",
       State{Phase::Ended, false, true}},
      {"leaving ignores requests", leaving, Event::request(true), true, "", leaving},
      {"ended is final", ended, Event::request(true), true, "", ended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = c.before;
    const auto step_result = step(s, c.event, c.relaunch);
    EXPECT_EQ(effect_names(step_result.effects), c.effects);
    EXPECT_EQ(s.phase, c.after.phase);
    EXPECT_EQ(s.hooks_done, c.after.hooks_done);
    EXPECT_EQ(s.relaunch, c.after.relaunch);
    EXPECT_EQ(step_result.started, c.started);
  }
}

TEST(QuitWatch, OneLineEveryThreeSeconds) {
  base::VirtualClock clock;
  const auto started = clock.now();
  std::vector<std::string> lines;
  int step_index = 0;
  const std::function<std::string()> where = [&] {
    // A milestone shows up after the first report.
    return step_index++ == 0 ? where_the_quit_is(std::nullopt)
                             : where_the_quit_is(std::pair{std::string_view("quit.hooks"), std::chrono::milliseconds(12)});
  };
  int polls = 0;
  // No quit in progress at the first wake: no line then.
  const std::function<std::optional<base::Instant>()> since = [&]() -> std::optional<base::Instant> {
    if (polls++ == 0) return std::nullopt;
    return started;
  };
  watch(clock, since, where, [&](const std::string& line) {
    lines.push_back(line);
    return lines.size() < 3;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "veda: still quitting 6000 ms after the quit started: no step\n",
                       "veda: still quitting 9000 ms after the quit started: last step quit.hooks, 12 ms ago\n",
                       "veda: still quitting 12000 ms after the quit started: last step quit.hooks, 12 ms ago\n",
                   }));
}

TEST(QuitRelaunch, ArgumentsLeaveTheWindowScriptOut) {
  const std::vector<std::string> args = {"--playground", "--window-script", "demo.json", "--window-script=x.json",
                                         "velloran://open", "--window-scripted"};
  EXPECT_EQ(relaunch::arguments(args),
            (std::vector<std::string>{"--playground", "velloran://open", "--window-scripted"}));
}

TEST(QuitRelaunch, WaitingForThePredecessor) {
  struct Case {
    std::optional<std::string_view> value;
    int alive_checks;  // how long the old process lives; -1 forever
    relaunch::Waited waited;
    std::chrono::milliseconds elapsed;
  };
  const Case cases[] = {
      {std::nullopt, -1, relaunch::Waited::NotAsked, {}},
      {"abc", -1, relaunch::Waited::NotAsked, {}},
      {"", -1, relaunch::Waited::NotAsked, {}},
      {"4294967296", -1, relaunch::Waited::NotAsked, {}},
      {"77", -1, relaunch::Waited::Itself, {}},
      {"+77", -1, relaunch::Waited::Itself, {}},
      {"41", 3, relaunch::Waited::Gone, std::chrono::milliseconds(75)},
      {"+41", -1, relaunch::Waited::TimedOut, std::chrono::milliseconds(10'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("(unset)")));
    base::VirtualClock clock;
    const auto start = clock.now();
    int checks = 0;
    const auto waited = relaunch::wait_for(c.value, 77, clock, [&](std::int32_t pid) {
      EXPECT_EQ(pid, 41);
      return c.alive_checks < 0 || checks++ < c.alive_checks;
    });
    EXPECT_EQ(waited, c.waited);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().saturating_since(start)), c.elapsed);
  }
}

TEST(QuitTerminate, LogOutRunsTheQuitHooksFirst) {
  reset();
  auto& app = platform::appkit::Application::shared();
  app.reset();
  auto* cls = platform::appkit::Runtime::shared().define("QuitTestDelegate", platform::appkit::Runtime::shared().root());
  ASSERT_NE(cls, nullptr);
  platform::appkit::Object delegate(cls);
  app.set_delegate(&delegate);
  int hooks = 0;
  mac::install([&] { ++hooks; });
  EXPECT_EQ(app.terminate(), platform::appkit::TerminateReply::Now);
  EXPECT_EQ(hooks, 1);
  // The hooks ran once: the loop's own request now only ends the loop.
  EXPECT_EQ(send(0), std::vector<std::uint8_t>{1});
  reset();

  // A delegate that answers the request itself keeps its answer.
  auto* own = platform::appkit::Runtime::shared().define("QuitTestOwnDelegate", platform::appkit::Runtime::shared().root());
  own->add_method(platform::appkit::SHOULD_TERMINATE, "Q@:@",
                  [](platform::appkit::Object&, std::span<const platform::appkit::Argument>) { return 0; });
  platform::appkit::Object keeper(own);
  app.set_delegate(&keeper);
  mac::install([&] { ++hooks; });
  EXPECT_EQ(app.terminate(), platform::appkit::TerminateReply::Cancel);
  EXPECT_EQ(hooks, 1);
  app.reset();
  reset();
}

}  // namespace quit_test_cases
