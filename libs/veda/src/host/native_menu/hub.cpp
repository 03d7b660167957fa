#include <veda/host/native_menu/hub.hpp>
#include <veda/host/native_menu/macos.hpp>
#include <veda/host/native_menu/routing.hpp>
#include <veda/host/native_menu/standard.hpp>

#include <platform/app_delegate.hpp>
#include <platform/screens.hpp>

#include <cstdio>

namespace veda::native_menu {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

struct Bar {
  std::unique_ptr<macos::Native> native;
  std::uint64_t owner = 0;
};
Bar& bar() {
  thread_local Bar b;
  return b;
}
std::uint64_t& next_guard() {
  thread_local std::uint64_t next = 1;
  return next;
}

void report(const MenuError& error) { std::fprintf(stderr, "veda: %s\n", error.message().c_str()); }

// Puts the copied items on the bar for this guard (drain's install step).
std::expected<void, MenuError> install(std::uint64_t guard, const std::vector<Description>& items,
                                       macos::PickHandler handler) {
  Bar& b = bar();
  if (b.native && b.owner == guard) {
    if (items.empty()) {
      b.native.reset();
      b.owner = 0;
      return {};
    }
    return b.native->set(items, std::move(handler));
  }
  if (b.native) return {};  // another window's items are showing
  if (items.empty()) return {};
  if (!::platform::screens::is_process_main_thread())
    return std::unexpected(MenuError::of(MenuError::Kind::Platform, "menus require the main thread"));
  if (macos::owned()) return std::unexpected(MenuError::of(MenuError::Kind::Owned));
  b.native = std::make_unique<macos::Native>();
  b.owner = guard;
  return b.native->set(items, std::move(handler));
}

}  // namespace

std::string MenuError::message() const {
  switch (kind) {
    case Kind::Unsupported: return "native menus are unsupported on this platform";
    case Kind::NotRunning: return "the menu's app is not running";
    case Kind::Owned: return "another Veda app owns the native menu";
    case Kind::Invalid: return "invalid menu: " + detail;
    case Kind::Unknown: return "unknown menu item: " + detail;
    case Kind::Ambiguous: return "ambiguous menu title: " + detail + "; use its id";
    case Kind::Disabled: return "menu item is disabled: " + detail;
    case Kind::Platform: return "native menu: " + detail;
  }
  return {};
}

std::expected<std::size_t, MenuError> lookup(const CoreState& state, std::string_view key) {
  if (state.mode == HubMode::Closed) return std::unexpected(MenuError::of(MenuError::Kind::NotRunning));
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < state.items.size() && !found; ++i)
    if (!state.items[i].separator && state.items[i].id == key) found = i;
  if (!found) {
    for (std::size_t i = 0; i < state.items.size(); ++i) {
      if (state.items[i].separator || state.items[i].title != key) continue;
      if (found) return std::unexpected(MenuError::of(MenuError::Kind::Ambiguous, std::string(key)));
      found = i;
    }
  }
  if (!found) return std::unexpected(MenuError::of(MenuError::Kind::Unknown, std::string(key)));
  if (!state.items[*found].enabled) return std::unexpected(MenuError::of(MenuError::Kind::Disabled, std::string(key)));
  return *found;
}

std::expected<void, MenuError> validate(std::span<const Description> items) {
  std::vector<std::string_view> seen;
  for (const auto& item : items) {
    if (item.menu.kind == MenuPlace::Kind::Named && trimmed(item.menu.name).empty())
      return std::unexpected(MenuError::of(MenuError::Kind::Invalid, "empty menu title"));
    if (item.separator) continue;
    if (trimmed(item.id).empty() || trimmed(item.title).empty())
      return std::unexpected(MenuError::of(MenuError::Kind::Invalid, "empty id or title"));
    for (const auto id : seen)
      if (id == item.id) return std::unexpected(MenuError::of(MenuError::Kind::Invalid, "duplicate id " + item.id));
    seen.push_back(item.id);
  }
  return {};
}

std::expected<void, MenuError> enqueue_core(HubCore& core, const Dispatch& dispatch, std::string_view key,
                                            bool check_revision, Attempt revision) {
  std::unique_lock lock(core.mutex);
  if (check_revision && revision != core.state.revision) return {};
  const auto index = lookup(core.state, key);
  if (!index) return std::unexpected(index.error());
  std::string id = core.state.items[*index].id;
  const Attempt current = core.state.revision;
  lock.unlock();
  if (dispatch && *dispatch) (*dispatch)(current, std::move(id));
  return {};
}

