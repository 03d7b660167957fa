#include "sim/core.hpp"
#include <platform/main_loop.hpp>

#include <base/panic.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::sim {

namespace {

using ax::AXError;
using ax::Element;
using ax::Value;

}  // namespace

SimElement* as_sim(const Element& element) { return dynamic_cast<SimElement*>(element.get()); }

// ---------------------------------------------------------------- core

Desktop::Core::App* Desktop::Core::app(std::int32_t pid) {
  auto it = app_index.find(pid);
  return it == app_index.end() ? nullptr : &apps[it->second];
}

const Desktop::Core::App* Desktop::Core::app(std::int32_t pid) const {
  auto it = app_index.find(pid);
  return it == app_index.end() ? nullptr : &apps[it->second];
}

void Desktop::Core::add_app(App a) {
  app_index[a.spec.pid] = apps.size();
  apps.push_back(std::move(a));
}

void Desktop::Core::remove_app(std::int32_t pid) {
  std::erase_if(apps, [&](const App& a) { return a.spec.pid == pid; });
  app_index.clear();
  for (std::size_t i = 0; i < apps.size(); ++i) app_index[apps[i].spec.pid] = i;
}

Desktop::Core::Window* Desktop::Core::window(WindowKey key) {
  auto it = windows.find(key);
  return it == windows.end() ? nullptr : &it->second;
}

std::shared_ptr<SimElement> Desktop::Core::make_element(ElementKind kind, std::int32_t pid, std::uint64_t serial) {
  auto e = std::make_shared<SimElement>();
  e->core = self;
  e->kind = kind;
  e->pid = pid;
  e->app_serial = serial;
  return e;
}

float Desktop::Core::timeout_of(const SimElement& e) const {
  float own = e.timeout.load();
  if (own > 0) return own;
  if (system_timeout > 0) return system_timeout;
  return DEFAULT_MESSAGING_TIMEOUT;
}

void Desktop::Core::settle() {
  base::Instant now = clock->now();
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
  while (!pending.empty() && pending.front().due <= now) {
    Pending p = pending.front();
    pending.erase(pending.begin());
    Window* w = window(p.key);
    if (w == nullptr) continue;
    if (p.both) {
      set_frames_locked(*w, p.frame, p.frame);
    } else {
      w->server = p.frame;
    }
  }
}

void Desktop::Core::post(std::int32_t pid, const Element& element, WindowKey win, std::string_view notification) {
  std::erase_if(observers, [](const auto& o) { return o.expired(); });
  for (const auto& weak : observers) {
    auto obs = weak.lock();
    if (!obs || obs->pid != pid) continue;
    for (const auto& reg : obs->registrations) {
      if (reg.notification != notification) continue;
      bool matches = reg.kind == ElementKind::Application ||
                     (reg.kind == ElementKind::Window && reg.window == win && win != 0);
      if (!matches) continue;
      SimSource& source = *obs->source;
      const bool was_empty = source.queue.empty();
      source.queue.push_back(Queued{element, std::string(notification), reg.refcon});
      if (was_empty && source.signal) source.signal();
    }
  }
}

void Desktop::Core::set_frames_locked(Window& w, Frame ax_frame, Frame server_frame) {
  bool moved = ax_frame.x != w.ax.x || ax_frame.y != w.ax.y;
  bool resized = ax_frame.width != w.ax.width || ax_frame.height != w.ax.height;
  w.ax = ax_frame;
  w.server = server_frame;
  if (moved) post(w.pid, w.element, w.key, "AXMoved");
  if (resized) post(w.pid, w.element, w.key, "AXResized");
}

WindowKey Desktop::Core::open_window_locked(std::int32_t pid, const WindowSpec& spec) {
  App* a = app(pid);
  if (a == nullptr) base::panic(fmt::format("sim: no application with pid {}", pid));
  Window w;
  w.key = next_serial++;
  w.pid = pid;
  w.spec = spec;
  if (w.spec.number) next_number = std::max(next_number, *w.spec.number + 1);
  w.ax = spec.frame;
  w.server = spec.frame;
  w.element = make_element(ElementKind::Window, pid, a->serial);
  w.element->window = w.key;
  for (int i = 0; i < BUTTON_COUNT; ++i) {
    w.buttons[i] = make_element(ElementKind::Button, pid, a->serial);
    w.buttons[i]->window = w.key;
    w.buttons[i]->index = i;
  }
  WindowKey key = w.key;
  Element element = w.element;
  windows.emplace(key, std::move(w));
  z_order.insert(z_order.begin(), key);
  a->stack.insert(a->stack.begin(), key);
  post(pid, element, key, "AXWindowCreated");
  return key;
}

