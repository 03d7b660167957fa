// The Accessibility service of the simulated desktop.
#include "sim/core.hpp"

#include <base/panic.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace platform::sim {

namespace {

using ax::AXError;
using ax::Element;
using ax::Value;
using Core = Desktop::Core;

base::Duration seconds(float s) {
  return std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(static_cast<double>(s)));
}

struct Target {
  SimElement* element = nullptr;
  Core::App* app = nullptr;
  Core::Window* window = nullptr;
};

// Finds what the element stands for; an element whose window or application went
// away is invalid.
std::expected<Target, AXError> resolve(Core& core, const Element& handle) {
  SimElement* e = as_sim(handle);
  if (e == nullptr) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  Target t{.element = e};
  if (e->kind == ElementKind::SystemWide) return t;
  if (e->app_serial == 0) return std::unexpected(ax::CANNOT_COMPLETE);
  t.app = core.app(e->pid);
  if (t.app == nullptr || t.app->serial != e->app_serial) return std::unexpected(ax::INVALID_ELEMENT);
  switch (e->kind) {
    case ElementKind::Window:
    case ElementKind::Button:
      t.window = core.window(e->window);
      if (t.window == nullptr) return std::unexpected(ax::INVALID_ELEMENT);
      break;
    case ElementKind::MenuBarItem:
    case ElementKind::Menu:
      if (e->index < 0 || static_cast<std::size_t>(e->index) >= t.app->spec.menus.size())
        return std::unexpected(ax::INVALID_ELEMENT);
      break;
    case ElementKind::MenuItem:
      if (e->index < 0 || static_cast<std::size_t>(e->index) >= t.app->spec.menus.size() || e->item < 0 ||
          static_cast<std::size_t>(e->item) >= t.app->spec.menus[e->index].items.size())
        return std::unexpected(ax::INVALID_ELEMENT);
      break;
    default:
      break;
  }
  return t;
}

// Counts the call, settles due changes and resolves the element. A hung application
// costs the element's time-out: the lock is released and the clock slept.
std::expected<Target, AXError> enter(Core& core, std::unique_lock<std::mutex>& lock, const Element& handle) {
  ++core.calls;
  core.settle();
  auto t = resolve(core, handle);
  if (!t) return t;
  if (t->app != nullptr && t->app->spec.hangs) {
    base::Duration cost = seconds(core.timeout_of(*t->element));
    lock.unlock();
    core.clock->sleep_for(cost);
    return std::unexpected(ax::CANNOT_COMPLETE);
  }
  return t;
}

Value boolean(bool b) { return Value(b); }

std::expected<Value, AXError> override_of(const std::map<std::string, Value>& overrides, std::string_view name,
                                          bool& found) {
  // Most elements override nothing; the lookup would build a key string on every read.
  found = false;
  if (overrides.empty()) return Value{};
  auto it = overrides.find(std::string(name));
  found = it != overrides.end();
  if (!found) return Value{};
  if (const auto* err = it->second.get_if<ax::ErrorValue>()) return std::unexpected(err->code);
  return it->second;
}

ax::Array window_list(Core& core, const Core::App& app) {
  ax::Array out;
  for (WindowKey k : app.stack) {
    Core::Window& w = core.windows.at(k);
    if (!w.spec.accessible || w.spec.other_desktop) continue;
    out.emplace_back(Element(w.element));
  }
  return out;
}

