// The tour's step machine, the launch decision and the marker files.
#include <velloran_agent/onboarding/flow.hpp>
#include <velloran_agent/onboarding/launch.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace tour_flow_test {

namespace flow = ::velloran_agent::onboarding::flow;
namespace onboarding = ::velloran_agent::onboarding;
using flow::Effect;
using flow::Event;
using flow::Step;
using K = Event::Kind;

flow::Flow at(Step step, bool trusted = false, bool tiling = false) {
  flow::Flow f;
  f.step = step;
  f.trusted = trusted;
  f.tiling = tiling;
  return f;
}

TEST(TourFlow, OneTableOverEventStepAndCondition) {
  struct Case {
    const char* name;
    flow::Flow from;
    Event event;
    Effect effect;
    Step step;
    std::int8_t direction;
  };
  const Event granted = Event::changed({true, false, false});
  const Case cases[] = {
      {"status grants on setup", at(Step::Setup), granted, Effect::Granted, Step::Setup, 0},
      {"status while trusted", at(Step::Setup, true), granted, Effect::None, Step::Setup, 0},
      {"status off setup", at(Step::Welcome), granted, Effect::None, Step::Welcome, 0},
      {"continue welcome", at(Step::Welcome), Event::of(K::Continue), Effect::None, Step::Setup, 1},
      {"continue setup trusted", at(Step::Setup, true), Event::of(K::Continue), Effect::None, Step::Arrange, 1},
      {"continue setup untrusted", at(Step::Setup), Event::of(K::Continue), Effect::None, Step::Setup, 0},
      {"continue arrange", at(Step::Arrange), Event::of(K::Continue), Effect::ArrangeAndStart, Step::Try, 1},
      {"continue try", at(Step::Try), Event::of(K::Continue), Effect::Finish, Step::Try, 0},
      {"back welcome", at(Step::Welcome), Event::of(K::Back), Effect::None, Step::Welcome, 0},
      {"back setup", at(Step::Setup), Event::of(K::Back), Effect::None, Step::Welcome, -1},
      {"back arrange", at(Step::Arrange), Event::of(K::Back), Effect::None, Step::Setup, -1},
      {"back try", at(Step::Try), Event::of(K::Back), Effect::None, Step::Try, 0},
      {"grant untrusted", at(Step::Setup), Event::of(K::Grant), Effect::AskPermission, Step::Setup, 0},
      {"grant trusted", at(Step::Setup, true), Event::of(K::Grant), Effect::None, Step::Setup, 0},
      {"grant elsewhere", at(Step::Welcome), Event::of(K::Grant), Effect::None, Step::Welcome, 0},
      {"login on try", at(Step::Try), Event::of(K::ToggleLaunchAtLogin), Effect::ToggleLaunchAtLogin, Step::Try, 0},
      {"login elsewhere", at(Step::Arrange), Event::of(K::ToggleLaunchAtLogin), Effect::None, Step::Arrange, 0},
      {"skip tiling", at(Step::Arrange, true, true), Event::of(K::Skip), Effect::None, Step::Try, 1},
      {"skip not tiling", at(Step::Arrange, true), Event::of(K::Skip), Effect::Finish, Step::Arrange, 0},
      {"skip elsewhere", at(Step::Setup), Event::of(K::Skip), Effect::None, Step::Setup, 0},
      {"undo try", at(Step::Try), Event::of(K::Undo), Effect::Undo, Step::Arrange, -1},
      {"undo elsewhere", at(Step::Arrange), Event::of(K::Undo), Effect::None, Step::Arrange, 0},
      {"close welcome", at(Step::Welcome), Event::of(K::Close), Effect::Finish, Step::Welcome, 0},
      {"close setup", at(Step::Setup), Event::of(K::Close), Effect::Finish, Step::Setup, 0},
      {"close arrange", at(Step::Arrange), Event::of(K::Close), Effect::Finish, Step::Arrange, 0},
      {"close try", at(Step::Try), Event::of(K::Close), Effect::Finish, Step::Try, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flow::Flow f = c.from;
    EXPECT_EQ(f.on(c.event), c.effect);
    EXPECT_EQ(f.step, c.step);
    EXPECT_EQ(f.direction, c.direction);
  }
  flow::Flow f = at(Step::Setup);
  (void)f.on(Event::of(K::Grant));
  EXPECT_TRUE(f.asked);
  (void)f.on(Event::changed({true, true, true}));
  EXPECT_TRUE(f.trusted && f.launch_at_login && f.tiling);
  flow::Flow closed = at(Step::Try, true, true);
  (void)closed.on(Event::of(K::Close));
  EXPECT_EQ(closed, at(Step::Try, true, true));
}

class Markers : public agent_test::ScratchDir {
 protected:
  velloran::config::Env env() const {
    const std::string folder = dir_.string();
    return velloran::config::Env{[folder](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return folder;
      return std::nullopt;
    }};
  }
  std::filesystem::path step_file() const { return dir_ / "onboarding-step"; }
  std::filesystem::path done_file() const { return dir_ / "onboarding-complete"; }
};

TEST_F(Markers, LaunchDecisionOverStepFilesAndTrust) {
  struct Case {
    const char* step;  // null: no step file; "\x01": a folder in its place (unreadable)
    bool trusted;
    std::optional<Step> want;
    bool completes;
  };
  const Case cases[] = {
      {" arrange\n", true, Step::Arrange, false}, {" arrange\n", false, Step::Arrange, false},
      {"setup", true, Step::Setup, false},        {"rules", false, Step::Arrange, false},
      {"done", true, Step::Arrange, false},       {"welcome", true, std::nullopt, true},
      {"welcome", false, Step::Welcome, false},   {"", true, std::nullopt, true},
      {nullptr, true, std::nullopt, true},        {nullptr, false, Step::Welcome, false},
      {"\x01", true, std::nullopt, true},         {"\x01", false, Step::Welcome, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step ? c.step : "(none)");
    std::filesystem::remove_all(done_file());
    std::filesystem::remove_all(step_file());
    const bool unreadable = c.step && std::string_view(c.step) == "\x01";
    if (unreadable) {
      std::filesystem::create_directory(step_file());
    } else if (c.step) {
      agent_test::write_file(step_file(), c.step);
    }
    EXPECT_EQ(onboarding::launch_decision(env(), c.trusted), c.want);
    ASSERT_EQ(std::filesystem::exists(done_file()), c.completes);
    if (c.completes) {
      EXPECT_EQ(agent_test::read_file(done_file()), "1\n");
      struct stat st {};
      ASSERT_EQ(::stat(done_file().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      if (!unreadable) {
        EXPECT_FALSE(std::filesystem::exists(step_file()));
      }
    }
  }
}

TEST_F(Markers, StepsAreRecordedByName) {
  flow::record_step(Step::Arrange, env());
  EXPECT_EQ(agent_test::read_file(step_file()), "arrange");
  flow::record_step(Step::Welcome, env());
  EXPECT_EQ(agent_test::read_file(step_file()), "welcome");
  EXPECT_EQ(onboarding::launch_decision(env(), false), Step::Welcome);
  flow::record_completion(env());
  EXPECT_FALSE(std::filesystem::exists(step_file()));
  EXPECT_EQ(onboarding::launch_decision(env(), false), std::nullopt);
}

TEST_F(Markers, AFailedCompletionKeepsTheStepFile) {
  agent_test::write_file(step_file(), "setup");
  std::filesystem::create_directory(done_file());
  agent_test::write_file(done_file() / "x", "");  // a folder that cannot be replaced by the file
  auto done = flow::record_completion_at(dir_);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().find("onboarding-complete"), std::string::npos) << done.error();
  EXPECT_TRUE(std::filesystem::exists(step_file()));
  // Silent for the tour: nothing thrown, the step file stays.
  flow::record_completion(env());
  EXPECT_TRUE(std::filesystem::exists(step_file()));
  const velloran::config::Env nothing{[](const char*) -> std::optional<std::string> { return std::nullopt; }};
  flow::record_step(Step::Setup, nothing);
  EXPECT_EQ(onboarding::launch_decision(nothing, true), std::nullopt);
}

}  // namespace tour_flow_test