void Desktop::Core::close_window_locked(WindowKey key) {
  auto it = windows.find(key);
  if (it == windows.end()) return;
  Element element = it->second.element;
  std::int32_t pid = it->second.pid;
  post(pid, element, key, "AXUIElementDestroyed");
  windows.erase(it);
  std::erase(z_order, key);
  std::erase_if(pending, [&](const Pending& p) { return p.key == key; });
  App* a = app(pid);
  if (a != nullptr) std::erase(a->stack, key);
  if (a != nullptr && a->focused == key) {
    a->focused.reset();
    for (WindowKey k : a->stack) {
      Window* other = window(k);
      if (other != nullptr && other->spec.accessible && !other->spec.other_desktop) {
        a->focused = k;
        post(pid, other->element, k, "AXFocusedWindowChanged");
        break;
      }
    }
  }
}

void Desktop::Core::quit_locked(std::int32_t pid) {
  std::vector<WindowKey> keys;
  for (const auto& [k, w] : windows)
    if (w.pid == pid) keys.push_back(k);
  std::ranges::sort(keys);  // closed oldest first
  for (WindowKey k : keys) close_window_locked(k);
  remove_app(pid);
  if (frontmost == pid) frontmost.reset();
}

void Desktop::Core::raise_locked(WindowKey key) {
  std::erase(z_order, key);
  z_order.insert(z_order.begin(), key);
  if (Window* w = window(key)) {
    if (App* a = app(w->pid)) {
      std::erase(a->stack, key);
      a->stack.insert(a->stack.begin(), key);
    }
  }
}

void Desktop::Core::focus_locked(App& a, std::optional<WindowKey> key) {
  if (a.focused == key) return;
  a.focused = key;
  if (key) {
    if (Window* w = window(*key)) post(a.spec.pid, w->element, *key, "AXFocusedWindowChanged");
  }
}

// ---------------------------------------------------------------- desktop

Desktop::Desktop(base::Clock& clock, std::int32_t own_pid) : clock_(clock), core_(std::make_shared<Core>()) {
  core_->clock = &clock;
  core_->self = core_;
  core_->own_pid = own_pid;
}

Desktop::~Desktop() = default;

void Desktop::load(const Scenario& scenario) {
  {
    std::lock_guard lock(core_->mutex);
    core_->own_pid = scenario.own_pid;
    core_->trusted = scenario.trusted;
    core_->displays = scenario.displays;
  }
  for (const auto& a : scenario.apps) launch(a);
  std::lock_guard lock(core_->mutex);
  if (scenario.frontmost) core_->frontmost = scenario.frontmost;
}

void Desktop::launch(const AppSpec& spec) {
  launch_quietly(spec);
  notify(apps::Notification::DidLaunchApplication, running_application_with_pid(spec.pid));
}

void Desktop::launch_quietly(const AppSpec& spec) {
  std::lock_guard lock(core_->mutex);
  if (core_->app(spec.pid) != nullptr) base::panic(fmt::format("sim: pid {} is already running", spec.pid));
  Core::App a;
  a.spec = spec;
  a.spec.windows.clear();
  a.serial = core_->next_serial++;
  core_->add_app(std::move(a));
  // Windows are listed front to back: open the back one first.
  std::vector<WindowKey> keys(spec.windows.size());
  for (std::size_t i = spec.windows.size(); i-- > 0;) keys[i] = core_->open_window_locked(spec.pid, spec.windows[i]);
  Core::App* app = core_->app(spec.pid);
  if (spec.focused) {
    for (std::size_t i = 0; i < spec.windows.size(); ++i)
      if (spec.windows[i].number == spec.focused) app->focused = keys[i];
  }
}

void Desktop::quit(std::int32_t pid) {
  auto app = running_application_with_pid(pid);
  {
    std::lock_guard lock(core_->mutex);
    core_->quit_locked(pid);
  }
  if (app) notify(apps::Notification::DidTerminateApplication, app);
}

void Desktop::change_space() { notify(apps::Notification::ActiveSpaceDidChange, std::nullopt); }