MenuGuard MenuGuard::attach_core(const std::shared_ptr<HubCore>& core, Dispatch dispatch, HubMode mode) {
  {
    std::lock_guard lock(core->mutex);
    auto& st = core->state;
    st.mode = mode;
    ++st.guards;
    if (auto valid = validate(st.items); !valid) {
      st.items.clear();
      ++st.generation;
      st.errors.push_back(valid.error());
    }
  }
  MenuGuard guard;
  guard.core_ = core;
  guard.dispatch_ = std::move(dispatch);
  guard.id_ = next_guard()++;
  guard.drain();
  return guard;
}

MenuGuard::MenuGuard(MenuGuard&& other) noexcept
    : applied_(other.applied_),
      applied_revision_(other.applied_revision_),
      core_(std::move(other.core_)),
      dispatch_(std::move(other.dispatch_)),
      id_(std::exchange(other.id_, 0)) {}

void MenuGuard::drain() {
  auto core = core_.lock();
  if (!core) return;
  std::vector<Description> items;
  Attempt revision = 0;
  HubMode mode = HubMode::Closed;
  {
    std::lock_guard lock(core->mutex);
    if (applied_ && applied_revision_ == core->state.revision) return;
    items = core->state.items;
    revision = core->state.revision;
    mode = core->state.mode;
  }
  std::expected<void, MenuError> result = validate(items);
  if (result && mode == HubMode::Headless) {
    applied_ = true;
    applied_revision_ = revision;
    return;
  }
  if (result) {
    std::weak_ptr<HubCore> weak = core;
    auto handler = std::make_shared<const std::function<void(const std::string&)>>(
        [weak, dispatch = dispatch_, revision](const std::string& id) {
          auto alive = weak.lock();
          if (!alive) return;
          if (auto queued = enqueue_core(*alive, dispatch, id, true, revision); !queued) report(queued.error());
        });
    result = install(id_, items, std::move(handler));
  }
  // Titles follow the labels, which may have changed since the last drain.
  if (mode != HubMode::Headless && ::platform::screens::is_process_main_thread()) default_macos::relabel();
  applied_ = true;
  applied_revision_ = revision;
  if (!result) {
    report(result.error());
    std::lock_guard lock(core->mutex);
    core->state.errors.push_back(result.error());
  }
}

void MenuGuard::claim() {
  auto core = core_.lock();
  if (!core) return;
  {
    std::lock_guard lock(core->mutex);
    if (core->state.mode == HubMode::Headless || core->state.items.empty()) return;
  }
  Bar& b = bar();
  if (b.native && b.owner == id_) return;
  b.native.reset();
  b.owner = 0;
  applied_ = false;
  drain();
}

MenuGuard::~MenuGuard() {
  if (id_ == 0) return;  // moved from
  if (auto core = core_.lock()) {
    std::lock_guard lock(core->mutex);
    // Only the last window closes the hub; the items wait for the next attach.
    if (core->state.guards > 0 && --core->state.guards == 0) core->state.mode = HubMode::Closed;
  }
  Bar& b = bar();
  if (b.native && b.owner == id_) {
    b.native.reset();
    b.owner = 0;
  }
}

std::uint64_t bar_owner() { return bar().owner; }

}  // namespace veda::native_menu

namespace veda::native_menu::macos {

bool& owned() {
  thread_local bool flag = false;
  return flag;
}

namespace pm = ::platform::menu_bar;
namespace appkit = ::platform::appkit;
namespace dm = default_macos;

// The object a menu item sends its action to.
struct Native::Target final : appkit::Object {
  Target(std::string id, PickHandler handler, bool enabled, bool defer)
      : appkit::Object(target_class()), id(std::move(id)), handler(std::move(handler)), enabled(enabled), defer(defer) {}
  std::string id;
  PickHandler handler;
  bool enabled;
  bool defer;  // the item's key is offered to the focused framework view first

