#include <velloran/macos/snapshot.hpp>

#include <velloran/macos/ax.hpp>
#include <velloran/macos/classify.hpp>
#include <velloran/macos/window_attributes.hpp>
#include <velloran/macos/window_cache.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/window_memory/memory.hpp>

#include "app_calls.hpp"
#include "rounding.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velloran::macos {

namespace pax = platform::ax;
namespace wa = window_attributes;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;
using observation::AppObservation;
using observation::ObservedWindow;

namespace {

constexpr float TIMEOUT = 0.5f;
constexpr float QUICK_TIMEOUT = 0.05f;
constexpr std::int32_t MIN_WINDOW_SIDE = 64;

std::string ax_error_text(std::string_view what, const ax::AXError& error) {
  return fmt::format("{}: {}", what, error);
}

observation::Unavailable unavailable(std::string reason, const AppInstanceId& app) {
  return observation::Unavailable{std::move(reason), app};
}

}  // namespace

std::expected<std::optional<ObservedWindow>, std::string> observe_window(pax::Accessibility& ax,
                                                                         const PhysicalWindowId& id, bool accessory,
                                                                         const pax::Element& element,
                                                                         const OnscreenWindows& onscreen,
                                                                         const Rect& rect, const HeldWindows* held) {
  using Result = std::expected<std::optional<ObservedWindow>, std::string>;
  const Result skip = std::optional<ObservedWindow>{};

  auto listed = onscreen.find(id.window_id);
  if (listed == onscreen.end() || listed->second != ax::NORMAL_LAYER) return skip;

  auto attrs = wa::WindowAttributes::read(ax, element);

  auto role = attrs.get<std::string>(wa::ROLE);
  if (!role) return std::unexpected(ax_error_text("AXRole", role.error()));
  if (*role != "AXWindow") return skip;

  auto subrole = attrs.get<std::string>(wa::SUBROLE);
  if (!subrole) {
    if (subrole.error() == ax::NO_VALUE || subrole.error() == ax::ATTRIBUTE_UNSUPPORTED) return skip;
    return std::unexpected(ax_error_text("AXSubrole", subrole.error()));
  }
  if (*subrole != "AXStandardWindow") return skip;

  auto minimized = attrs.optional_bool(wa::MINIMIZED);
  if (!minimized) return std::unexpected(ax_error_text("AXMinimized", minimized.error()));
  if (*minimized) return skip;

  auto full_screen = attrs.optional_bool(wa::FULL_SCREEN);
  if (!full_screen) return std::unexpected(ax_error_text("AXFullScreen", full_screen.error()));
  // A full-screen window the window server lists on screen is on this desktop (X11 keeps it
  // among the others): it stays a member of its workspace, flagged so that nothing moves it.

  auto movable = ax::is_settable(ax, element, "AXPosition");
  if (!movable) return std::unexpected(ax_error_text("AXPosition settable", movable.error()));
  if (!*movable) return skip;

  auto frame = attrs.frame();
  if (!frame) return std::unexpected(std::string("AX frame was unavailable"));
  // The engine may itself have sized a window it manages this small.
  if ((frame->width < MIN_WINDOW_SIDE || frame->height < MIN_WINDOW_SIDE) && !(held && held->contains(id)))
    return skip;
  if (!rect.contains_center(*frame)) return skip;

  classify::Buttons buttons;
  buttons.has_close = attrs.get<pax::Element>(wa::CLOSE_BUTTON).has_value();
  buttons.full_screen = title_button(attrs, wa::FULL_SCREEN_BUTTON);
  if (accessory && !buttons.has_close && buttons.full_screen != TitleButton::Enabled) return skip;

  bool modal = attrs.optional_bool(wa::MODAL).value_or(false);
  classify::Markers markers;
  auto identifier = attrs.get<std::string>(wa::IDENTIFIER);
  markers.file_panel = identifier && classify::is_file_panel_identifier(*identifier);
  markers.has_cancel = attrs.get<pax::Element>(wa::CANCEL_BUTTON).has_value();
  markers.has_default = attrs.get<pax::Element>(wa::DEFAULT_BUTTON).has_value();

  // The zoom button only changes the verdict in this one case, so it is read only then.
  if (!accessory && buttons.full_screen == TitleButton::Absent && !modal && !markers.has_cancel &&
      !markers.file_panel && (buttons.has_close || markers.has_default))
    buttons.zoom = title_button(attrs, wa::ZOOM_BUTTON);

  bool resizable = false;
  if (!classify::is_dialog(accessory, modal, buttons, markers)) {
    auto sizable = ax::is_settable(ax, element, "AXSize");
    if (!sizable) return std::unexpected(ax_error_text("AXSize settable", sizable.error()));
    resizable = *sizable;
  }

  ObservedWindow window;
  window.window = id;
  window.frame = *frame;
  if (auto title = attrs.get<std::string>(wa::TITLE)) window.title = observation::share_text(std::move(*title));
  if (auto document = attrs.get<std::string>(wa::DOCUMENT)) {
    if (auto bounded = window_memory::normalize_bounded(*document, window_memory::MAX_DOCUMENT_CHARS))
      window.document = observation::share_text(std::move(*bounded));
  }
  window.resizable = resizable;
  window.full_screen = *full_screen;
  return std::optional<ObservedWindow>(std::move(window));
}

