#include <velloran/app/bridge.hpp>

#include <base/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velloran::app::bridge {
namespace {

WorkspaceId ws(std::string_view text) { return WorkspaceId::parse(text).value(); }

UiAgentSnapshot sample() {
  UiAgentSnapshot s;
  s.active_workspaces = {ws("1"), ws("6")};
  s.named_workspaces = std::vector<WorkspaceId>{ws("A")};
  s.accessibility = true;
  s.automatic = true;
  s.hud = true;
  return s;
}

UiHudEvent hud_event(std::uint8_t kind) {
  UiHudEvent e;
  e.kind = kind;
  e.workspace = ws("2");
  return e;
}

// A bridge whose waker counts its calls.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : pair(app::channel<Action>()), bridge(pair.first) {}

  void count_wakes() {
    bridge.set_waker([this] { ++wakes; });
  }

  std::pair<ActionSender, ActionReceiver> pair;
  UiBridge bridge;
  int wakes = 0;
};

TEST_F(BridgeTest, AnIdenticalSnapshotWithoutAConfigChangeWakesNobody) {
  count_wakes();
  bridge.publish(sample(), false);
  bridge.publish(sample(), false);
  EXPECT_EQ(wakes, 1);
  UiNews news = bridge.take_news();
  EXPECT_EQ(news.snapshot, sample());
  EXPECT_FALSE(news.config_changed);

  // Even once taken, the same snapshot is still filtered.
  bridge.publish(sample(), false);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(bridge.take_news().snapshot, std::nullopt);
}

TEST_F(BridgeTest, TheSameSnapshotWithAConfigChangeWakesButCarriesOnlyTheFlag) {
  count_wakes();
  bridge.publish(sample(), false);
  (void)bridge.take_news();
  bridge.publish(sample(), true);
  EXPECT_EQ(wakes, 2);
  UiNews news = bridge.take_news();
  EXPECT_EQ(news.snapshot, std::nullopt);
  EXPECT_TRUE(news.config_changed);
  EXPECT_FALSE(bridge.take_news().config_changed);
}

TEST_F(BridgeTest, ADifferingSnapshotReplacesOneNotYetTakenAndKeepsTheFlag) {
  bridge.publish(sample(), true);
  UiAgentSnapshot second = sample();
  second.last_error = "Shortcuts not applied: x";
  bridge.publish(second, false);
  UiNews news = bridge.take_news();
  EXPECT_EQ(news.snapshot, second);
  EXPECT_TRUE(news.config_changed);
}

TEST_F(BridgeTest, SnapshotsDifferByEveryField) {
  using Edit = void (*)(UiAgentSnapshot&);
  struct Case {
    const char* name;
    Edit edit;
  };
  const Case cases[] = {
      {"active_workspaces", [](UiAgentSnapshot& s) { s.active_workspaces.pop_back(); }},
      {"last_error", [](UiAgentSnapshot& s) { s.last_error = ""; }},
      {"shortcuts", [](UiAgentSnapshot& s) { s.shortcuts = shortcuts::Shortcuts{}; }},
      {"named_workspaces", [](UiAgentSnapshot& s) { s.named_workspaces = std::nullopt; }},
      {"launch_at_login", [](UiAgentSnapshot& s) { s.launch_at_login = UiLaunchAtLogin::Error{"x"}; }},
      {"update kind", [](UiAgentSnapshot& s) { s.update.kind = UiUpdateStatus::Kind::Checking; }},
      {"update text", [](UiAgentSnapshot& s) { s.update = {UiUpdateStatus::Kind::Idle, "1.0", {}, false}; }},
      {"accessibility", [](UiAgentSnapshot& s) { s.accessibility = false; }},
      {"automatic", [](UiAgentSnapshot& s) { s.automatic = false; }},
      {"hud", [](UiAgentSnapshot& s) { s.hud = false; }},
  };
  count_wakes();
  bridge.publish(sample(), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)bridge.take_news();
    UiAgentSnapshot changed = sample();
    c.edit(changed);
    int before = wakes;
    bridge.publish(changed, false);
    EXPECT_EQ(wakes, before + 1);
    EXPECT_EQ(bridge.take_news().snapshot, changed);
    bridge.publish(sample(), false);  // back to the base, which now differs again
  }
}