std::expected<Value, AXError> app_attribute(Core& core, Core::App& app, std::string_view name) {
  bool found = false;
  auto o = override_of(app.spec.attributes, name, found);
  if (found) return o;
  if (name == "AXRole") return Value("AXApplication");
  if (name == "AXTitle") return Value(app.spec.name);
  if (name == "AXWindows") return Value(window_list(core, app));
  if (name == "AXFocusedWindow" || name == "AXMainWindow") {
    if (!app.focused) return std::unexpected(ax::NO_VALUE);
    Core::Window* w = core.window(*app.focused);
    if (w == nullptr || w->spec.other_desktop || !w->spec.accessible) return std::unexpected(ax::NO_VALUE);
    return Value(Element(w->element));
  }
  if (name == "AXMenuBar") {
    auto bar = core.make_element(ElementKind::MenuBar, app.spec.pid, app.serial);
    return Value(Element(bar));
  }
  if (name == "AXEnhancedUserInterface") return boolean(app.spec.enhanced_user_interface);
  if (name == "AXFrontmost") return boolean(core.frontmost == app.spec.pid);
  if (name == "AXHidden") return boolean(app.spec.hidden);
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

std::expected<Value, AXError> button_element(Core::Window& w, int index, bool exists) {
  if (!exists) return std::unexpected(ax::NO_VALUE);
  return Value(Element(w.buttons[index]));
}

std::expected<Value, AXError> window_attribute(Core& core, Core::Window& w, std::string_view name) {
  bool found = false;
  auto o = override_of(w.spec.attributes, name, found);
  if (found) return o;
  const WindowSpec& s = w.spec;
  auto text = [](const std::optional<std::string>& t) -> std::expected<Value, AXError> {
    if (!t) return std::unexpected(ax::NO_VALUE);
    return Value(*t);
  };
  if (name == "AXRole") return Value(s.role);
  if (name == "AXSubrole") {
    if (s.subrole.empty()) return std::unexpected(ax::NO_VALUE);
    return Value(s.subrole);
  }
  if (name == "AXTitle") return text(s.title);
  if (name == "AXDocument") return text(s.document);
  if (name == "AXIdentifier") return text(s.identifier);
  if (name == "AXMinimized") return boolean(s.minimized);
  if (name == "AXFullScreen") return boolean(s.full_screen);
  if (name == "AXModal") return boolean(s.modal);
  if (name == "AXPosition") return Value(ax::Point{w.ax.x, w.ax.y});
  if (name == "AXSize") return Value(ax::Size{w.ax.width, w.ax.height});
  if (name == "AXMain" || name == "AXFocused") {
    const Core::App* a = core.app(w.pid);
    return boolean(a != nullptr && a->focused == w.key);
  }
  if (name == "AXCloseButton") return button_element(w, CLOSE, s.close_button);
  if (name == "AXZoomButton") return button_element(w, ZOOM, s.zoom_button.has_value());
  if (name == "AXFullScreenButton") return button_element(w, FULL_SCREEN, s.full_screen_button.has_value());
  if (name == "AXMinimizeButton") return button_element(w, MINIMIZE, s.minimize_button.has_value());
  if (name == "AXCancelButton") return button_element(w, CANCEL, s.cancel_button);
  if (name == "AXDefaultButton") return button_element(w, DEFAULT, s.default_button);
  if (name == "AXParent") {
    const Core::App* a = core.app(w.pid);
    auto e = core.make_element(ElementKind::Application, w.pid, a != nullptr ? a->serial : 0);
    return Value(Element(e));
  }
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

std::expected<Value, AXError> button_attribute(Core::Window& w, int index, std::string_view name) {
  if (name == "AXRole") return Value("AXButton");
  if (name == "AXEnabled") {
    switch (index) {
      case ZOOM: return boolean(w.spec.zoom_button.value_or(false));
      case FULL_SCREEN: return boolean(w.spec.full_screen_button.value_or(false));
      case MINIMIZE: return boolean(w.spec.minimize_button.value_or(false));
      default: return boolean(true);
    }
  }
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

std::expected<Value, AXError> menu_attribute(Core& core, const Target& t, std::string_view name) {
  SimElement& e = *t.element;
  Core::App& app = *t.app;
  auto child = [&](ElementKind kind, int index, int item) {
    auto c = core.make_element(kind, app.spec.pid, app.serial);
    c->index = index;
    c->item = item;
    return Element(c);
  };
  switch (e.kind) {
    case ElementKind::MenuBar:
      if (name == "AXRole") return Value("AXMenuBar");
      if (name == "AXChildren") {
        ax::Array out;
        for (std::size_t i = 0; i < app.spec.menus.size(); ++i)
          out.emplace_back(child(ElementKind::MenuBarItem, static_cast<int>(i), 0));
        return Value(std::move(out));
      }
      break;
    case ElementKind::MenuBarItem: {
      const MenuSpec& m = app.spec.menus[e.index];
      if (name == "AXRole") return Value("AXMenuBarItem");
      if (name == "AXTitle") return Value(m.title);
      if (name == "AXChildren") {
        if (m.unreadable) return std::unexpected(ax::CANNOT_COMPLETE);
        return Value(ax::Array{Value(child(ElementKind::Menu, e.index, 0))});
      }
      break;
    }
    case ElementKind::Menu: {
      const MenuSpec& m = app.spec.menus[e.index];
      if (name == "AXRole") return Value("AXMenu");
      if (name == "AXChildren") {
        ax::Array out;
        for (std::size_t i = 0; i < m.items.size(); ++i)
          out.emplace_back(child(ElementKind::MenuItem, e.index, static_cast<int>(i)));
        return Value(std::move(out));
      }
      break;
    }
    case ElementKind::MenuItem: {
      const MenuItemSpec& item = app.spec.menus[e.index].items[e.item];
      if (name == "AXRole") return Value("AXMenuItem");
      if (name == "AXIdentifier") {
        if (!item.identifier) return std::unexpected(ax::NO_VALUE);
        return Value(*item.identifier);
      }
      if (name == "AXTitle") {
        if (!item.title) return std::unexpected(ax::NO_VALUE);
        return Value(*item.title);
      }
      if (name == "AXEnabled") {
        if (!item.enabled) return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
        return boolean(*item.enabled);
      }
      break;
    }
    default:
      break;
  }
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

std::expected<Value, AXError> read_attribute(Core& core, const Target& t, std::string_view name) {
  switch (t.element->kind) {
    case ElementKind::SystemWide:
      if (name == "AXRole") return Value("AXSystemWide");
      return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
    case ElementKind::Application:
      return app_attribute(core, *t.app, name);
    case ElementKind::Window:
      return window_attribute(core, *t.window, name);
    case ElementKind::Button:
      return button_attribute(*t.window, t.element->index, name);
    default:
      return menu_attribute(core, t, name);
  }
}

// Writes a frame the way the window's behaviour answers it.
AXError write_frame(Core& core, Core::Window& w, std::optional<ax::Point> position, std::optional<ax::Size> size) {
  const WindowBehaviour& b = w.spec.behaviour;
  Frame before = w.ax;
  Frame next = w.ax;
  AXError result = ax::SUCCESS;
  if (position) {
    next.x = position->x;
    next.y = position->y;
  }
  if (size) {
    if (b.refuse_size) {
      result = b.refuse_error;
    } else if (w.spec.behaviour.ignored_size_writes > 0) {
      --w.spec.behaviour.ignored_size_writes;
    } else {
      next.width = size->width;
      next.height = size->height;
      if (b.min_size) {
        next.width = std::max(next.width, b.min_size->width);
        next.height = std::max(next.height, b.min_size->height);
      }
    }
  }
  base::Instant now = core.clock->now();
  Frame server = b.settle_after ? w.server : next;
  core.set_frames_locked(w, next, server);
  if (b.settle_after) core.pending.push_back(Core::Pending{now + *b.settle_after, w.key, false, next});
  if (b.bounce_after) core.pending.push_back(Core::Pending{now + *b.bounce_after, w.key, true, before});
  return result;
}

// Moves the shown tab of the application's focused window into a window of its own.
void split_tab(Core& core, Core::App& app) {
  if (!app.focused) return;
  Core::Window* w = core.window(*app.focused);
  if (w == nullptr || w->spec.tabs.size() < 2) return;
  WindowSpec spec = w->spec;
  std::string moved = w->spec.tabs.front();
  w->spec.tabs.erase(w->spec.tabs.begin());
  w->spec.title = w->spec.tabs.front();
  spec.number = core.next_number++;
  spec.title = moved;
  spec.tabs = {moved};
  spec.frame = w->ax;
  spec.attributes.clear();
  WindowKey key = core.open_window_locked(app.spec.pid, spec);
  core.focus_locked(app, key);
}

std::string describe(const Core& core, const Target& t) {
  const SimElement& e = *t.element;
  switch (e.kind) {
    case ElementKind::Window:
      return t.window->spec.number ? fmt::format("window {}", *t.window->spec.number) : "window";
    case ElementKind::Button:
      return fmt::format("button {}", e.index);
    case ElementKind::MenuItem:
      return fmt::format("menu item {}/{}", t.app->spec.menus[e.index].title, e.item);
    default:
      (void)core;
      return "element";
  }
}

AXError sim_get_window(const Element& handle, std::uint32_t* number) {
  SimElement* e = as_sim(handle);
  if (e == nullptr || number == nullptr) return ax::ILLEGAL_ARGUMENT;
  auto core = e->core.lock();
  if (!core) return ax::INVALID_ELEMENT;
  std::lock_guard lock(core->mutex);
  ++core->calls;
  auto t = resolve(*core, handle);
  if (!t) return t.error();
  if (e->kind != ElementKind::Window) return ax::FAILURE;
  if (t->window->spec.number) *number = *t->window->spec.number;
  return ax::SUCCESS;
}

}  // namespace

bool Desktop::is_process_trusted() {
  std::lock_guard lock(core_->mutex);
  return core_->trusted;
}

bool Desktop::is_process_trusted_with_options(bool prompt) {
  std::lock_guard lock(core_->mutex);
  if (prompt && !core_->trusted) ++core_->prompts;
  return core_->trusted;
}

Element Desktop::create_application(std::int32_t pid) {
  std::lock_guard lock(core_->mutex);
  const Core::App* a = core_->app(pid);
  return core_->make_element(ElementKind::Application, pid, a != nullptr ? a->serial : 0);
}

Element Desktop::create_system_wide() {
  std::lock_guard lock(core_->mutex);
  return core_->make_element(ElementKind::SystemWide, 0, 0);
}

ax::AXError Desktop::set_messaging_timeout(const Element& element, float seconds_value) {
  SimElement* e = as_sim(element);
  if (e == nullptr || seconds_value < 0) return ax::ILLEGAL_ARGUMENT;
  std::lock_guard lock(core_->mutex);
  ++core_->calls;
  if (e->kind == ElementKind::SystemWide) {
    core_->system_timeout = seconds_value;
  } else {
    e->timeout.store(seconds_value);
  }
  return ax::SUCCESS;
}

std::expected<Value, AXError> Desktop::copy_attribute_value(const Element& element, std::string_view attribute) {
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return std::unexpected(t.error());
  return read_attribute(*core_, *t, attribute);
}

ax::BatchResult Desktop::copy_multiple_attribute_values(const Element& element, std::span<const std::string> attributes,
                                                        std::uint32_t options) {
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return std::unexpected(t.error());
  BatchMode mode = t->app != nullptr ? t->app->spec.batch : BatchMode::Normal;
  switch (mode) {
    case BatchMode::TimedOut: return std::unexpected(ax::CANNOT_COMPLETE);
    case BatchMode::Failure: return std::unexpected(ax::FAILURE);
    case BatchMode::NullArray: return std::optional<ax::Array>{};
    default: break;
  }
  ax::Array out;
  out.reserve(attributes.size() + 1);
  for (const auto& name : attributes) {
    auto v = read_attribute(*core_, *t, name);
    if (!v) {
      // With the stop-on-error option the first failure fails the whole call.
      if (options != 0) return std::unexpected(v.error());
      out.emplace_back(ax::ErrorValue{v.error()});
    } else {
      out.push_back(std::move(*v));
    }
  }
  if (mode == BatchMode::Short && !out.empty()) out.pop_back();
  if (mode == BatchMode::Long) out.emplace_back(ax::Null{});
  return std::optional<ax::Array>(std::move(out));
}

std::expected<bool, AXError> Desktop::is_attribute_settable(const Element& element, std::string_view attribute) {
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return std::unexpected(t.error());
  bool found = false;
  const auto& overrides = t->window != nullptr && t->element->kind == ElementKind::Window
                              ? t->window->spec.attributes
                              : (t->app != nullptr ? t->app->spec.attributes : std::map<std::string, Value>{});
  auto o = override_of(overrides, std::string(attribute) + ".settable", found);
  if (found) {
    if (!o) return std::unexpected(o.error());
    if (const bool* b = o->get_if<bool>()) return *b;
  }
  switch (t->element->kind) {
    case ElementKind::Window:
      if (attribute == "AXPosition") return t->window->spec.behaviour.position_settable;
      if (attribute == "AXSize") return t->window->spec.behaviour.size_settable;
      if (attribute == "AXMain" || attribute == "AXFocused" || attribute == "AXMinimized") return true;
      return false;
    case ElementKind::Application:
      return attribute == "AXEnhancedUserInterface" || attribute == "AXFrontmost";
    default:
      return false;
  }
}

AXError Desktop::set_attribute_value(const Element& element, std::string_view attribute, const Value& value) {
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return t.error();
  if (t->element->kind == ElementKind::Application) {
    if (attribute == "AXEnhancedUserInterface") {
      const bool* b = value.get_if<bool>();
      if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
      t->app->spec.enhanced_user_interface = *b;
      return ax::SUCCESS;
    }
    if (attribute == "AXFrontmost") {
      const bool* b = value.get_if<bool>();
      if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
      if (*b) core_->frontmost = t->app->spec.pid;
      return ax::SUCCESS;
    }
    return ax::ATTRIBUTE_UNSUPPORTED;
  }
  if (t->element->kind != ElementKind::Window) return ax::ATTRIBUTE_UNSUPPORTED;
  Core::Window& w = *t->window;
  if (attribute == "AXPosition") {
    const auto* p = value.get_if<ax::Point>();
    if (p == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (!w.spec.behaviour.position_settable) return ax::ATTRIBUTE_UNSUPPORTED;
    return write_frame(*core_, w, *p, std::nullopt);
  }
  if (attribute == "AXSize") {
    const auto* s = value.get_if<ax::Size>();
    if (s == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (!w.spec.behaviour.size_settable) return ax::ATTRIBUTE_UNSUPPORTED;
    return write_frame(*core_, w, std::nullopt, *s);
  }
  if (attribute == "AXMain" || attribute == "AXFocused") {
    const bool* b = value.get_if<bool>();
    if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (*b) core_->focus_locked(*t->app, w.key);
    return ax::SUCCESS;
  }
  if (attribute == "AXMinimized") {
    const bool* b = value.get_if<bool>();
    if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (w.spec.minimized != *b) {
      w.spec.minimized = *b;
      core_->post(w.pid, w.element, w.key, *b ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
    }
    return ax::SUCCESS;
  }
  return ax::ATTRIBUTE_UNSUPPORTED;
}

AXError Desktop::perform_action(const Element& element, std::string_view action) {
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return t.error();
  auto record = [&] {
    core_->actions.push_back(ActionRecord{t->app->spec.pid, describe(*core_, *t), std::string(action)});
  };
  switch (t->element->kind) {
    case ElementKind::Window:
      if (action != "AXRaise") return ax::ACTION_UNSUPPORTED;
      record();
      core_->raise_locked(t->window->key);
      core_->focus_locked(*t->app, t->window->key);
      return ax::SUCCESS;
    case ElementKind::Button:
      if (action != "AXPress") return ax::ACTION_UNSUPPORTED;
      record();
      if (t->element->index == CLOSE) core_->close_window_locked(t->window->key);
      return ax::SUCCESS;
    case ElementKind::MenuItem: {
      if (action != "AXPress") return ax::ACTION_UNSUPPORTED;
      record();
      const MenuItemSpec& item = t->app->spec.menus[t->element->index].items[t->element->item];
      if (item.splits_tab && item.enabled.value_or(true)) split_tab(*core_, *t->app);
      return ax::SUCCESS;
    }
    default:
      return ax::ACTION_UNSUPPORTED;
  }
}

std::optional<Value> Desktop::create_point_value(ax::Point point) {
  std::lock_guard lock(core_->mutex);
  if (core_->boxing_fails) return std::nullopt;
  return Value(point);
}

std::optional<Value> Desktop::create_size_value(ax::Size size) {
  std::lock_guard lock(core_->mutex);
  if (core_->boxing_fails) return std::nullopt;
  return Value(size);
}

ax::GetWindowFunction Desktop::find_get_window_function() {
  std::lock_guard lock(core_->mutex);
  return core_->get_window ? &sim_get_window : nullptr;
}

// ---------------------------------------------------------------- observers

std::size_t SimSource::dispatch_pending() {
  auto c = core.lock();
  auto obs = observer.lock();
  if (!c || !obs) return 0;
  std::deque<Queued> batch;
  {
    std::lock_guard lock(c->mutex);
    batch.swap(queue);
  }
  ax::ObserverRef ref = obs;
  for (const auto& q : batch) obs->callback(ref, q.element, q.notification, q.refcon);
  return batch.size();
}

bool SimSource::set_signal(std::function<void()> next) {
  auto c = core.lock();
  if (!c) return false;
  std::lock_guard lock(c->mutex);
  signal = std::move(next);
  return true;
}

std::size_t SimSource::pending() const {
  auto c = core.lock();
  if (!c) return 0;
  std::lock_guard lock(c->mutex);
  return queue.size();
}

std::expected<ax::ObserverRef, AXError> Desktop::observer_create(std::int32_t pid, ax::ObserverCallback callback) {
  std::lock_guard lock(core_->mutex);
  ++core_->calls;
  if (!callback) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  if (core_->app(pid) == nullptr) return std::unexpected(ax::CANNOT_COMPLETE);
  auto obs = std::make_shared<SimObserver>();
  obs->pid = pid;
  obs->callback = std::move(callback);
  obs->source = std::make_shared<SimSource>();
  obs->source->core = core_;
  obs->source->observer = obs;
  core_->observers.push_back(obs);
  return ax::ObserverRef(obs);
}

AXError Desktop::observer_add_notification(const ax::ObserverRef& observer, const Element& element,
                                           std::string_view notification, void* refcon) {
  auto* obs = dynamic_cast<SimObserver*>(observer.get());
  if (obs == nullptr) return ax::INVALID_OBSERVER;
  std::unique_lock lock(core_->mutex);
  auto t = enter(*core_, lock, element);
  if (!t) return t.error();
  if (t->app == nullptr || t->app->spec.pid != obs->pid) return ax::ILLEGAL_ARGUMENT;
  if (t->app->spec.refuses_observers) return ax::CANNOT_COMPLETE;
  ElementKind kind = t->element->kind;
  if (kind != ElementKind::Application && kind != ElementKind::Window) return ax::NOTIFICATION_UNSUPPORTED;
  WindowKey win = kind == ElementKind::Window ? t->window->key : 0;
  for (const auto& r : obs->registrations)
    if (r.kind == kind && r.window == win && r.notification == notification)
      return ax::NOTIFICATION_ALREADY_REGISTERED;
  obs->registrations.push_back(Registration{kind, obs->pid, win, std::string(notification), refcon});
  return ax::SUCCESS;
}

AXError Desktop::observer_remove_notification(const ax::ObserverRef& observer, const Element& element,
                                              std::string_view notification) {
  auto* obs = dynamic_cast<SimObserver*>(observer.get());
  SimElement* e = as_sim(element);
  if (obs == nullptr) return ax::INVALID_OBSERVER;
  if (e == nullptr) return ax::ILLEGAL_ARGUMENT;
  std::lock_guard lock(core_->mutex);
  ++core_->calls;
  WindowKey win = e->kind == ElementKind::Window ? e->window : 0;
  auto before = obs->registrations.size();
  std::erase_if(obs->registrations, [&](const Registration& r) {
    return r.kind == e->kind && r.window == win && r.notification == notification;
  });
  return obs->registrations.size() == before ? ax::NOTIFICATION_NOT_REGISTERED : ax::SUCCESS;
}

std::shared_ptr<ax::RunLoopSource> Desktop::observer_run_loop_source(const ax::ObserverRef& observer) {
  auto* obs = dynamic_cast<SimObserver*>(observer.get());
  if (obs == nullptr) return nullptr;
  return obs->source;
}

}  // namespace platform::sim
