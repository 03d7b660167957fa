#include <veda/host/shortcuts/attach.hpp>

#include <veda/el/tx.hpp>
#include <base/overloaded.hpp>
#include <platform/sim/hotkeys.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace shortcut_service_test_cases {

using namespace veda::shortcuts;
using namespace veda::shortcuts::machine;
using parse::Shortcut;

Shortcut sc(std::string_view text) { return *Shortcut::from_str(text); }

std::string attach_state(const Attachment& a) {
  if (std::holds_alternative<Unattached>(a)) return "Unattached";
  if (std::holds_alternative<Detached>(a)) return "Detached";
  const auto& at = std::get<Attached>(a);
  return "Attached(gen " + std::to_string(at.generation) + ", queue " + std::to_string(at.queue.size()) + ")";
}

std::string attach_effects(zevo_zovi::machine::Effects<AttachEffect> effects) {
  std::string out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (!out.empty()) out += ", ";
    std::visit(base::Overloaded{
                   [&](AttachEffect::WakeHost&) { out += "Wake"; },
                   [&](AttachEffect::RunHere&) { out += "RunHere"; },
                   [&](AttachEffect::MustQueue&) { out += "MustQueue"; },
                   [&](AttachEffect::Unavailable&) { out += "Unavailable"; },
                   [&](AttachEffect::Run& r) { out += "Run(" + std::to_string(r.jobs.size()) + ")"; },
                   [&](AttachEffect::Dropped& d) { out += "Dropped(" + std::to_string(d.jobs.size()) + ")"; },
               },
               e->v);
  }
  return out;
}

TEST(ShortcutMachines, Attachment) {
  const auto me = std::this_thread::get_id();
  std::thread::id other;
  std::thread([&] { other = std::this_thread::get_id(); }).join();
  const Wake wake = std::make_shared<const std::function<void()>>([] {});
  const auto job = [] { return Job([](veda::shortcuts::service::Engine&) {}); };
  const auto attached = [&](std::size_t queued) {
    Attached a{{}, me, wake, 7};
    for (std::size_t i = 0; i < queued; ++i) a.queue.push_back(job());
    return Attachment{std::move(a)};
  };
  struct Case {
    const char* name;
    std::function<Attachment()> state;
    std::function<AttachEvent()> event;
    std::string after;
    std::string effects;
  };
  const Case cases[] = {
      {"attach unattached", [] { return Attachment{Unattached{}}; }, [&] { return AttachEvent{AttachEvent::Attach{7, wake, me}}; },
       "Attached(gen 7, queue 0)", ""},
      {"attach detached", [] { return Attachment{Detached{}}; }, [&] { return AttachEvent{AttachEvent::Attach{8, wake, me}}; },
       "Attached(gen 8, queue 0)", ""},
      {"re-attach keeps the queue and wakes", [&] { return attached(2); },
       [&] { return AttachEvent{AttachEvent::Attach{9, wake, me}}; }, "Attached(gen 9, queue 2)", "Wake"},
      {"re-attach with nothing queued", [&] { return attached(0); },
       [&] { return AttachEvent{AttachEvent::Attach{9, wake, me}}; }, "Attached(gen 9, queue 0)", ""},
      {"call unattached", [] { return Attachment{Unattached{}}; }, [&] { return AttachEvent{AttachEvent::Call{me}}; },
       "Unattached", "Unavailable"},
      {"call detached", [] { return Attachment{Detached{}}; }, [&] { return AttachEvent{AttachEvent::Call{me}}; },
       "Detached", "Unavailable"},
      {"call on the host thread", [&] { return attached(0); }, [&] { return AttachEvent{AttachEvent::Call{me}}; },
       "Attached(gen 7, queue 0)", "RunHere"},
      {"call elsewhere", [&] { return attached(0); }, [&] { return AttachEvent{AttachEvent::Call{other}}; },
       "Attached(gen 7, queue 0)", "MustQueue"},
      {"queue unattached drops", [] { return Attachment{Unattached{}}; },
       [&] { return AttachEvent{AttachEvent::Queue{job()}}; }, "Unattached", ""},
      {"queue attached", [&] { return attached(1); }, [&] { return AttachEvent{AttachEvent::Queue{job()}}; },
       "Attached(gen 7, queue 2)", "Wake"},
      {"drain", [&] { return attached(2); }, [] { return AttachEvent{AttachEvent::Drain{7}}; },
       "Attached(gen 7, queue 0)", "Run(2)"},
      {"drain of another generation", [&] { return attached(2); }, [] { return AttachEvent{AttachEvent::Drain{6}}; },
       "Attached(gen 7, queue 2)", ""},
      {"drain of an empty queue", [&] { return attached(0); }, [] { return AttachEvent{AttachEvent::Drain{7}}; },
       "Attached(gen 7, queue 0)", ""},
      {"detach attached", [&] { return attached(3); }, [] { return AttachEvent{AttachEvent::Detach{}}; }, "Detached",
       "Dropped(3)"},
      {"detach unattached", [] { return Attachment{Unattached{}}; }, [] { return AttachEvent{AttachEvent::Detach{}}; },
       "Detached", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.state();
    const auto effects = attach_effects(step_attachment(state, c.event()));
    EXPECT_EQ(attach_state(state), c.after);
    EXPECT_EQ(effects, c.effects);
  }
}

// A backend that records its calls and fails on request.
struct ScriptedBackend final : Backend {
  std::vector<std::string>* log;
  std::optional<ShortcutError> fail_register;
  explicit ScriptedBackend(std::vector<std::string>* l) : log(l) {}
  ~ScriptedBackend() override { log->push_back("dropped"); }
  std::expected<void, ShortcutError> register_shortcut(ShortcutId id, const Shortcut&) override {
    log->push_back("register " + std::to_string(id));
    if (fail_register) return std::unexpected(*fail_register);
    return {};
  }
  std::expected<void, ShortcutError> unregister(ShortcutId id) override {
    log->push_back("unregister " + std::to_string(id));
    return {};
  }
};

std::string bind_state(const Bindings& b) {
  if (std::holds_alternative<Disconnected>(b)) return "Disconnected";
  std::string out = "Connected{";
  for (const auto& [id, s] : std::get<Connected>(b).bound) out += std::to_string(id) + ":" + s.to_string() + ";";
  return out + "}";
}

std::string bind_effects(zevo_zovi::machine::Effects<BindEffect> effects) {
  std::string out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (!out.empty()) out += ", ";
    std::visit(base::Overloaded{
                   [&](BindEffect::Fail& f) { out += "Fail(" + f.error.message() + ")"; },
                   [&](BindEffect::Connect& c) { out += "Connect(" + std::to_string(c.id) + ")"; },
                   [&](BindEffect::Register& r) { out += "Register(" + std::to_string(r.id) + ")"; },
                   [&](BindEffect::Unregister& u) { out += "Unregister(" + std::to_string(u.id) + ")"; },
                   [&](BindEffect::Claim& c) { out += "Claim(" + std::to_string(c.id) + ")"; },
                   [&](BindEffect::Release& r) { out += "Release(" + std::to_string(r.id) + ")"; },
                   [&](BindEffect::ReleaseAll& r) { out += "ReleaseAll(" + std::to_string(r.bound.size()) + ")"; },
                   [&](BindEffect::DropBackend&) { out += "DropBackend"; },
               },
               e->v);
  }
  return out;
}