  void perform() const {
    if (!enabled || !handler) return;
    auto pick = [handler = handler, id = id] { (*handler)(id); };
    if (defer && standard_macos::defer_key(pick)) return;
    pick();
  }
  static appkit::Class* target_class() {
    static appkit::Class* cls = [] {
      auto& runtime = appkit::Runtime::shared();
      if (appkit::Class* existing = runtime.lookup("VedaNativeMenuTarget")) return existing;
      appkit::Class* c = runtime.define("VedaNativeMenuTarget", runtime.root());
      c->add_method("vedaMenuAction:", "v@:@", [](appkit::Object& self, std::span<const appkit::Argument>) {
        static_cast<const Target&>(self).perform();
        return std::uint64_t{0};
      });
      c->add_method("validateMenuItem:", "B@:@", [](appkit::Object& self, std::span<const appkit::Argument>) {
        return std::uint64_t{static_cast<const Target&>(self).enabled ? 1u : 0u};
      });
      return c;
    }();
    return cls;
  }
};

namespace {

std::shared_ptr<pm::Menu>& dock_slot() {
  thread_local std::shared_ptr<pm::Menu> menu;
  return menu;
}
appkit::Class*& dock_hooked() {
  thread_local appkit::Class* cls = nullptr;
  return cls;
}

std::optional<std::size_t> position_of(const pm::Menu& menu, const std::shared_ptr<pm::MenuItem>& item) {
  return menu.index_of(item);
}

}  // namespace

std::shared_ptr<pm::Menu> dock_menu() { return dock_slot(); }

std::expected<void, MenuError> install_dock_hook() {
  auto& app = appkit::Application::shared();
  appkit::Object* delegate = app.delegate();
  if (!delegate) return std::unexpected(MenuError::of(MenuError::Kind::Platform, "missing application delegate"));
  if (delegate->isa() == dock_hooked()) return {};
  if (delegate->responds_to("applicationDockMenu:"))
    return std::unexpected(MenuError::of(MenuError::Kind::Platform, "application delegate already supplies a Dock menu"));
  const auto added = appkit::add_delegate_method(
      app, "applicationDockMenu:", "@@:@",
      [](appkit::Object&, std::span<const appkit::Argument>) { return std::uint64_t{dock_slot() ? 1u : 0u}; },
      dock_hooked());
  if (added != appkit::AddOutcome::Added && added != appkit::AddOutcome::AlreadyHooked)
    return std::unexpected(MenuError::of(MenuError::Kind::Platform, "could not install Dock menu hook"));
  return {};
}

Native::Native() { owned() = true; }
Native::~Native() {
  clear();
  owned() = false;
}

std::shared_ptr<pm::Menu> Native::add_top(pm::Menu& main, std::string_view name) {
  auto [top_item, sub] = dm::add_top(main, name);
  tops_.emplace_back(pm::application_menus().main, top_item);
  return sub;
}

std::expected<void, MenuError> Native::set(std::span<const Description> items, PickHandler handler) {
  for (const auto& d : items)
    if (d.menu.kind == MenuPlace::Kind::Dock) {
      if (auto hooked = install_dock_hook(); !hooked) return hooked;
      break;
    }
  // One menu item per description.
  std::vector<std::shared_ptr<pm::MenuItem>> made;
  std::vector<std::unique_ptr<Target>> targets;
  for (const auto& d : items) {
    if (d.separator) {
      made.push_back(pm::MenuItem::separator());
      continue;
    }
    auto target = std::make_unique<Target>(d.id, handler, d.enabled, d.defer_to_view);
    auto i = pm::MenuItem::make(d.title, std::string("vedaMenuAction:"), "");
    i->target = target.get();
    i->enabled = d.enabled;
    i->checked = d.checked;
    i->alternate = d.alternate;
    std::optional<shortcuts::parse::Shortcut> shortcut;
    if (d.shortcut_key != NO_SHORTCUT) shortcut = shortcuts::parse::Shortcut{d.shortcut_key, d.shortcut_mods};
    const auto eq = key_equivalent(shortcut);
    i->key_equivalent = eq.characters;
    i->key_modifier_mask = eq.mask;
    targets.push_back(std::move(target));
    made.push_back(std::move(i));
  }
  clear();
  items_.assign(items.begin(), items.end());
  handler_ = std::move(handler);
  targets_ = std::move(targets);

  auto main = dm::ensure();
  // Standard shortcuts go quiet until the sync below gives back those no app item claims.
  for (const auto& t : main->items())
    if (t && t->submenu)
      for (const auto& i : t->submenu->items())
        if (i && i->tag == dm::VEDA && i->action && standard::by_action(*i->action)) i->key_equivalent.clear();

  std::vector<std::pair<std::string, std::shared_ptr<pm::MenuItem>>> anchored;  // anchor → last item placed after it
  std::vector<std::pair<std::string, std::pair<std::shared_ptr<pm::Menu>, std::shared_ptr<pm::MenuItem>>>> by_id;
  std::size_t app_placed = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& d = items[k];
    auto& i = made[k];
    std::shared_ptr<pm::Menu> menu;
    if (d.menu.kind == MenuPlace::Kind::Dock) {
      if (!dock_slot()) dock_slot() = std::make_shared<pm::Menu>("");
      menu = dock_slot();
    } else {
      if (main->items().empty()) add_top(*main, "Application");
      if (d.menu.kind == MenuPlace::Kind::App) {
        menu = main->items()[0]->submenu;
        if (!menu) menu = add_top(*main, "Application");
      } else {
        for (const auto& t : main->items())
          if (t && dm::name(*t) == d.menu.name) {
            menu = t->submenu;
            break;
          }
        if (!menu) menu = add_top(*main, d.menu.name);
      }
    }
    std::optional<std::size_t> at;
    if (d.after) {
      const std::string& anchor = *d.after;
      std::shared_ptr<pm::MenuItem> after;
      for (const auto& [a, placed] : anchored)
        if (a == anchor && position_of(*menu, placed)) after = placed;
      if (!after)
        for (const auto& [id, where] : by_id)
          if (id == anchor && where.first == menu) after = where.second;
      if (!after)
        for (const auto& existing : menu->items())
          if (existing && existing->action && *existing->action == anchor) {
            after = existing;
            break;
          }
      if (after) {
        at = *position_of(*menu, after) + 1;
        std::erase_if(anchored, [&](const auto& e) { return e.first == anchor; });
        anchored.emplace_back(anchor, i);
      }
    }
    if (!at) {
      if (d.menu.kind == MenuPlace::Kind::App) {
        const bool about = !menu->items().empty() && menu->items()[0] &&
                           menu->items()[0]->action == std::optional<std::string>("orderFrontStandardAboutPanel:");
        at = app_placed++ + (about ? 1 : 0);
      } else {
        at = menu->items().size();
      }
    }
    menu->insert(i, *at);
    if (!d.separator) by_id.emplace_back(d.id, std::pair{menu, i});
    placed_.emplace_back(menu, i);
  }
  dm::sync_standard();
  return {};
}

