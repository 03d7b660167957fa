#pragma once
// The app's own items for the menu bar and the Dock menu: their descriptions, the per-app
// registry of items and actions, and each window's hold on the menu bar.
#include <veda/el/records.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace veda::native_menu {

struct MenuPlace {
  enum class Kind : std::uint8_t { App, Named, Dock };
  Kind kind = Kind::App;
  std::string name;  // Named only
  bool operator==(const MenuPlace&) const = default;
};

inline constexpr std::uint8_t NO_SHORTCUT = 255;

struct Description {
  std::string id;
  std::string title;
  std::optional<std::string> after;  // an earlier item's id or an existing item's action selector
  MenuPlace menu;
  std::uint8_t shortcut_key = NO_SHORTCUT;
  std::uint8_t shortcut_mods = 0;
  bool defer_to_view = false;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  bool alternate = false;
  bool operator==(const Description&) const = default;
};

struct MenuError {
  enum class Kind : std::uint8_t { Unsupported, NotRunning, Owned, Invalid, Unknown, Ambiguous, Disabled, Platform };
  Kind kind = Kind::Platform;
  std::string detail;
  static MenuError of(Kind kind, std::string detail = {}) { return {kind, std::move(detail)}; }
  std::string message() const;
  bool operator==(const MenuError&) const = default;
};

enum class HubMode : std::uint8_t { Live = 0, Headless = 1, Closed = 2 };

using Attempt = std::uint32_t;

struct CoreState {
  std::vector<Description> items;
  std::vector<MenuError> errors;
  std::uint64_t generation = 0;  // moves on whenever the items are discarded
  Attempt revision = 0;          // moves on with every push
  HubMode mode = HubMode::Closed;
  std::uint32_t guards = 0;  // live window guards; the last one to go closes the hub
};

struct HubCore {
  std::mutex mutex;
  CoreState state;
};

// The index of the item a key names: an id first, else a unique title.
std::expected<std::size_t, MenuError> lookup(const CoreState& state, std::string_view key);
std::expected<void, MenuError> validate(std::span<const Description> items);
// Queues the app action of a pick; a pick of an out-of-date menu is dropped silently.
using Dispatch = std::shared_ptr<const std::function<void(Attempt, std::string)>>;
std::expected<void, MenuError> enqueue_core(HubCore& core, const Dispatch& dispatch, std::string_view key,
                                            bool check_revision, Attempt revision);

// A window's hold on the menu bar. Main thread only.
class MenuGuard {
 public:
  static MenuGuard attach_core(const std::shared_ptr<HubCore>& core, Dispatch dispatch, HubMode mode);
  MenuGuard(MenuGuard&& other) noexcept;
  MenuGuard& operator=(MenuGuard&&) = delete;
  MenuGuard(const MenuGuard&) = delete;
  ~MenuGuard();

  // Brings the menu bar in line with the hub's items when they changed.
  void drain();
  // The window gained focus: its items take over the menu bar.
  void claim();
  std::uint64_t id() const { return id_; }

 private:
  MenuGuard() = default;
  bool applied_ = false;
  Attempt applied_revision_ = 0;
  std::weak_ptr<HubCore> core_;
  Dispatch dispatch_;
  std::uint64_t id_ = 0;
};

// Whose items are on this thread's menu bar now (0: nobody), and what is shown.
std::uint64_t bar_owner();

// The per-app registry: descriptions in the core, the typed actions beside them.
template <class S>
struct Hub {
  using Action = void (*)(S&, el::Tx&);
  std::shared_ptr<HubCore> core = std::make_shared<HubCore>();

  // The item reaches the menu bar at the next drain of an attached guard.
  void push(Description description, Action action) {
    std::lock_guard core_lock(core->mutex);
    std::lock_guard actions_lock(actions_mutex_);
    if (actions_.first != core->state.generation) {
      actions_.second.clear();
      actions_.first = core->state.generation;
    }
    core->state.items.push_back(std::move(description));
    actions_.second.push_back(action);
    ++core->state.revision;
  }
  // The action of a pick made at `revision`; none for a stale or unknown pick.
  Action resolve_action(Attempt revision, std::string_view key) {
    std::lock_guard core_lock(core->mutex);
    const auto& st = core->state;
    if (st.mode == HubMode::Closed || revision != st.revision) return nullptr;
    const auto index = lookup(st, key);
    if (!index) return nullptr;
    std::lock_guard actions_lock(actions_mutex_);
    if (actions_.first != st.generation || *index >= actions_.second.size()) return nullptr;
    return actions_.second[*index];
  }

 private:
  std::mutex actions_mutex_;
  std::pair<std::uint64_t, std::vector<Action>> actions_;
};

// An app's item: its description and action, built in the consuming style.
template <class S>
struct MenuItem {
  Description description;
  typename Hub<S>::Action action = nullptr;

  static MenuItem make(std::string title, typename Hub<S>::Action action) {
    MenuItem item;
    item.description.id = title;
    item.description.title = std::move(title);
    item.action = action;
    return item;
  }
  MenuItem id(std::string id) && { return description.id = std::move(id), std::move(*this); }
  MenuItem menu(std::string name) && {
    return description.menu = MenuPlace{MenuPlace::Kind::Named, std::move(name)}, std::move(*this);
  }
  MenuItem dock() && { return description.menu = MenuPlace{MenuPlace::Kind::Dock, {}}, std::move(*this); }
  MenuItem after(std::string anchor) && { return description.after = std::move(anchor), std::move(*this); }
  MenuItem shortcut(std::uint8_t key, std::uint8_t mods) && {
    description.shortcut_key = key;
    description.shortcut_mods = mods;
    return std::move(*this);
  }
  MenuItem defer_to_view(bool on) && { return description.defer_to_view = on, std::move(*this); }
  MenuItem enabled(bool on) && { return description.enabled = on, std::move(*this); }
  MenuItem checked(bool on) && { return description.checked = on, std::move(*this); }
  MenuItem separator() && { return description.separator = true, std::move(*this); }
  MenuItem alternate(bool on) && { return description.alternate = on, std::move(*this); }
};

}  // namespace veda::native_menu