TEST(ShortcutMachines, Bindings) {
  std::vector<std::string> log;
  const auto connected = [&](std::map<ShortcutId, Shortcut> bound) {
    return Bindings{Connected{std::make_unique<ScriptedBackend>(&log), std::move(bound)}};
  };
  const auto a = sc("cmd+a");
  const auto b = sc("cmd+b");
  struct Case {
    const char* name;
    std::function<Bindings()> state;
    std::function<BindEvent()> event;
    std::string after;
    std::string effects;
  };
  const Case cases[] = {
      {"register taken, disconnected", [] { return Bindings{}; }, [&] { return BindEvent{BindEvent::Register{1, a, true}}; },
       "Disconnected", "Fail(shortcut is already registered)"},
      {"register disconnected", [] { return Bindings{}; }, [&] { return BindEvent{BindEvent::Register{1, a, false}}; },
       "Disconnected", "Connect(1)"},
      {"register taken elsewhere", [&] { return connected({}); }, [&] { return BindEvent{BindEvent::Register{2, a, true}}; },
       "Connected{}", "Fail(shortcut is already registered)"},
      {"register a chord bound here", [&] { return connected({{1, a}}); },
       [&] { return BindEvent{BindEvent::Register{2, a, false}}; }, "Connected{1:super+a;}",
       "Fail(shortcut is already registered)"},
      {"register connected", [&] { return connected({{1, a}}); }, [&] { return BindEvent{BindEvent::Register{2, b, false}}; },
       "Connected{1:super+a;}", "Register(2)"},
      {"connected replaces any state", [&] { return connected({{1, a}}); },
       [&] { return BindEvent{BindEvent::Connected{std::make_unique<ScriptedBackend>(&log), 3, b}}; }, "Connected{}",
       "Register(3)"},
      {"registered", [&] { return connected({}); }, [&] { return BindEvent{BindEvent::Registered{4, b}}; },
       "Connected{4:super+b;}", "Claim(4)"},
      {"registered while disconnected", [] { return Bindings{}; }, [&] { return BindEvent{BindEvent::Registered{4, b}}; },
       "Disconnected", ""},
      {"failed with nothing bound", [&] { return connected({}); },
       [] { return BindEvent{BindEvent::Failed{ShortcutError::backend("x")}}; }, "Disconnected",
       "DropBackend, Fail(shortcut backend: x)"},
      {"failed with bindings", [&] { return connected({{1, a}}); },
       [] { return BindEvent{BindEvent::Failed{ShortcutError::backend("x")}}; }, "Connected{1:super+a;}",
       "Fail(shortcut backend: x)"},
      {"unregister bound", [&] { return connected({{1, a}}); }, [] { return BindEvent{BindEvent::Unregister{1}}; },
       "Connected{1:super+a;}", "Unregister(1)"},
      {"unregister unknown", [&] { return connected({{1, a}}); }, [] { return BindEvent{BindEvent::Unregister{9}}; },
       "Connected{1:super+a;}", "Fail(unknown shortcut registration)"},
      {"unregister disconnected", [] { return Bindings{}; }, [] { return BindEvent{BindEvent::Unregister{1}}; },
       "Disconnected", "Fail(unknown shortcut registration)"},
      {"unregistered, one left", [&] { return connected({{1, a}, {2, b}}); },
       [] { return BindEvent{BindEvent::Unregistered{1}}; }, "Connected{2:super+b;}", "Release(1)"},
      {"unregistered, the last", [&] { return connected({{1, a}}); }, [] { return BindEvent{BindEvent::Unregistered{1}}; },
       "Disconnected", "DropBackend, Release(1)"},
      {"unregistered disconnected", [] { return Bindings{}; }, [] { return BindEvent{BindEvent::Unregistered{1}}; },
       "Disconnected", ""},
      {"shutdown", [&] { return connected({{1, a}, {2, b}}); }, [] { return BindEvent{BindEvent::Shutdown{}}; },
       "Disconnected", "DropBackend, ReleaseAll(2)"},
      {"shutdown disconnected", [] { return Bindings{}; }, [] { return BindEvent{BindEvent::Shutdown{}}; }, "Disconnected",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.state();
    const auto effects = bind_effects(step_bindings(state, c.event()));
    EXPECT_EQ(bind_state(state), c.after);
    EXPECT_EQ(effects, c.effects);
  }
}

struct App {
  std::vector<std::string> fired;
};
using Shared = veda::app::requests::Shared<App>;

service::Handler fire(std::string what) {
  return std::make_shared<const std::function<void(void*, veda::el::Tx&)>>(
      [what](void* state, veda::el::Tx&) { static_cast<App*>(state)->fired.push_back(what); });
}

// One app, its window guards and the simulated hot-key service.
struct ShortcutFixture : ::testing::Test {
  platform::sim::EventManager events;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  App app;
  int wakes = 0;
  std::shared_ptr<const std::function<void()>> waker = std::make_shared<const std::function<void()>>([this] { ++wakes; });

  service::Guard attach() { return service::attach<App>(shared, waker, &events); }
  // The host's drain: engine jobs, then the app updates inside the guard's bracket.
  void drain(service::Guard& guard) {
    guard.drain();
    auto receiving = guard.receiving();
    for (auto& update : shared->take_updates()) {
      veda::el::Tx tx;
      update(app, tx);
    }
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& e : shared->shortcuts.core->errors()) out.push_back(e.message());
    return out;
  }
  void press(std::string_view text) {
    const auto s = sc(text);
    ASSERT_TRUE(events.press(*macos::keycode(veda::shortcuts::parse::key_name(s.key)), macos::carbon_modifiers(s.mods))) << text;
  }
};