void Desktop::notify(apps::Notification notification, const std::optional<apps::RunningApplication>& app) {
  std::vector<std::shared_ptr<apps::NotificationCallback>> callbacks;
  {
    std::lock_guard lock(observers_mutex_);
    for (const auto& [token, callback] : app_observers_) callbacks.push_back(callback);
  }
  for (const auto& callback : callbacks) (*callback)(notification, app);
}

apps::ObserverToken Desktop::add_observer(apps::NotificationCallback callback) {
  std::lock_guard lock(observers_mutex_);
  apps::ObserverToken token = next_token_++;
  app_observers_.emplace(token, std::make_shared<apps::NotificationCallback>(std::move(callback)));
  return token;
}

void Desktop::remove_observer(apps::ObserverToken token) {
  std::lock_guard lock(observers_mutex_);
  app_observers_.erase(token);
}

void Desktop::reuse_pid(const AppSpec& replacement) {
  quit(replacement.pid);
  launch(replacement);
}

#define SIM_APP_OR_PANIC(pid)                                                   \
  Core::App* app = core_->app(pid);                                             \
  if (app == nullptr) base::panic(fmt::format("sim: no application with pid {}", pid))

void Desktop::set_hidden(std::int32_t pid, bool hidden) {
  {
    std::lock_guard lock(core_->mutex);
    SIM_APP_OR_PANIC(pid);
    if (app->spec.hidden == hidden) return;
    app->spec.hidden = hidden;
  }
  notify(hidden ? apps::Notification::DidHideApplication : apps::Notification::DidUnhideApplication,
         running_application_with_pid(pid));
}

void Desktop::set_hangs(std::int32_t pid, bool hangs) {
  std::lock_guard lock(core_->mutex);
  SIM_APP_OR_PANIC(pid);
  app->spec.hangs = hangs;
}

void Desktop::set_batch_mode(std::int32_t pid, BatchMode mode) {
  std::lock_guard lock(core_->mutex);
  SIM_APP_OR_PANIC(pid);
  app->spec.batch = mode;
}

void Desktop::set_policy(std::int32_t pid, apps::ActivationPolicy policy) {
  std::lock_guard lock(core_->mutex);
  SIM_APP_OR_PANIC(pid);
  app->spec.policy = policy;
}

void Desktop::set_app_attribute(std::int32_t pid, const std::string& attribute, Value value) {
  std::lock_guard lock(core_->mutex);
  SIM_APP_OR_PANIC(pid);
  app->spec.attributes[attribute] = std::move(value);
}

bool Desktop::enhanced_user_interface(std::int32_t pid) const {
  std::lock_guard lock(core_->mutex);
  const Core::App* app = core_->app(pid);
  return app != nullptr && app->spec.enhanced_user_interface;
}

WindowKey Desktop::open_window(std::int32_t pid, const WindowSpec& window) {
  std::lock_guard lock(core_->mutex);
  return core_->open_window_locked(pid, window);
}

void Desktop::close_window(WindowKey key) {
  std::lock_guard lock(core_->mutex);
  core_->close_window_locked(key);
}

std::optional<WindowKey> Desktop::window_key(std::uint32_t number) const {
  std::lock_guard lock(core_->mutex);
  std::optional<WindowKey> found;  // the oldest window of the number
  for (const auto& [k, w] : core_->windows)
    if (w.spec.number == number && (!found || k < *found)) found = k;
  return found;
}

namespace {
WindowState state_of(const Desktop::Core::Window& w) {
  return WindowState{.key = w.key,
                     .pid = w.pid,
                     .number = w.spec.number,
                     .title = w.spec.title,
                     .ax_frame = w.ax,
                     .server_frame = w.server,
                     .minimized = w.spec.minimized,
                     .full_screen = w.spec.full_screen,
                     .other_desktop = w.spec.other_desktop,
                     .tabs = w.spec.tabs};
}
}  // namespace

std::optional<WindowState> Desktop::window(WindowKey key) const {
  std::lock_guard lock(core_->mutex);
  core_->settle();
  auto it = core_->windows.find(key);
  if (it == core_->windows.end()) return std::nullopt;
  return state_of(it->second);
}

std::vector<WindowState> Desktop::windows_of(std::int32_t pid) const {
  std::lock_guard lock(core_->mutex);
  core_->settle();
  std::vector<WindowState> out;
  if (const Core::App* a = core_->app(pid)) {
    for (WindowKey k : a->stack) out.push_back(state_of(core_->windows.at(k)));
  }
  return out;
}

#define SIM_WINDOW_OR_PANIC(key)                                   \
  Core::Window* w = core_->window(key);                            \
  if (w == nullptr) base::panic(fmt::format("sim: no window {}", key))