std::optional<AppObservation> observe_application(platform::Services& services,
                                                  const platform::apps::RunningApplication& app, std::int32_t pid,
                                                  const OnscreenWindows& onscreen, const Rect& rect,
                                                  bool screen_locked, const HeldWindows* held) {
  if (pid <= 0 || pid == services.apps.own_pid() || is_own_application(app) || app.hidden) return std::nullopt;

  AppInstanceId id{pid, launch_time(services.window_server, app, pid)};
  bool accessory = app.activation_policy == platform::apps::ActivationPolicy::Accessory;
  std::string bundle_id = app.bundle_id.value_or("unknown");
  if (bundle_id == LOGIN_WINDOW_BUNDLE_ID) return std::nullopt;
  if (screen_locked) return unavailable("screen is locked", id);

  AppCalls calls(services.ax, id);
  pax::Accessibility& ax = calls;
  pax::Element element = ax.create_application(pid);
  ax.set_messaging_timeout(element, TIMEOUT);

  auto windows = ax::attribute<pax::Array>(ax, element, "AXWindows");
  if (!windows) return unavailable(ax_error_text("AXWindows", windows.error()), id);

  std::optional<pax::Element> focused_element;
  std::optional<PhysicalWindowId> focused_id;
  std::optional<PhysicalWindowId> focused;
  auto focused_read = ax::attribute<pax::Element>(ax, element, "AXFocusedWindow");
  if (focused_read) {
    focused_element = *focused_read;
    focused_id = ax::physical_window_id(ax, id, *focused_element);
    if (focused_id && onscreen.contains(focused_id->window_id)) focused = focused_id;
  } else if (focused_read.error() != ax::NO_VALUE && focused_read.error() != ax::ATTRIBUTE_UNSUPPORTED) {
    return unavailable(ax_error_text("AXFocusedWindow", focused_read.error()), id);
  }

  std::vector<pax::Element> candidates;
  if (focused_element) candidates.push_back(*focused_element);
  for (auto& item : ax::cf_array_items<pax::Element>(*windows)) candidates.push_back(std::move(item));

  observation::Observed observed{focused, std::move(bundle_id), id, {}};
  std::unordered_set<PhysicalWindowId> walked;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const pax::Element& candidate = candidates[i];
    ax.set_messaging_timeout(candidate, TIMEOUT);
    bool is_focused = focused_element && i == 0;
    std::optional<PhysicalWindowId> window = is_focused ? focused_id : ax::physical_window_id(ax, id, candidate);
    if (!window) {
      if (ax::is_non_standard_window_element(ax, candidate)) continue;
      return unavailable("physical window ID unavailable", id);
    }
    if (!walked.insert(*window).second) continue;
    auto result = observe_window(ax, *window, accessory, candidate, onscreen, rect, held);
    if (!result) return unavailable(std::move(result.error()), id);
    if (!*result) continue;
    observed.windows.push_back(std::move(**result));
    apply::cache_managed_window(*window, candidate);
  }
  apply::prune_managed_app(id, walked);

  if (id.launched_at == 0 && !observed.windows.empty())
    return unavailable("application launch date is unavailable", AppInstanceId{pid, 0});
  return AppObservation(std::move(observed));
}

