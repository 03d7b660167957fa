#include <velloran/status_item/status_item.hpp>

#include <platform/screens.hpp>

#include <fmt/format.h>

#include <cmath>

namespace velloran::status_item {

namespace appkit = platform::appkit;
using app::Action;
using menu_bar::MenuItem;

// The object menu items send their actions to; it owns a sender for the agent's actions.
class Target final : public appkit::Object {
 public:
  Target(appkit::Class* cls, app::ActionSender sender) : appkit::Object(cls), sender_(std::move(sender)) {}
  // A closed channel means the agent is gone; nothing is left to tell.
  void send(Action action) { (void)sender_.send(std::move(action)); }

 private:
  app::ActionSender sender_;
};

namespace {

thread_local std::optional<Controller> CONTROLLER;
// Counts changes to what this thread's item shows, across installs.
thread_local std::uint64_t REVISION = 0;

void touch() { ++REVISION; }

template <class T, class V>
void change(T& field, V&& value) {
  if (field == value) return;
  field = std::forward<V>(value);
  touch();
}

// Each method takes the sending menu item and returns nothing.
constexpr std::string_view ACTION_ENCODING = "v@:@";

template <class A>
appkit::Method sends() {
  return [](appkit::Object& self, std::span<const appkit::Argument>) -> std::uint64_t {
    static_cast<Target&>(self).send(A{});
    return 0;
  };
}

std::uint64_t check_for_updates(appkit::Object& self, std::span<const appkit::Argument>) {
  auto& target = static_cast<Target&>(self);
  target.send(Action::CheckForUpdates{});
  target.send(Action::OpenSettings{});
  return 0;
}

std::uint64_t switch_workspace(appkit::Object& self, std::span<const appkit::Argument> arguments) {
  if (arguments.empty()) return 0;
  const auto* sender = std::get_if<appkit::Object*>(&arguments[0]);
  const auto* item = sender ? dynamic_cast<const MenuItem*>(*sender) : nullptr;
  if (!item || item->tag < 0) return 0;
  auto workspace = workspace::WorkspaceId::from_index(static_cast<std::size_t>(item->tag));
  static_cast<Target&>(self).send(Action::Worker{app::WorkerAction::SwitchByPointer{workspace}});
  return 0;
}

appkit::Class* target_class() {
  auto& runtime = appkit::Runtime::shared();
  const std::string name(TARGET_CLASS_NAME);
  if (appkit::Class* existing = runtime.lookup(name)) return existing;
  appkit::Class* cls = runtime.define(name, runtime.root());
  const std::string encoding(ACTION_ENCODING);
  cls->add_method("openSetup:", encoding, sends<Action::OpenSetup>());
  cls->add_method("toggleAutomatic:", encoding, sends<Action::ToggleAutomatic>());
  cls->add_method("toggleHud:", encoding, sends<Action::ToggleHud>());
  cls->add_method("openSettings:", encoding, sends<Action::OpenSettings>());
  cls->add_method("checkForUpdates:", encoding, check_for_updates);
  cls->add_method("installUpdate:", encoding, sends<Action::InstallUpdate>());
  cls->add_method("toggleLaunchAtLogin:", encoding, sends<Action::ToggleLaunchAtLogin>());
  cls->add_method("switchWorkspace:", encoding, switch_workspace);
  cls->add_method("quit:", encoding, sends<Action::Quit>());
  return cls;
}

std::shared_ptr<MenuItem> action_item(std::string title, Target* target, std::string selector, std::string key) {
  auto item = MenuItem::make(std::move(title), std::move(selector), std::move(key));
  item->target = target;
  return item;
}

std::shared_ptr<MenuItem> hidden(std::shared_ptr<MenuItem> item) {
  item->hidden = true;
  return item;
}

}  // namespace

ButtonVisual ButtonVisual::from(const ButtonState& state) {
  if (!state.automatic) return ButtonVisual{.kind = Paused, .alpha = 0.45, .layouts = {}, .numbers = {}};
  if (state.use_layouts) return ButtonVisual{.kind = Layouts, .alpha = 1.0, .layouts = state.layouts, .numbers = {}};
  return ButtonVisual{.kind = Numbers, .alpha = 1.0, .layouts = {}, .numbers = state.numbers};
}

std::expected<void, std::string> install(app::ActionSender sender, menu_bar::StatusBar& bar,
                                         menu_bar::RunningApps& apps) {
  if (!platform::screens::is_process_main_thread()) {
    return std::unexpected(std::string("status item requires the main thread"));
  }
  Controller c;
  c.apps = &apps;
  c.target = std::make_shared<Target>(target_class(), std::move(sender));
  Target* t = c.target.get();
  c.menu = std::make_shared<menu_bar::Menu>("Velloran");

  c.status_line = hidden(MenuItem::make("Starting...", std::nullopt, ""));
  c.status_line->enabled = false;
  c.setup = hidden(action_item("Setup Tour\u2026", t, "openSetup:", ""));
  c.setup_separator = hidden(MenuItem::separator());
  c.tiling = action_item("Pause Tiling", t, "toggleAutomatic:", "");
  c.hud = action_item("Workspace HUD", t, "toggleHud:", "");
  c.hud->checked = true;
  c.hud->checkable = true;
  c.login = action_item("Launch at Login", t, "toggleLaunchAtLogin:", "");
  c.login->checkable = true;
  c.update = action_item("Check for Updates...", t, "checkForUpdates:", "");

  c.menu->add(c.status_line);
  c.menu->add(MenuItem::separator());
  c.menu->add(c.setup);
  c.menu->add(c.setup_separator);
  c.menu->add(c.tiling);
  c.menu->add(MenuItem::separator());
  c.menu->add(c.hud);
  c.menu->add(c.login);
  c.menu->add(MenuItem::separator());
  c.menu->add(action_item("Settings...", t, "openSettings:", ","));
  c.menu->add(c.update);
  c.menu->add(MenuItem::separator());
  c.menu->add(action_item("Quit Velloran", t, "quit:", "q"));

  c.status_item = bar.status_item_with_variable_length();
  c.button = c.status_item->button();
  if (!c.button) return std::unexpected(std::string("status item button is unavailable"));
  c.status_item->set_menu(c.menu);
  CONTROLLER = std::move(c);
  touch();
  return {};
}

Controller* controller() { return CONTROLLER ? &*CONTROLLER : nullptr; }

std::uint64_t revision() { return REVISION; }

void set_status(const std::string& text) {
  if (!CONTROLLER || CONTROLLER->status == text) return;
  CONTROLLER->status_line->hidden = false;
  CONTROLLER->status_line->title = text;
  CONTROLLER->status = text;
  touch();
}

void clear_status() {
  if (!CONTROLLER) return;
  change(CONTROLLER->status_line->hidden, true);
  CONTROLLER->status.clear();
}

void set_update(const std::optional<std::string>& version) {
  if (!CONTROLLER) return;
  auto& item = *CONTROLLER->update;
  if (version) {
    change(item.title, fmt::format("Install Velloran {} and Restart", *version));
    change(item.action, std::optional<std::string>("installUpdate:"));
  } else {
    change(item.title, std::string("Check for Updates..."));
    change(item.action, std::optional<std::string>("checkForUpdates:"));
  }
}

void set_automatic(bool automatic) {
  if (!CONTROLLER) return;
  CONTROLLER->button_state.automatic = automatic;
  change(CONTROLLER->tiling->title, std::string(automatic ? "Pause Tiling" : "Resume Tiling"));
  apply_button_visual(*CONTROLLER);
}

void set_workspace_menu(const std::vector<DisplayWorkspaces>& menu) {
  if (!CONTROLLER || CONTROLLER->workspace_menu == menu) return;
  Controller& c = *CONTROLLER;
  for (const auto& item : c.workspace_items) c.menu->remove(item);
  c.workspace_items = workspaces::items(menu, *c.apps, c.target.get());
  std::size_t at = c.menu->index_of(c.tiling).value_or(c.menu->items().size());
  for (const auto& item : c.workspace_items) c.menu->insert(item, at++);
  c.workspace_menu = menu;
  touch();
}

void set_launch_at_login(login_item::LoginItemStatus status) {
  if (!CONTROLLER) return;
  auto& item = *CONTROLLER->login;
  using S = login_item::LoginItemStatus;
  change(item.title,
         std::string(status == S::RequiresApproval ? "Launch at Login (Approval Required...)" : "Launch at Login"));
  change(item.checked, status == S::Enabled);
}

void set_hud(bool on) {
  if (CONTROLLER) change(CONTROLLER->hud->checked, on);
}

void set_visible(bool visible) {
  if (CONTROLLER && CONTROLLER->status_item->visible() != visible) {
    CONTROLLER->status_item->set_visible(visible);
    touch();
  }
}

void set_accessibility(bool trusted) {
  if (!CONTROLLER) return;
  change(CONTROLLER->setup->hidden, trusted);
  change(CONTROLLER->setup_separator->hidden, trusted);
}

void apply_button_visual(Controller& c) {
  ButtonVisual visual = ButtonVisual::from(c.button_state);
  if (c.visual && *c.visual == visual) return;
  c.button->set_alpha(visual.alpha);
  switch (visual.kind) {
    case ButtonVisual::Numbers:
      c.button->set_image(std::nullopt);
      c.button->set_title(drawing::numbers_title(visual.numbers));
      break;
    case ButtonVisual::Paused:
      c.button->set_title("");
      c.button->set_image(drawing::paused_image());
      break;
    case ButtonVisual::Layouts:
      c.button->set_title("");
      c.button->set_image(drawing::layouts_image(visual.layouts));
      break;
  }
  c.visual = std::move(visual);
  touch();
}

void apply_button_visual() {
  if (CONTROLLER) apply_button_visual(*CONTROLLER);
}

}  // namespace velloran::status_item