void Desktop::set_window_frame(WindowKey key, Frame frame) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  core_->set_frames_locked(*w, frame, frame);
}

void Desktop::set_minimized(WindowKey key, bool minimized) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  if (w->spec.minimized == minimized) return;
  w->spec.minimized = minimized;
  core_->post(w->pid, w->element, key, minimized ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
}

void Desktop::set_other_desktop(WindowKey key, bool other) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  w->spec.other_desktop = other;
}

void Desktop::set_title(WindowKey key, std::optional<std::string> title) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  w->spec.title = std::move(title);
  core_->post(w->pid, w->element, key, "AXTitleChanged");
}

void Desktop::set_focused_window(std::int32_t pid, std::optional<WindowKey> key) {
  std::lock_guard lock(core_->mutex);
  SIM_APP_OR_PANIC(pid);
  core_->focus_locked(*app, key);
}

void Desktop::set_window_behaviour(WindowKey key, const WindowBehaviour& behaviour) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  w->spec.behaviour = behaviour;
}

void Desktop::set_window_attribute(WindowKey key, const std::string& attribute, Value value) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  w->spec.attributes[attribute] = std::move(value);
}

void Desktop::clear_window_attribute(WindowKey key, const std::string& attribute) {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  w->spec.attributes.erase(attribute);
}

Element Desktop::window_element(WindowKey key) const {
  std::lock_guard lock(core_->mutex);
  SIM_WINDOW_OR_PANIC(key);
  return w->element;
}

void Desktop::plug_display(const DisplaySpec& display) {
  {
    std::lock_guard lock(core_->mutex);
    core_->displays.push_back(display);
  }
  screen_changes_.notify();
}

void Desktop::unplug_display(std::uint32_t number) {
  {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->displays, [&](const DisplaySpec& d) { return d.number == number; });
  }
  screen_changes_.notify();
}

bool Desktop::watch_changes(std::function<void()> changed) {
  screen_changes_.add(std::move(changed));
  return true;
}

void Desktop::set_display_frames(std::uint32_t number, screens::AppKitRect frame, screens::AppKitRect visible_frame) {
  {
    std::lock_guard lock(core_->mutex);
    auto it = std::find_if(core_->displays.begin(), core_->displays.end(),
                           [&](const DisplaySpec& d) { return d.number == number; });
    if (it == core_->displays.end()) base::panic(fmt::format("sim: no display {}", number));
    it->frame = frame;
    it->visible_frame = visible_frame;
  }
  screen_changes_.notify();
}

void Desktop::set_main_thread_override(std::optional<bool> on_main) {
  std::lock_guard lock(core_->mutex);
  core_->main_override = on_main;
}

void Desktop::set_online_display_error(std::optional<screens::CGError> error) {
  std::lock_guard lock(core_->mutex);
  core_->online_error = error;
}

void Desktop::set_trusted(bool trusted) {
  std::lock_guard lock(core_->mutex);
  core_->trusted = trusted;
}

void Desktop::set_get_window_available(bool available) {
  std::lock_guard lock(core_->mutex);
  core_->get_window = available;
}

void Desktop::set_value_boxing_fails(bool fails) {
  std::lock_guard lock(core_->mutex);
  core_->boxing_fails = fails;
}

void Desktop::set_window_list_available(bool available) {
  std::lock_guard lock(core_->mutex);
  core_->list_available = available;
}

void Desktop::add_raw_window_entry(const cg::WindowInfo& entry) {
  std::lock_guard lock(core_->mutex);
  core_->raw_entries.push_back(entry);
}

void Desktop::clear_raw_window_entries() {
  std::lock_guard lock(core_->mutex);
  core_->raw_entries.clear();
}

std::uint64_t Desktop::ax_call_count() const {
  std::lock_guard lock(core_->mutex);
  return core_->calls;
}

std::vector<ActionRecord> Desktop::actions() const {
  std::lock_guard lock(core_->mutex);
  return core_->actions;
}

std::vector<cg::Location> Desktop::warps() const {
  std::lock_guard lock(core_->mutex);
  return core_->warps;
}

int Desktop::trust_prompts() const {
  std::lock_guard lock(core_->mutex);
  return core_->prompts;
}

// ---------------------------------------------------------------- window server

