#include <veda/host/app/app.hpp>
#include <veda/host/app/handle.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/runtime.hpp>
#include <veda/tooling/args.hpp>

#include "../window/sim_rig.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace hub = veda::app::requests;
namespace loop = veda::window::event_loop;

struct HubApp {
  std::vector<std::string> log;
};

veda::app::App<HubApp> hub_app() {
  veda::app::AppSpec<HubApp> spec;
  spec.name = "Hub";
  spec.view = [](HubApp&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  spec.state = [] { return HubApp{}; };
  return veda::app::App<HubApp>(std::move(spec));
}

TEST(AppRun, DeveloperOptionsDecideWhetherTheLoopRuns) {
  constexpr std::string_view TOOLING = "this build has no agent tooling (--snap, --tree, --script, --trace, --strip, "
                                       "--video, ...)";
  struct Case {
    std::vector<std::string> args;
    bool runs;
  };
  // A traced real window writes its trace: into the temporary folder, not the working one.
  const std::string trace = (std::filesystem::temp_directory_path() / "veda-app-test-trace.jsonl").string();
  const Case cases[] = {
      {{}, true},
      {{"--frames", "3"}, false},
      {{"--frames", "3", "--native"}, true},
      {{"--native", "--duration", "auto", "--script", "s.txt", "--trace", trace, "--out", "o"}, true},
      {{"--duration", "2.5"}, false},
      {{"--out", "o"}, false},
      // Headless options are never served, not even with --native.
      {{"--snap", "a.png", "--native"}, false},
      {{"--native", "--list-scenes"}, false},
      {{"--first-pixels", "--native"}, false},
      {{"--list-windows"}, false},
      {{"--html", "a.html"}, false},
      {{"--desktop", "d"}, false},
      {{"--strip", "s"}, false},
      {{"--video", "v", "--native"}, false},
      {{"--tree", "t.txt"}, false},
      {{"--unknown", "--frames-per"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    sim_rig::SimRig rig;
    auto result = hub_app().args(c.args).try_run();
    EXPECT_EQ(result.has_value(), c.runs);
    // A refused run never builds the loop.
    EXPECT_EQ(rig.built, c.runs);
    if (!c.runs) {
      EXPECT_TRUE(result.error().starts_with(TOOLING)) << result.error();
    }
  }
  std::filesystem::remove(trace);
  // A count that is missing is a usage error.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)hub_app().args({"--frames"}).try_run(), testing::ExitedWithCode(2),
              testing::HasSubstr("--frames needs a value"));
}

TEST(AppRun, TheLoopStartsTheBuildersWindowKeyedMainThenItsChildren) {
  sim_rig::SimRig rig;
  std::vector<std::string> keys;
  rig.loop->at(rig.loop->clock().now(), [&](platform::ui::sim::SimLoop&) {
    for (const auto& h : loop::running()->hosts()) keys.push_back(h ? h->key().value_or("?") : "(empty)");
  });
  auto app = hub_app().args({"--native", "--frames", "12"});
  app.accessory = true;
  auto child = hub_app();
  child.spec.name = "Child";
  app.windows.push_back(std::make_shared<veda::window::spec::Erased<HubApp>>(std::move(child), "child",
                                                                             veda::window::spec::WindowOptions{}, true));
  ASSERT_TRUE(std::move(app).try_run().has_value());
  EXPECT_EQ(keys, (std::vector<std::string>{"main", "child"}));
  EXPECT_EQ(rig.loop->windows().size(), 0u);  // dropped with their hosts
}

TEST(AppRun, WithoutAnArgumentListTheProcesssOwnArgumentsAreParsed) {
  // The test program's own options are none of the developer options.
  EXPECT_EQ(veda::tooling::args::Args::parse(), veda::tooling::args::Args{});
  sim_rig::SimRig rig;
  EXPECT_TRUE(hub_app().try_run().has_value());
}

TEST(AppParts, TheSceneHookOrTheNamedSceneBuildsTheStateAndTheHubComesAlong) {
  struct Case {
    bool hook;
    std::optional<std::string> scene;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {false, std::nullopt, {"made"}},
      {false, "home", {"made", "home"}},
      {false, "empty", {}},
      {true, "dark", {"scene dark"}},
      {true, std::nullopt, {"scene "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene.value_or("(none)"));
    auto app = hub_app();
    app.spec.state = [] { return HubApp{{"made"}}; };
    app.spec.scenes = {{"home", [](HubApp& s) { s.log.push_back("home"); }},
                       {"empty", [](HubApp& s) { s.log.clear(); }}};
    if (c.hook) app.scene_hook = [](std::string_view name) { return HubApp{{"scene " + std::string(name)}}; };
    const auto handle = app.handle();
    auto parts = std::move(app).into_parts(c.scene);
    EXPECT_EQ(parts.state.log, c.log);
    EXPECT_EQ(parts.scene, c.scene);
    EXPECT_EQ(parts.shared, handle.shared());
    EXPECT_TRUE(static_cast<bool>(parts.hooks.view));
  }
}

// Without a scene hook, a --scene the app does not have is a usage error naming its scenes.
TEST(AppParts, AnUnknownSceneEndsTheProcessWithTheAppsSceneNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto parts_of = [](std::vector<std::string> names, std::string scene) {
    auto app = hub_app();
    for (auto& name : names) app.spec.scenes.emplace_back(std::move(name), [](HubApp&) {});
    (void)std::move(app).into_parts(std::move(scene));
  };
  EXPECT_EXIT(parts_of({"home", "empty"}, "lost"), testing::ExitedWithCode(2),
              testing::Eq("no scene \"lost\"; scenes: home, empty\n"));
  EXPECT_EXIT(parts_of({}, "dark"), testing::ExitedWithCode(2), testing::Eq("no scene \"dark\"; scenes: \n"));
}

// A window's runtime over a bare core, as the host drains it.
struct HubRig {
  veda::runtime::Runtime<HubApp> rt{veda::runtime::RuntimeCore(true, nullptr, 400, 300, 1), HubApp{}, {}, {}, {}};
  std::shared_ptr<hub::Shared<HubApp>> shared = std::make_shared<hub::Shared<HubApp>>();
  veda::app::AppHandle<HubApp> handle{shared};
  int wakes = 0;

  HubRig() { rt.core.commit.rebuild = false; }
  void connect() {
    shared->core->connect(std::make_shared<const std::function<void()>>([this] { ++wakes; }));
  }
  hub::HostRequests drain(hub::HostFlags& flags) { return shared->drain_window(rt, flags); }
};

TEST(AppDrain, UpdatesQueuedBeforeConnectRunInOrderEachInItsOwnTransaction) {
  HubRig rig;
  rig.handle.update_if([](HubApp& a, veda::el::Tx& tx) {
    a.log.push_back("first");
    tx.scroll_into_view("row");
    return false;
  });
  rig.handle.update_if([](HubApp& a, veda::el::Tx& tx) {
    // A fresh transaction: nothing of the first one's requests.
    a.log.push_back(tx.reveals.empty() ? "second" : "second saw the first");
    return false;
  });
  EXPECT_EQ(rig.wakes, 0);
  rig.connect();
  EXPECT_EQ(rig.wakes, 1);

  hub::HostFlags flags;
  rig.drain(flags);
  EXPECT_EQ(rig.rt.app.log, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(flags.updated);
  EXPECT_TRUE(flags.frame_needed);  // the first needed one
  EXPECT_FALSE(rig.rt.core.commit.rebuild);
  EXPECT_FALSE(rig.shared->has_updates());
}

TEST(AppDrain, ChangesRebuildAndAQuietUpdateNeedsNoFrame) {
  struct Case {
    const char* name;
    bool changed;
    bool frame;
  };
  const Case cases[] = {{"quiet", false, false}, {"changed", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    rig.handle.update_if([&](HubApp&, veda::el::Tx&) { return c.changed; });
    hub::HostFlags flags;
    rig.drain(flags);
    EXPECT_TRUE(flags.updated);
    EXPECT_EQ(flags.frame_needed, c.frame);
    EXPECT_EQ(rig.rt.core.commit.rebuild, c.changed);
  }
  // Nothing queued: nothing ran.
  HubRig idle;
  hub::HostFlags flags;
  idle.drain(flags);
  EXPECT_FALSE(flags.updated || flags.frame_needed);
}

TEST(AppDrain, AnUpdatesWindowRequestNewerThanTheOpenOneMarksTheCore) {
  struct Case {
    const char* name;
    bool open_first;  // open before the update makes its request, else after it
    std::uint8_t state;
    std::uint8_t expect;
  };
  const Case cases[] = {
      {"newer, none yet", true, 0, 1}, {"newer, base", true, 2, 3},  {"newer, already", true, 1, 1},
      {"newer, both", true, 3, 3},     {"older than open", false, 0, 0}, {"older, base", false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    rig.rt.core.host.window_request = c.state;
    if (c.open_first) rig.shared->core->open();
    const std::uint64_t made = hub::next_window_order();
    if (!c.open_first) rig.shared->core->open();
    rig.handle.update_if([made](HubApp&, veda::el::Tx& tx) {
      tx.window_request = made;
      return false;
    });
    hub::HostFlags flags;
    const hub::HostRequests taken = rig.drain(flags);
    EXPECT_TRUE(taken.window.has_value());
    EXPECT_EQ(rig.rt.core.host.window_request, c.expect);
    EXPECT_FALSE(rig.shared->core->asks_window());  // the drain took the record
  }
  // No update asked: the byte stays.
  HubRig rig;
  rig.rt.core.host.window_request = 2;
  rig.handle.update([](HubApp&, veda::el::Tx&) {});
  hub::HostFlags flags;
  rig.drain(flags);
  EXPECT_EQ(rig.rt.core.host.window_request, 2);
}

TEST(AppDrain, AnUpdateThatQueuesAnotherLeavesItForTheNextDrain) {
  HubRig rig;
  rig.connect();
  rig.handle.update([&rig](HubApp& a, veda::el::Tx&) {
    a.log.push_back("outer");
    rig.handle.update([](HubApp& b, veda::el::Tx&) { b.log.push_back("inner"); });
  });
  hub::HostFlags flags;
  rig.drain(flags);
  EXPECT_EQ(rig.rt.app.log, (std::vector<std::string>{"outer"}));
  EXPECT_TRUE(rig.shared->has_updates());
  rig.drain(flags);
  EXPECT_EQ(rig.rt.app.log, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(rig.wakes, 3);  // connect, and one per queued update
}

TEST(AppHub, AWakerMayReplaceItselfWhileItRuns) {
  hub::SharedCore core;
  int later = 0;
  auto later_waker = std::make_shared<const std::function<void()>>([&later] { ++later; });
  int first = 0;
  // Re-enters the waker lock, and drops the last outside share of the running waker.
  core.connect(std::make_shared<const std::function<void()>>([&] {
    if (++first == 1) core.connect(later_waker);
  }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(later, 1);
  core.open();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(later, 2);
}

TEST(AppHub, TheFirstOpenOfAProcessIsNumberedOne) {
  // A process of its own: other tests have taken numbers in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        hub::SharedCore core;
        core.open();
        const hub::HostRequests first = core.take_window();
        const hub::HostRequests second = core.take_window();
        const bool ok = first.window.has_value() && first.order == 1 && !second.window && second.order == 0;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
