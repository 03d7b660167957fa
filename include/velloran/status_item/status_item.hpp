#pragma once
// The menu-bar status item: a button that shows the workspaces at a glance and a menu whose
// items send `Action`s to the agent. Main thread only; every setter does nothing until
// `install` succeeded.
#include <velloran/app/messages.hpp>
#include <velloran/login_item.hpp>
#include <velloran/status_item/records.hpp>

#include <platform/status_item.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloran::status_item {

namespace menu_bar = platform::menu_bar;

// What the button should show.
struct ButtonState {
  std::vector<WorkspaceLayout> layouts;
  std::vector<std::uint8_t> numbers;
  bool automatic = false;
  bool use_layouts = false;

  void set_layouts(const std::vector<WorkspaceLayout>& list) {
    layouts = list;
    use_layouts = true;
  }
  void set_numbers(const std::vector<std::uint8_t>& list) {
    layouts.clear();
    use_layouts = false;
    numbers = list;
  }
};

// The look derived from a ButtonState.
struct ButtonVisual {
  enum Kind : std::uint8_t { Paused, Layouts, Numbers };
  Kind kind = Paused;
  double alpha = 0.45;
  std::vector<WorkspaceLayout> layouts;  // Layouts only
  std::vector<std::uint8_t> numbers;     // Numbers only

  static ButtonVisual from(const ButtonState& state);
  bool operator==(const ButtonVisual&) const = default;
};

class Target;

struct Controller {
  std::optional<ButtonVisual> visual;
  std::string status;
  ButtonState button_state;
  std::vector<DisplayWorkspaces> workspace_menu;
  std::vector<std::shared_ptr<menu_bar::MenuItem>> workspace_items;

  std::shared_ptr<menu_bar::StatusItem> status_item;
  std::shared_ptr<menu_bar::Menu> menu;
  std::shared_ptr<Target> target;
  menu_bar::Button* button = nullptr;
  std::shared_ptr<menu_bar::MenuItem> status_line;
  std::shared_ptr<menu_bar::MenuItem> setup;
  std::shared_ptr<menu_bar::MenuItem> setup_separator;
  std::shared_ptr<menu_bar::MenuItem> tiling;
  std::shared_ptr<menu_bar::MenuItem> hud;
  std::shared_ptr<menu_bar::MenuItem> login;
  std::shared_ptr<menu_bar::MenuItem> update;
  menu_bar::RunningApps* apps = nullptr;
};

// The runtime class of menu targets.
inline constexpr std::string_view TARGET_CLASS_NAME = "velloran::status_item::Target0.3.7";

// Builds the target, the menu and the status item.
std::expected<void, std::string> install(app::ActionSender sender,
                                         menu_bar::StatusBar& bar = menu_bar::StatusBar::system(),
                                         menu_bar::RunningApps& apps = menu_bar::RunningApps::shared());
// The controller of this thread, or null before install.
Controller* controller();
// Changes whenever what this thread's item shows changes; setters that change nothing
// leave it alone.
std::uint64_t revision();

// The item as one line of text, for a program without a menu bar to show it in. The line
// is formatted again only after the revision moved.
class TextMirror {
 public:
  // The line when it differs from the one last given; none before install or while
  // nothing shown changed.
  std::optional<std::string> changed();
  // How many times the line was formatted.
  std::uint64_t formatted() const { return formatted_; }

 private:
  std::optional<std::uint64_t> seen_;
  std::uint64_t formatted_ = 0;
  std::string text_;
};

void set_status(const std::string& text);
void clear_status();
void set_update(const std::optional<std::string>& version);
void set_automatic(bool automatic);
void set_workspace_menu(const std::vector<DisplayWorkspaces>& menu);
void set_launch_at_login(login_item::LoginItemStatus status);
void set_hud(bool on);
void set_visible(bool visible);
// Trusted hides "Setup Tour…" and the separator below it.
void set_accessibility(bool trusted);
// Redraws the button when the derived look changed.
void apply_button_visual(Controller& controller);
// The same on this thread's controller.
void apply_button_visual();

namespace drawing {
// The paused glyph: 16.5 x 16 points.
menu_bar::Image paused_image();
// One miniature and label per layout; none at all gives a zero-width image.
menu_bar::Image layouts_image(const std::vector<WorkspaceLayout>& layouts);
// " 1 · 6"; empty without numbers.
std::string numbers_title(const std::vector<std::uint8_t>& numbers);
// "Workspace 1 on Studio, workspace 6"; none unless a layout names its display.
std::optional<std::string> accessibility_description(const std::vector<WorkspaceLayout>& layouts);
}  // namespace drawing

namespace workspaces {
// The entries for the menu lists: headers only with several displays, a separator after.
std::vector<std::shared_ptr<menu_bar::MenuItem>> items(const std::vector<DisplayWorkspaces>& displays,
                                                       const menu_bar::RunningApps& apps,
                                                       platform::appkit::Object* target);
std::shared_ptr<menu_bar::MenuItem> item(const MenuWorkspace& entry, const menu_bar::RunningApps& apps,
                                         platform::appkit::Object* target);
// The switch key of a workspace: "1".."9", "0" for 10, "a".."z".
std::string key_equivalent(workspace::WorkspaceId id);
}  // namespace workspaces

}  // namespace velloran::status_item