TEST_F(BridgeTest, OnlyTheLastRecordOfEachKindIsDelivered) {
  bridge.publish_hud(hud_event(0));
  bridge.publish_hud(hud_event(3));
  bridge.publish_toast(UiHudToast::make_paused("Paused"));
  bridge.publish_toast(UiHudToast::make_resumed("Resumed"));
  Inventory first;
  first.add_window("com.example.a", OpenWindow{100, 100, true});
  bridge.publish_inventory(first);
  bridge.publish_inventory(Inventory{});
  UiNews news = bridge.take_news();
  ASSERT_TRUE(news.hud);
  EXPECT_EQ(news.hud->kind, 3);
  EXPECT_EQ(news.toast, (UiHudToast{"Resumed", false}));
  EXPECT_EQ(news.inventory, Inventory{});

  UiNews empty = bridge.take_news();
  EXPECT_FALSE(empty.snapshot || empty.hud || empty.toast || empty.inventory || empty.config_changed);
}

TEST_F(BridgeTest, HudToastAndInventoryEachWakeWithoutComparison) {
  count_wakes();
  bridge.publish_hud(hud_event(1));
  bridge.publish_hud(hud_event(1));
  bridge.publish_toast(UiHudToast::make_paused("Paused"));
  bridge.publish_inventory(Inventory{});
  EXPECT_EQ(wakes, 4);
}