TEST_F(ShortcutFixture, RegistrationsWaitForTheFirstWindow) {
  auto& hub = shared->shortcuts;
  const struct {
    std::string_view text;
    bool bound;
  } cases[] = {{"shift+a", false}, {"shift+f5", true}, {"f12", true}, {"ctrl+shift+a", true}, {"cmd+nope", false}};
  for (const auto& c : cases) hub.add(c.text, fire(std::string(c.text)));
  EXPECT_TRUE(events.hotkeys().empty());  // no window yet

  auto guard = attach();
  EXPECT_EQ(events.hotkeys().size(), 3u);
  EXPECT_EQ(errors(), (std::vector<std::string>{"invalid accelerator: shift+a needs ⌘, ⌃ or ⌥",
                                                "invalid accelerator: cmd+nope"}));
  EXPECT_TRUE(hub.pending.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    if (!c.bound) continue;
    press(c.text);
    drain(guard);
    ASSERT_FALSE(app.fired.empty());
    EXPECT_EQ(app.fired.back(), c.text);
  }
  // Consumed once: a later window registers nothing again.
  auto second = attach();
  EXPECT_EQ(errors().size(), 2u);
}

TEST_F(ShortcutFixture, DuplicatesAcrossAppsFailAndTheFirstKeepsWorking) {
  shared->shortcuts.add("cmd+k", fire("first"));
  shared->shortcuts.add("cmd+k", fire("again"));
  auto guard = attach();
  auto other = std::make_shared<Shared>();
  other->shortcuts.add("cmd+k", fire("other app"));
  auto other_guard = service::attach<App>(other, waker, &events);
  EXPECT_EQ(errors(), std::vector<std::string>{"shortcut is already registered"});
  ASSERT_EQ(other->shortcuts.core->errors().size(), 1u);
  EXPECT_EQ(other->shortcuts.core->errors()[0].message(), "shortcut is already registered");
  press("cmd+k");
  drain(guard);
  EXPECT_EQ(app.fired, std::vector<std::string>{"first"});
}