std::optional<std::vector<cg::WindowInfo>> Desktop::copy_window_info(std::uint32_t options, std::uint32_t) {
  std::lock_guard lock(core_->mutex);
  core_->settle();
  if (!core_->list_available) return std::nullopt;
  bool on_screen_only = (options & cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY) != 0;
  std::vector<cg::WindowInfo> out;
  out.reserve(core_->raw_entries.size() + core_->z_order.size());
  out.insert(out.end(), core_->raw_entries.begin(), core_->raw_entries.end());
  for (WindowKey k : core_->z_order) {
    const auto& w = core_->windows.at(k);
    if (!w.spec.number) continue;
    const Core::App* a = core_->app(w.pid);
    bool on_screen = a != nullptr && !a->spec.hidden && !w.spec.minimized && !w.spec.other_desktop;
    if (on_screen_only && !on_screen) continue;
    // Filled in place: moving an entry costs as much as writing it.
    cg::WindowInfo& info = out.emplace_back();
    info.number = static_cast<std::int64_t>(*w.spec.number);
    info.owner_pid = static_cast<std::int64_t>(w.pid);
    info.layer = w.spec.layer;
    info.bounds = cg::Bounds{w.server.x, w.server.y, w.server.width, w.server.height};
    info.alpha = w.spec.alpha;
    if (a != nullptr) info.owner_name = a->spec.name;
  }
  return out;
}

std::optional<cg::ProcessStartTime> Desktop::process_start_time(std::int32_t pid) {
  std::lock_guard lock(core_->mutex);
  const Core::App* a = core_->app(pid);
  if (a == nullptr) return std::nullopt;
  return a->spec.process_start;
}

// ---------------------------------------------------------------- registry

namespace {
apps::RunningApplication running_of(const Desktop::Core::App& a) {
  return apps::RunningApplication{.pid = a.spec.pid,
                                  .launch_date = a.spec.launch_date,
                                  .bundle_id = a.spec.bundle_id,
                                  .localized_name = a.spec.name,
                                  .activation_policy = a.spec.policy,
                                  .hidden = a.spec.hidden,
                                  .terminated = false};
}
}  // namespace

std::vector<apps::RunningApplication> Desktop::running_applications() {
  std::lock_guard lock(core_->mutex);
  std::vector<apps::RunningApplication> out;
  for (const auto& a : core_->apps)
    if (!a.spec.unlisted) out.push_back(running_of(a));
  return out;
}

std::optional<apps::RunningApplication> Desktop::running_application_with_pid(std::int32_t pid) {
  std::lock_guard lock(core_->mutex);
  const Core::App* a = core_->app(pid);
  if (a == nullptr) return std::nullopt;
  return running_of(*a);
}

std::optional<apps::RunningApplication> Desktop::frontmost_application() {
  std::lock_guard lock(core_->mutex);
  if (!core_->frontmost) return std::nullopt;
  const Core::App* a = core_->app(*core_->frontmost);
  if (a == nullptr) return std::nullopt;
  return running_of(*a);
}

namespace {
// Unhides the application and brings every window of it forward, keeping their order.
void bring_forward(Desktop::Core& core, Desktop::Core::App& app) {
  std::int32_t pid = app.spec.pid;
  app.spec.hidden = false;
  core.frontmost = pid;
  std::vector<WindowKey> mine;
  for (WindowKey k : core.z_order)
    if (core.windows.at(k).pid == pid) mine.push_back(k);
  std::erase_if(core.z_order, [&](WindowKey k) { return core.windows.at(k).pid == pid; });
  core.z_order.insert(core.z_order.begin(), mine.begin(), mine.end());
}
}  // namespace

bool Desktop::activate(std::int32_t pid) {
  bool was_hidden = false;
  {
    std::lock_guard lock(core_->mutex);
    Core::App* a = core_->app(pid);
    if (a == nullptr) return false;
    was_hidden = a->spec.hidden;
    bring_forward(*core_, *a);
  }
  auto app = running_application_with_pid(pid);
  if (was_hidden) notify(apps::Notification::DidUnhideApplication, app);
  notify(apps::Notification::DidActivateApplication, app);
  return true;
}

bool Desktop::terminate(std::int32_t pid) {
  if (!running_application_with_pid(pid)) return false;
  quit(pid);
  return true;
}

std::int32_t Desktop::own_pid() {
  std::lock_guard lock(core_->mutex);
  return core_->own_pid;
}

// ---------------------------------------------------------------- input

// Input changes wake the main thread, which samples the pointer and buttons on its tick.
void Desktop::move_pointer(cg::Location location) {
  {
    std::lock_guard lock(core_->mutex);
    core_->pointer = location;
  }
  main_loop::wake();
}