TEST_F(BridgeTest, ALateWakerIsCalledAtOnceForWhatIsPending) {
  struct Case {
    const char* name;
    void (*publish)(const UiBridge&);
  };
  const Case cases[] = {
      {"snapshot", [](const UiBridge& b) { b.publish(sample(), false); }},
      {"hud", [](const UiBridge& b) { b.publish_hud(hud_event(0)); }},
      {"toast", [](const UiBridge& b) { b.publish_toast(UiHudToast::make_paused("p")); }},
      {"inventory", [](const UiBridge& b) { b.publish_inventory(Inventory{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = app::channel<Action>();
    UiBridge fresh(tx);
    c.publish(fresh);
    int calls = 0;
    fresh.set_waker([&] { ++calls; });
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(BridgeTest, RegisteringRequeuesTheLastSnapshotAfterItWasTaken) {
  bridge.publish(sample(), false);
  (void)bridge.take_news();
  count_wakes();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(bridge.take_news().snapshot, sample());
}

TEST_F(BridgeTest, RegisteringWithNothingEverPublishedDoesNotWake) {
  count_wakes();
  EXPECT_EQ(wakes, 0);
  bridge.set_waker({});  // cleared: news waits in its slot
  bridge.publish_hud(hud_event(0));
  EXPECT_EQ(wakes, 0);
  count_wakes();
  EXPECT_EQ(wakes, 1);
}

TEST_F(BridgeTest, ConfigFlagAloneMakesANewWakerFire) {
  bridge.publish(sample(), false);
  (void)bridge.take_news();
  bridge.publish(sample(), true);
  // The snapshot was taken, so it is queued again alongside the flag.
  count_wakes();
  EXPECT_EQ(wakes, 1);
  UiNews news = bridge.take_news();
  EXPECT_TRUE(news.config_changed);
  EXPECT_EQ(news.snapshot, sample());
}

TEST_F(BridgeTest, TheWakerMayCallBackIntoTheBridge) {
  std::vector<UiNews> taken;
  bridge.set_waker([&] {
    taken.push_back(bridge.take_news());
    if (taken.size() == 1) bridge.publish_toast(UiHudToast::make_resumed("again"));
  });
  bridge.publish(sample(), false);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].snapshot, sample());
  EXPECT_EQ(taken[1].toast, UiHudToast::make_resumed("again"));
}

TEST_F(BridgeTest, ReplacingTheWakerFromItsOwnCaptureDoesNotDeadlock) {
  // The old waker's captures are released outside the lock.
  struct Reentrant {
    UiBridge bridge;
    ~Reentrant() { (void)bridge.take_news(); }
  };
  auto guard = std::make_shared<Reentrant>(Reentrant{bridge});
  bridge.set_waker([guard] {});
  guard.reset();
  bridge.set_waker([] {});
  SUCCEED();
}

TEST_F(BridgeTest, AThrowingWakerLeavesTheStateUsable) {
  int calls = 0;
  bridge.set_waker([&] {
    if (++calls == 1) throw std::runtime_error("interface failed");
  });
  EXPECT_THROW(bridge.publish(sample(), false), std::runtime_error);
  EXPECT_EQ(bridge.take_news().snapshot, sample());
  bridge.publish_hud(hud_event(2));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(bridge.take_news().hud);
}

TEST_F(BridgeTest, CopiesShareOneState) {
  UiBridge interface_side = bridge;
  interface_side.set_waker([this] { ++wakes; });
  bridge.publish(sample(), true);
  EXPECT_EQ(wakes, 1);
  UiNews news = interface_side.take_news();
  EXPECT_EQ(news.snapshot, sample());
  EXPECT_TRUE(news.config_changed);
}

TEST_F(BridgeTest, PublishersAndATakerOnOtherThreadsLoseNoLastRecord) {
  constexpr int ROUNDS = 2000;
  std::atomic<bool> done{false};
  std::vector<UiNews> seen;
  std::thread taker([&] {
    while (!done.load(std::memory_order_acquire)) seen.push_back(bridge.take_news());
  });
  std::thread hud([&] {
    for (int i = 0; i < ROUNDS; ++i) bridge.publish_hud(hud_event(static_cast<std::uint8_t>(i % 4)));
  });
  for (int i = 0; i < ROUNDS; ++i) {
    UiAgentSnapshot s = sample();
    s.last_error = std::to_string(i);
    bridge.publish(std::move(s), false);
  }
  hud.join();
  done.store(true, std::memory_order_release);
  taker.join();
  seen.push_back(bridge.take_news());

  std::optional<std::string> last_error;
  bool any_hud = false;
  for (const UiNews& n : seen) {
    if (n.snapshot) last_error = n.snapshot->last_error;
    any_hud = any_hud || n.hud.has_value();
  }
  EXPECT_EQ(last_error, std::to_string(ROUNDS - 1));
  EXPECT_TRUE(any_hud);
}

TEST(UiRequestTest, EachRequestBecomesItsAction) {
  std::vector<ArrangedApp> apps = {ArrangedApp{"com.example.mail", {ArrangedSlot{false, ws("3")}}}};
  struct Case {
    UiRequest request;
    Action action;
  };
  const Case cases[] = {
      {UiRequest::ToggleAutomatic{}, Action::ToggleAutomatic{}},
      {UiRequest::SetupFinished{}, Action::SetupFinished{}},
      {UiRequest::SetupClosed{}, Action::SetupClosed{}},
      {UiRequest::RequestInventory{}, Action::RequestInventory{}},
      {UiRequest::Arrange{apps}, Action::Arrange{apps}},
      {UiRequest::UndoArrangement{}, Action::UndoArrangement{}},
      {UiRequest::Quit{}, Action::Quit{}},
      {UiRequest::OpenSettings{}, Action::OpenSettings{}},
      {UiRequest::RequestAccessibility{}, Action::RequestAccessibility{}},
      {UiRequest::CheckForUpdates{}, Action::CheckForUpdates{}},
      {UiRequest::InstallUpdate{}, Action::InstallUpdate{}},
      {UiRequest::SwitchUpdate{}, Action::SwitchUpdate{}},
      {UiRequest::OpenDownload{}, Action::OpenDownload{}},
      {UiRequest::ToggleLaunchAtLogin{}, Action::ToggleLaunchAtLogin{}},
      {UiRequest::HudChanged{true}, Action::HudChanged{true}},
      {UiRequest::PauseOnBuiltInDisplayChanged{true}, Action::PauseOnBuiltInDisplayChanged{true}},
      {UiRequest::SwitchWorkspace{ws("K")}, Action::Worker{WorkerAction::SwitchByPointer{ws("K")}}},
      {UiRequest::Retile{}, Action::Worker{WorkerAction::Retile{}}},
      {UiRequest::MarkArrangementWrong{}, Action::Worker{WorkerAction::MarkWrong{}}},
  };
  static_assert(std::size(cases) == UiRequest::COUNT);
  auto [tx, rx] = app::channel<Action>();
  UiBridge bridge(tx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.name());
    bridge.send(c.request);
    EXPECT_EQ(rx.try_recv().value(), c.action);
  }
}

TEST(UiRequestTest, SendingAfterTheEngineStoppedIsDroppedQuietly) {
  auto [tx, rx] = app::channel<Action>();
  UiBridge bridge(tx);
  { auto gone = std::move(rx); }
  bridge.send(UiRequest::Quit{});
  // The bridge still publishes normally.
  bridge.publish(sample(), false);
  EXPECT_EQ(bridge.take_news().snapshot, sample());
}

TEST(UiHudEventTest, DisplayOfFindsTheFirstDisplayListingTheWorkspace) {
  UiHudEvent event;
  UiHudDisplay a;
  a.uuid = "A";
  a.workspaces = {UiHudWorkspace{ws("1"), false, {}, {}}};
  UiHudDisplay b;
  b.uuid = "B";
  b.workspaces = {UiHudWorkspace{ws("6"), false, {}, {}}, UiHudWorkspace{ws("1"), false, {}, {}}};
  event.displays = {a, b};
  ASSERT_NE(display_of(event, ws("1")), nullptr);
  EXPECT_EQ(display_of(event, ws("1"))->uuid, "A");
  EXPECT_EQ(display_of(event, ws("6"))->uuid, "B");
  EXPECT_EQ(display_of(event, ws("Z")), nullptr);
}

TEST(SettingsJsonTest, KeysReadInSortedOrder) {
  UiAgentSnapshot s = sample();
  s.active_workspaces = {ws("10"), ws("C")};
  s.shortcuts = shortcuts::Shortcuts{};  // neither shortcuts nor named workspaces are shown
  EXPECT_EQ(base::json::dump(s.to_settings_json()),
            "{\"accessibility\":true,\"active_workspaces\":[10,\"C\"],\"automatic\":true,\"hud\":true,"
            "\"last_error\":null,\"launch_at_login\":\"disabled\",\"update\":\"idle\",\"update_version\":null,"
            "\"version\":\"0.3.7\"}");
}

TEST(SettingsJsonTest, UpdateWordsAndVersion) {
  using K = UiUpdateStatus::Kind;
  struct Case {
    UiUpdateStatus update;
    const char* word;
    bool has_version;
  };
  const Case cases[] = {
      {{K::Unavailable, "", "", false}, "unavailable", false},
      {{K::BuiltFromSource, "", "", false}, "source-build", false},
      {{K::Idle, "", "", false}, "idle", false},
      {{K::Checking, "", "", false}, "checking", false},
      {{K::UpToDate, "", "", false}, "up-to-date", false},
      {{K::Downloading, "", "", false}, "downloading", false},
      {{K::Ready, "0.4.0", "", false}, "ready", true},
      {{K::ChannelSwitch, "0.4.0", "dev", false}, "switch-available", false},
      {{K::Available, "0.4.0", "", false}, "download-available", false},
      {{K::Restarting, "", "", false}, "installing", false},
      {{K::RestartRequired, "", "", false}, "installing", false},
      {{K::Failed, "", "", true}, "failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    UiAgentSnapshot s;
    s.update = c.update;
    base::json::Json j = s.to_settings_json();
    EXPECT_EQ(j["update"], c.word);
    if (c.has_version) {
      EXPECT_EQ(j["update_version"], "0.4.0");
    } else {
      EXPECT_TRUE(j["update_version"].is_null());
    }
  }
}

TEST(SettingsJsonTest, LaunchAtLoginAndLastError) {
  struct Case {
    std::expected<login_item::LoginItemStatus, std::string> status;
    const char* word;
  };
  const Case cases[] = {
      {login_item::LoginItemStatus::Disabled, "disabled"},
      {login_item::LoginItemStatus::Enabled, "enabled"},
      {login_item::LoginItemStatus::RequiresApproval, "requires-approval"},
      {std::unexpected(std::string("macOS returned an unknown login item status")),
       "error: macOS returned an unknown login item status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    UiAgentSnapshot s;
    s.launch_at_login = UiLaunchAtLogin::from(c.status);
    s.last_error = "Update failed: \"quoted\"";
    base::json::Json j = s.to_settings_json();
    EXPECT_EQ(j["launch_at_login"], c.word);
    EXPECT_EQ(j["last_error"], "Update failed: \"quoted\"");
  }
}

}  // namespace
}  // namespace velloran::app::bridge