void Native::clear() {
  for (auto& [menu, i] : placed_) {
    i->target = nullptr;
    i->action.reset();
    menu->remove(i);
  }
  placed_.clear();
  for (auto& [parent, t] : tops_)
    if (parent && (!t->submenu || t->submenu->items().empty()) && parent->index_of(t)) parent->remove(t);
  tops_.clear();
  targets_.clear();
  dock_slot().reset();
  items_.clear();
  handler_.reset();
  dm::sync_standard();
}

bool Native::click(std::string_view id) const {
  for (const auto& [menu, i] : placed_) {
    const auto* target = static_cast<const Target*>(i->target);
    if (target && target->id == id) {
      if (!target->enabled) return false;  // validateMenuItem: refuses it
      return i->perform();
    }
  }
  return false;
}

const Native* installed() { return bar().native.get(); }

KeyEquivalent key_equivalent(std::optional<shortcuts::parse::Shortcut> shortcut) {
  if (!shortcut) return {};
  KeyEquivalent out;
  const auto name = shortcuts::parse::key_name(shortcut->key);
  const auto private_use = [](char32_t c) {
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  struct Fixed {
    std::string_view name;
    char32_t c;
  };
  static constexpr Fixed FIXED[] = {
      {"backspace", 0x08}, {"enter", 0x0D},      {"space", 0x20},     {"tab", 0x09},      {"escape", 0x1B},
      {"up", 0xF700},      {"down", 0xF701},     {"left", 0xF702},    {"right", 0xF703},  {"insert", 0xF727},
      {"delete", 0xF728},  {"home", 0xF729},     {"end", 0xF72B},     {"pageup", 0xF72C}, {"pagedown", 0xF72D},
  };
  bool done = false;
  for (const auto& f : FIXED)
    if (f.name == name) {
      out.characters = f.c < 0x80 ? std::string(1, static_cast<char>(f.c)) : private_use(f.c);
      done = true;
    }
  if (!done && shortcut->is_function_key()) {
    const int n = std::stoi(std::string(name.substr(1)));
    out.characters = private_use(static_cast<char32_t>(0xF704 + n - 1));
    done = true;
  }
  if (!done) {
    const auto caps = shortcut->menu_keycaps();
    std::string last = caps.empty() ? std::string() : caps.back();
    for (char& c : last)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.characters = std::move(last);
  }
  if (shortcut->mods & shortcuts::parse::CONTROL) out.mask |= 1ull << 18;
  if (shortcut->mods & shortcuts::parse::OPTION) out.mask |= 1ull << 19;
  if (shortcut->mods & shortcuts::parse::SHIFT) out.mask |= 1ull << 17;
  if (shortcut->mods & shortcuts::parse::COMMAND) out.mask |= 1ull << 20;
  return out;
}

}  // namespace veda::native_menu::macos