TEST_F(ShortcutFixture, AFailedFirstRegistrationDropsTheBackend) {
  int made = 0;
  const Factory counting = [&](PlatformArg p, Sink s) {
    ++made;
    return backend(p, std::move(s));
  };
  events.refuse(*macos::keycode("j"), platform::carbon::CMD_KEY, platform::carbon::EVENT_HOT_KEY_EXISTS);
  shared->shortcuts.add("cmd+j", fire("refused"));
  shared->shortcuts.add("cmd+l", fire("bound"));
  auto guard = service::attach<App>(shared, waker, &events, counting);
  EXPECT_EQ(made, 2);  // the failed one's backend went, so the next registration made one anew
  EXPECT_EQ(events.hotkeys().size(), 1u);
  EXPECT_EQ(events.handler_count(), 1u);
}

TEST_F(ShortcutFixture, PressesWaitForTheirWindowAndDieWithIt) {
  shared->shortcuts.add("cmd+p", fire("p"));
  auto guard = attach();
  press("cmd+p");
  // Another window of the app drains now: the press is queued again.
  {
    service::Receiving elsewhere(guard.generation() + 1000);
    for (auto& update : shared->take_updates()) {
      veda::el::Tx tx;
      EXPECT_FALSE(update(app, tx));
    }
  }
  EXPECT_TRUE(app.fired.empty());
  EXPECT_TRUE(shared->has_updates());
  drain(guard);
  EXPECT_EQ(app.fired, std::vector<std::string>{"p"});

  // Closing the current window unbinds everything and forgets the handlers.
  press("cmd+p");
  const auto ids_before = service::native_bindings().size();
  EXPECT_EQ(ids_before, 1u);
  { auto gone = std::move(guard); }
  EXPECT_TRUE(events.hotkeys().empty());
  EXPECT_TRUE(service::native_bindings().empty());
  EXPECT_TRUE(shared->shortcuts.handlers->entries.empty());
  for (auto& update : shared->take_updates()) {
    veda::el::Tx tx;
    EXPECT_FALSE(update(app, tx));
  }
  EXPECT_EQ(app.fired.size(), 1u);
  EXPECT_EQ(shared->shortcuts.core->unregister(1).error().message(), "the shortcut's app is not running");
}

TEST_F(ShortcutFixture, IdsStartAtOneAndNeverRepeat) {
  auto& core = *shared->shortcuts.core;
  const auto first = core.prepare_register(sc("cmd+1"));
  const auto second = core.prepare_register(sc("cmd+1"));
  ASSERT_TRUE(first && second);
  EXPECT_GE(first->first, 1u);
  EXPECT_GT(second->first, first->first);
}

TEST_F(ShortcutFixture, UnregisterReleasesTheChord) {
  shared->shortcuts.add("cmd+u", fire("u"));
  auto guard = attach();
  const auto id = service::native_bindings().at(0).id;
  EXPECT_TRUE(shared->shortcuts.core->unregister(id));
  EXPECT_TRUE(events.hotkeys().empty());
  EXPECT_EQ(events.handler_count(), 0u);  // the last binding took the backend with it
  EXPECT_EQ(shared->shortcuts.core->unregister(id).error().message(), "unknown shortcut registration");
}

}  // namespace shortcut_service_test_cases
