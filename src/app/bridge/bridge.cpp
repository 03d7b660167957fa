#include <velloran/app/bridge.hpp>
#include <velloran/updater/receipt.hpp>

#include <base/json.hpp>

#include <fmt/format.h>

#include <string_view>

namespace velloran::app::bridge {

namespace {

// Publishing moves records in after the one fallible copy, so a failure part-way leaves the
// shared state as it was.
static_assert(std::is_nothrow_move_assignable_v<std::optional<UiAgentSnapshot>>);
static_assert(std::is_nothrow_move_assignable_v<std::optional<UiHudEvent>>);
static_assert(std::is_nothrow_move_assignable_v<std::optional<UiHudToast>>);
static_assert(std::is_nothrow_move_assignable_v<std::optional<Inventory>>);

std::string_view update_word(const UiUpdateStatus& status) {
  using K = UiUpdateStatus::Kind;
  switch (status.kind) {
    case K::Unavailable: return "unavailable";
    case K::BuiltFromSource: return "source-build";
    case K::Idle: return "idle";
    case K::Checking: return "checking";
    case K::UpToDate: return "up-to-date";
    case K::Downloading: return "downloading";
    case K::Ready: return "ready";
    case K::ChannelSwitch: return "switch-available";
    case K::Available: return "download-available";
    // Both come from the installed phase; the interface knows one word for it.
    case K::Restarting:
    case K::RestartRequired: return "installing";
    case K::Failed: return "failed";
  }
  return "failed";
}

std::string launch_word(const UiLaunchAtLogin& state) {
  struct Visit {
    std::string operator()(const UiLaunchAtLogin::Disabled&) const { return "disabled"; }
    std::string operator()(const UiLaunchAtLogin::Enabled&) const { return "enabled"; }
    std::string operator()(const UiLaunchAtLogin::RequiresApproval&) const { return "requires-approval"; }
    std::string operator()(const UiLaunchAtLogin::Error& e) const { return fmt::format("error: {}", e.text); }
  };
  return std::visit(Visit{}, state.value());
}

}  // namespace

UiLaunchAtLogin UiLaunchAtLogin::from(const std::expected<login_item::LoginItemStatus, std::string>& status) {
  if (!status) return Error{status.error()};
  switch (*status) {
    case login_item::LoginItemStatus::Disabled: return Disabled{};
    case login_item::LoginItemStatus::Enabled: return Enabled{};
    case login_item::LoginItemStatus::RequiresApproval: return RequiresApproval{};
  }
  return Disabled{};
}

base::json::Json UiAgentSnapshot::to_settings_json() const {
  using base::json::Json;
  Json workspaces = Json::array();
  for (const auto& w : active_workspaces) workspaces.push_back(write_json(w));
  Json out = Json::object();
  out["accessibility"] = accessibility;
  out["active_workspaces"] = std::move(workspaces);
  out["automatic"] = automatic;
  out["hud"] = hud;
  out["last_error"] = last_error ? Json(*last_error) : Json(nullptr);
  out["launch_at_login"] = launch_word(launch_at_login);
  out["update"] = update_word(update);
  out["update_version"] = update.kind == UiUpdateStatus::Kind::Ready ? Json(update.version) : Json(nullptr);
  out["version"] = updater::stamp::build_version();
  return out;
}

const UiHudDisplay* display_of(const UiHudEvent& event, WorkspaceId workspace) {
  for (const auto& display : event.displays) {
    for (const auto& listed : display.workspaces) {
      if (listed.workspace == workspace) return &display;
    }
  }
  return nullptr;
}

Action UiRequest::into_action() && {
  struct Visit {
    Action operator()(ToggleAutomatic) const { return Action::ToggleAutomatic{}; }
    Action operator()(SetupFinished) const { return Action::SetupFinished{}; }
    Action operator()(SetupClosed) const { return Action::SetupClosed{}; }
    Action operator()(RequestInventory) const { return Action::RequestInventory{}; }
    Action operator()(Arrange& r) const { return Action::Arrange{std::move(r.apps)}; }
    Action operator()(UndoArrangement) const { return Action::UndoArrangement{}; }
    Action operator()(Quit) const { return Action::Quit{}; }
    Action operator()(OpenSettings) const { return Action::OpenSettings{}; }
    Action operator()(RequestAccessibility) const { return Action::RequestAccessibility{}; }
    Action operator()(CheckForUpdates) const { return Action::CheckForUpdates{}; }
    Action operator()(InstallUpdate) const { return Action::InstallUpdate{}; }
    Action operator()(SwitchUpdate) const { return Action::SwitchUpdate{}; }
    Action operator()(OpenDownload) const { return Action::OpenDownload{}; }
    Action operator()(ToggleLaunchAtLogin) const { return Action::ToggleLaunchAtLogin{}; }
    Action operator()(HudChanged r) const { return Action::HudChanged{r.on}; }
    Action operator()(PauseOnBuiltInDisplayChanged r) const { return Action::PauseOnBuiltInDisplayChanged{r.on}; }
    Action operator()(SwitchWorkspace r) const {
      return Action::Worker{WorkerAction::SwitchByPointer{r.workspace}};
    }
    Action operator()(Retile) const { return Action::Worker{WorkerAction::Retile{}}; }
    Action operator()(MarkArrangementWrong) const { return Action::Worker{WorkerAction::MarkWrong{}}; }
  };
  return std::visit(Visit{}, value_);
}

UiBridge::UiBridge(ActionSender actions) : actions_(std::move(actions)), shared_(std::make_shared<Shared>()) {}

void UiBridge::send(UiRequest request) const {
  // A stopped engine has nobody to tell.
  (void)actions_.send(std::move(request).into_action());
}

// Runs `put` on the state under the lock, then wakes with the lock released. `put` returns
// whether anyone should be woken.
template <class Put>
void UiBridge::put_and_wake(Put&& put) const {
  Waker waker;
  {
    std::lock_guard lock(shared_->mutex);
    if (!put(shared_->state)) return;
    waker = shared_->state.waker;
  }
  if (waker) (*waker)();
}

void UiBridge::publish(UiAgentSnapshot snapshot, bool config_changed) const {
  put_and_wake([&](SharedState& s) {
    bool same = s.published && *s.published == snapshot;
    if (same && !config_changed) return false;
    if (!same) {
      std::optional<UiAgentSnapshot> copy(snapshot);
      s.published = std::move(copy);
      s.snapshot = std::move(snapshot);
    }
    s.config_changed = s.config_changed || config_changed;
    return true;
  });
}

void UiBridge::publish_hud(UiHudEvent event) const {
  put_and_wake([&](SharedState& s) {
    s.hud = std::move(event);
    return true;
  });
}

void UiBridge::publish_toast(UiHudToast toast) const {
  put_and_wake([&](SharedState& s) {
    s.toast = std::move(toast);
    return true;
  });
}

void UiBridge::publish_inventory(Inventory inventory) const {
  put_and_wake([&](SharedState& s) {
    s.inventory = std::move(inventory);
    return true;
  });
}

void UiBridge::set_waker(std::function<void()> waker) const {
  Waker next = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
  Waker old;  // dropped after the lock is released: its captures may reach back into the bridge
  bool wake = false;
  {
    std::lock_guard lock(shared_->mutex);
    SharedState& s = shared_->state;
    if (!s.snapshot && s.published) {
      std::optional<UiAgentSnapshot> copy(*s.published);
      s.snapshot = std::move(copy);
    }
    wake = s.snapshot || s.hud || s.toast || s.inventory || s.config_changed;
    old = std::exchange(s.waker, next);
  }
  if (wake && next) (*next)();
}

UiNews UiBridge::take_news() const {
  std::lock_guard lock(shared_->mutex);
  SharedState& s = shared_->state;
  UiNews news;
  news.snapshot = std::exchange(s.snapshot, std::nullopt);
  news.hud = std::exchange(s.hud, std::nullopt);
  news.toast = std::exchange(s.toast, std::nullopt);
  news.inventory = std::exchange(s.inventory, std::nullopt);
  news.config_changed = std::exchange(s.config_changed, false);
  return news;
}

}  // namespace velloran::app::bridge
