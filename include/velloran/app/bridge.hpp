#pragma once
// The one link between the engine's main-thread agent and the user interface: the engine
// publishes news into a mutex-guarded record and wakes the interface, which takes it all at
// once; the interface's requests go back as `Action`s.
#include <velloran/app/carried.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/login_item.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/updater/updater.hpp>
#include <velloran/workspace/id.hpp>

#include <base/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::app::bridge {

using app::ArrangedApp;
using app::Inventory;
using app::UiHudDisplay;
using app::UiHudEvent;
using app::UiHudTile;
using app::UiHudWorkspace;
using workspace::WorkspaceId;

// The updater builds it; the settings JSON shows it by its word.
using UiUpdateStatus = updater::UiUpdateStatus;

class UiLaunchAtLogin {
 public:
  struct Disabled {
    bool operator==(const Disabled&) const = default;
  };
  struct Enabled {
    bool operator==(const Enabled&) const = default;
  };
  struct RequiresApproval {
    bool operator==(const RequiresApproval&) const = default;
  };
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };
  using Value = std::variant<Disabled, Enabled, RequiresApproval, Error>;

  UiLaunchAtLogin() = default;  // Disabled
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  UiLaunchAtLogin(T&& value) : value_(std::forward<T>(value)) {}

  // The login-item service's answer, or its error text.
  static UiLaunchAtLogin from(const std::expected<login_item::LoginItemStatus, std::string>& status);

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::size_t index() const { return value_.index(); }

  bool operator==(const UiLaunchAtLogin&) const = default;

 private:
  Value value_;
};

// The agent's status as the interface shows it.
struct UiAgentSnapshot {
  std::vector<WorkspaceId> active_workspaces;  // shown on each display
  std::optional<std::string> last_error;
  // The table in force while the configured one was refused.
  std::optional<shortcuts::Shortcuts> shortcuts;
  std::optional<std::vector<WorkspaceId>> named_workspaces;  // managed A..Z, ascending
  UiLaunchAtLogin launch_at_login;
  UiUpdateStatus update;
  bool accessibility = false;
  bool automatic = false;
  bool hud = false;

  bool operator==(const UiAgentSnapshot&) const = default;

  // The reply of the control command "settings": nine members in key order.
  base::json::Json to_settings_json() const;
};

// A short HUD message about tiling pausing or resuming.
struct UiHudToast {
  std::string text;
  bool paused = false;

  static UiHudToast make_paused(std::string text) { return UiHudToast{std::move(text), true}; }
  static UiHudToast make_resumed(std::string text) { return UiHudToast{std::move(text), false}; }

  bool operator==(const UiHudToast&) const = default;
};

// The first display of the event that lists the workspace; null when none does.
const UiHudDisplay* display_of(const UiHudEvent& event, WorkspaceId workspace);

// What the interface asks of the engine; each becomes one `Action`.
class UiRequest {
 public:
#define VELLORAN_EMPTY_REQUEST(Name)              \
  struct Name {                                   \
    bool operator==(const Name&) const = default; \
  }
  VELLORAN_EMPTY_REQUEST(ToggleAutomatic);
  VELLORAN_EMPTY_REQUEST(SetupFinished);
  VELLORAN_EMPTY_REQUEST(SetupClosed);
  VELLORAN_EMPTY_REQUEST(RequestInventory);
  struct Arrange {
    std::vector<ArrangedApp> apps;
    bool operator==(const Arrange&) const = default;
  };
  VELLORAN_EMPTY_REQUEST(UndoArrangement);
  VELLORAN_EMPTY_REQUEST(Quit);
  VELLORAN_EMPTY_REQUEST(OpenSettings);
  VELLORAN_EMPTY_REQUEST(RequestAccessibility);
  VELLORAN_EMPTY_REQUEST(CheckForUpdates);
  VELLORAN_EMPTY_REQUEST(InstallUpdate);
  VELLORAN_EMPTY_REQUEST(SwitchUpdate);
  VELLORAN_EMPTY_REQUEST(OpenDownload);
  VELLORAN_EMPTY_REQUEST(ToggleLaunchAtLogin);
  struct HudChanged {
    bool on = false;
    bool operator==(const HudChanged&) const = default;
  };
  struct PauseOnBuiltInDisplayChanged {
    bool on = false;
    bool operator==(const PauseOnBuiltInDisplayChanged&) const = default;
  };
  struct SwitchWorkspace {
    WorkspaceId workspace;
    bool operator==(const SwitchWorkspace&) const = default;
  };
  VELLORAN_EMPTY_REQUEST(Retile);
  VELLORAN_EMPTY_REQUEST(MarkArrangementWrong);
#undef VELLORAN_EMPTY_REQUEST

  using Value = std::variant<ToggleAutomatic, SetupFinished, SetupClosed, RequestInventory, Arrange, UndoArrangement,
                             Quit, OpenSettings, RequestAccessibility, CheckForUpdates, InstallUpdate, SwitchUpdate,
                             OpenDownload, ToggleLaunchAtLogin, HudChanged, PauseOnBuiltInDisplayChanged,
                             SwitchWorkspace, Retile, MarkArrangementWrong>;
  static constexpr std::size_t COUNT = std::variant_size_v<Value>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  UiRequest(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  std::size_t index() const { return value_.index(); }

  // The action the engine receives for it.
  Action into_action() &&;

  bool operator==(const UiRequest&) const = default;

 private:
  Value value_;
};

// Everything pending, taken at once by the interface.
struct UiNews {
  std::optional<UiAgentSnapshot> snapshot;
  std::optional<UiHudEvent> hud;
  std::optional<UiHudToast> toast;
  std::optional<Inventory> inventory;
  bool config_changed = false;
};

// Called after each publication so the interface schedules its poll.
using Waker = std::shared_ptr<const std::function<void()>>;

// What both sides share; only ever touched under the bridge's mutex.
struct SharedState {
  std::optional<UiAgentSnapshot> published;  // last one published, kept after the take
  std::optional<UiAgentSnapshot> snapshot;   // published, not yet taken
  std::optional<UiHudEvent> hud;
  std::optional<UiHudToast> toast;
  std::optional<Inventory> inventory;
  Waker waker;
  bool config_changed = false;
};

// Copies share one state. The waker always runs with the lock released, so it may call
// back into the bridge.
class UiBridge {
 public:
  explicit UiBridge(ActionSender actions);

  // Interface side: sends the matching action; dropped when the engine is gone.
  void send(UiRequest request) const;
  // Engine side: an identical snapshot without a configuration change wakes nobody.
  void publish(UiAgentSnapshot snapshot, bool config_changed) const;
  void publish_hud(UiHudEvent event) const;
  void publish_toast(UiHudToast toast) const;
  void publish_inventory(Inventory inventory) const;
  // Interface side: replaces the waker; wakes it at once when news is waiting, re-queuing
  // the last snapshot if it was already taken. An empty function clears the waker.
  void set_waker(std::function<void()> waker) const;
  UiNews take_news() const;

 private:
  struct Shared {
    std::mutex mutex;
    SharedState state;
  };
  template <class Put>
  void put_and_wake(Put&& put) const;

  ActionSender actions_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velloran::app::bridge