std::expected<std::pair<observation::NativeObservation, reconcile::Settings>, SnapshotError> snapshot_in_output(
    platform::Services& services, const Rect& rect, const HeldWindows* held) {
  if (!services.ax.is_process_trusted()) return std::unexpected(SnapshotError::AccessibilityRequired);
  auto onscreen = ax::onscreen_windows(services.window_server);
  if (!onscreen) return std::unexpected(SnapshotError::OnScreenListUnavailable);

  std::vector<platform::apps::RunningApplication> running = services.apps.running_applications();
  bool locked = false;
  if (auto front = services.apps.frontmost_application()) locked = is_lock_screen(*front);

  observation::NativeObservation out;
  std::unordered_set<std::int32_t> seen;
  for (const auto& app : running) {
    auto listed = onscreen->find(app.pid);
    if (listed == onscreen->end()) continue;
    seen.insert(app.pid);
    if (auto observed = observe_application(services, app, app.pid, listed->second, rect, locked, held))
      out.apps.push_back(std::move(*observed));
  }

  // Processes with on-screen windows that the application list left out.
  std::vector<std::int32_t> missing;
  for (const auto& [pid, windows] : *onscreen)
    if (pid > 0 && !seen.contains(pid)) missing.push_back(pid);
  std::sort(missing.begin(), missing.end());
  for (std::int32_t pid : missing) {
    auto app = services.apps.running_application_with_pid(pid);
    if (!app) continue;
    if (auto observed = observe_application(services, *app, pid, onscreen->at(pid), rect, locked, held))
      out.apps.push_back(std::move(*observed));
  }

  out.left_button_down =
      services.input.button_state(platform::cg::EventSourceState::HidSystem, platform::cg::MouseButton::Left);
  reconcile::Settings settings;
  settings.frame = rect;
  settings.tolerance = 2;
  settings.spacing = {};
  return std::pair{std::move(out), settings};
}

std::optional<platform::apps::RunningApplication> running_application(platform::Services& services,
                                                                      const AppInstanceId& app) {
  auto running = services.apps.running_application_with_pid(app.pid);
  if (!running) return std::nullopt;
  if (launch_time(services.window_server, *running, app.pid) != app.launched_at) return std::nullopt;
  return running;
}

bool is_process_incarnation_running(platform::Services& services, const AppInstanceId& app) {
  if (running_application(services, app)) return true;
  apply::evict_managed_app(app);
  return false;
}

std::optional<AppInstanceId> frontmost_application(platform::Services& services) {
  auto front = services.apps.frontmost_application();
  if (!front || is_lock_screen(*front)) return std::nullopt;
  if (front->pid > 0) return AppInstanceId{front->pid, launch_time(services.window_server, *front, front->pid)};
  auto windows = ax::window_server_windows(services.window_server, false);
  if (!windows) return std::nullopt;
  std::unordered_set<std::int32_t> tried;
  for (const auto& w : *windows) {
    if (w.pid <= 0 || !tried.insert(w.pid).second) continue;
    auto app = services.apps.running_application_with_pid(w.pid);
    if (app && app->is_equal(*front)) return AppInstanceId{w.pid, launch_time(services.window_server, *front, w.pid)};
  }
  return std::nullopt;
}

std::optional<PhysicalWindowId> focused_window(platform::Services& services) {
  auto app = frontmost_application(services);
  if (!app) return std::nullopt;
  AppCalls ax(services.ax, *app);
  if (ax.late()) return std::nullopt;
  pax::Element element = ax.create_application(app->pid);
  ax.set_messaging_timeout(element, TIMEOUT);
  auto focused = ax::attribute<pax::Element>(ax, element, "AXFocusedWindow");
  if (!focused) return std::nullopt;
  return ax::physical_window_id(ax, *app, *focused);
}

bool is_lock_screen(const platform::apps::RunningApplication& app) {
  return app.bundle_id && *app.bundle_id == LOGIN_WINDOW_BUNDLE_ID;
}

bool is_own_application(const platform::apps::RunningApplication& app) {
  return app.bundle_id && *app.bundle_id == OWN_BUNDLE_ID;
}

bool confirms_no_windows(platform::Services& services, const AppInstanceId& app) {
  auto running = running_application(services, app);
  if (!running || running->hidden) return false;
  AppCalls ax(services.ax, app);
  if (ax.late()) return false;
  pax::Element element = ax.create_application(app.pid);
  ax.set_messaging_timeout(element, TIMEOUT);
  if (ax.set_messaging_timeout(element, QUICK_TIMEOUT) != pax::SUCCESS) return false;
  auto windows = ax::attribute<pax::Array>(ax, element, "AXWindows");
  return windows && windows->empty();
}

std::optional<MousePosition> mouse_position(platform::cg::InputState& input) {
  auto location = input.pointer_location();
  if (!location) return std::nullopt;
  auto x = round_to_i32(location->x);
  auto y = round_to_i32(location->y);
  if (!x || !y) return std::nullopt;
  return MousePosition{*x, *y};
}

bool accessibility_trusted(pax::Accessibility& ax) { return ax.is_process_trusted(); }

}  // namespace velloran::macos