void Desktop::set_pointer_unavailable(bool unavailable) {
  std::lock_guard lock(core_->mutex);
  core_->pointer_unavailable = unavailable;
}

void Desktop::set_button(cg::MouseButton button, bool down) {
  {
    std::lock_guard lock(core_->mutex);
    auto index = static_cast<std::size_t>(button);
    if (index >= core_->buttons_down.size()) base::panic("sim: no such mouse button");
    core_->buttons_down[index] = down;
    if (down && button == cg::MouseButton::Left) core_->last_event[cg::EventType::LeftMouseDown] = clock_.now();
    if (down && button == cg::MouseButton::Right) core_->last_event[cg::EventType::RightMouseDown] = clock_.now();
  }
  main_loop::wake();
}

void Desktop::set_warp_fails(bool fails) {
  std::lock_guard lock(core_->mutex);
  core_->warp_fails = fails;
}

void Desktop::press_key() {
  {
    std::lock_guard lock(core_->mutex);
    core_->last_event[cg::EventType::KeyDown] = clock_.now();
  }
  main_loop::wake();
}

void Desktop::set_flags(std::uint64_t flags) {
  {
    std::lock_guard lock(core_->mutex);
    core_->flags = flags;
    core_->last_event[cg::EventType::FlagsChanged] = clock_.now();
  }
  main_loop::wake();
}

std::optional<cg::Location> Desktop::pointer_location() {
  std::lock_guard lock(core_->mutex);
  if (core_->pointer_unavailable) return std::nullopt;
  return core_->pointer;
}

bool Desktop::button_state(cg::EventSourceState, cg::MouseButton button) {
  std::lock_guard lock(core_->mutex);
  auto index = static_cast<std::size_t>(button);
  return index < core_->buttons_down.size() && core_->buttons_down[index];
}

double Desktop::seconds_since_last_event_type(cg::EventSourceState, cg::EventType type) {
  std::lock_guard lock(core_->mutex);
  auto it = core_->last_event.find(type);
  // Without such an event since start-up, as long ago as the clock allows.
  base::Instant since = it == core_->last_event.end() ? base::Instant{0} : it->second;
  return std::chrono::duration<double>(clock_.now().saturating_since(since)).count();
}

std::uint64_t Desktop::flags_state(cg::EventSourceState) {
  std::lock_guard lock(core_->mutex);
  return core_->flags;
}

bool Desktop::warp_pointer(cg::Location location) {
  std::lock_guard lock(core_->mutex);
  core_->warps.push_back(location);
  if (core_->warp_fails) return false;
  core_->pointer = location;
  return true;
}

// ---------------------------------------------------------------- screens

bool Desktop::on_main_thread() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->main_override) return *core_->main_override;
  }
  return screens::is_process_main_thread();
}

std::vector<screens::Screen> Desktop::screens() {
  std::lock_guard lock(core_->mutex);
  std::vector<screens::Screen> out;
  for (const auto& d : core_->displays) {
    screens::Screen s;
    s.frame = d.frame;
    s.visible_frame = d.visible_frame;
    if (d.has_number) s.display_number = d.number;
    s.localized_name = d.name;
    s.backing_scale = d.backing_scale;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::string> Desktop::display_uuid(std::uint32_t display) {
  std::lock_guard lock(core_->mutex);
  for (const auto& d : core_->displays)
    if (d.number == display) return d.uuid;
  return std::nullopt;
}

std::expected<std::uint32_t, screens::CGError> Desktop::online_display_count() {
  std::lock_guard lock(core_->mutex);
  if (core_->online_error) return std::unexpected(*core_->online_error);
  return static_cast<std::uint32_t>(core_->displays.size());
}

std::expected<std::vector<std::uint32_t>, screens::CGError> Desktop::online_display_list(std::uint32_t capacity) {
  std::lock_guard lock(core_->mutex);
  if (core_->online_error) return std::unexpected(*core_->online_error);
  std::vector<std::uint32_t> out;
  for (const auto& d : core_->displays) {
    if (out.size() >= capacity) break;
    out.push_back(d.number);
  }
  return out;
}

bool Desktop::display_is_builtin(std::uint32_t display) {
  std::lock_guard lock(core_->mutex);
  for (const auto& d : core_->displays)
    if (d.number == display) return d.built_in;
  return false;
}

}  // namespace platform::sim
