#pragma once
// The standard commands reaching a framework window: a chosen Undo, Copy, Close... becomes
// the matching key press fed to the window's view, so the framework's own key handling does
// the work; Close and Minimize park the window's native action as the unhandled fallback.
#include <veda/host/native_menu/standard.hpp>
#include <veda/runtime/input/physical.hpp>

#include <dudo_veru/keys.hpp>

#include <platform/app_delegate.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {
class Window;
}

namespace veda::native_menu::standard_macos {

inline constexpr std::uint16_t KEY_DOWN = 10;
inline constexpr std::uint16_t KEY_UP = 11;

// A key event as the window system hands it to a view.
using NativeKeyEvent = ::platform::appkit::KeyEventRecord;

// The window's content view, as far as the commands reach it.
class CommandView {
 public:
  virtual ~CommandView() = default;
  virtual bool has_marked_text() const = 0;
  virtual void discard_marked_text() = 0;  // through the view's input context
  virtual void unmark_text() = 0;
  virtual void key_down(const NativeKeyEvent& event) = 0;
  virtual void key_up(const NativeKeyEvent& event) = 0;
};

struct WindowFacts {
  bool exists = false;
  bool panel = false;
  bool close_enabled = false;
  bool miniaturize_enabled = false;
  std::int64_t number = 0;
};

// Gives the window's content view the eight command methods once the standard menus are
// installed: a chosen command reaches `view` through `action`, with the window's facts at
// that moment and no current key event. False when the menus are not installed or the
// window server routes no commands to a view.
bool hook_view_class(::platform::ui::Window& window, std::shared_ptr<CommandView> view,
                     std::function<WindowFacts()> facts);

// One of the eight command methods added to the view class.
void action(std::string_view selector, CommandView& view, const WindowFacts& window,
            const std::optional<NativeKeyEvent>& current, std::uint64_t global_modifiers);
// Offers a menu item's key to the focused view first; true when it took care of the action
// (ran by the framework as the key's fallback, or here when the key never arrived).
bool defer_key(std::function<void()> menu_action, CommandView* first_responder, bool key_window_is_panel,
               const std::optional<NativeKeyEvent>& current);
// The same for the key window's view and the application's current event; false off the main
// thread or without a framework view in front.
bool defer_key(std::function<void()> menu_action);
// The key window's content view, as the menus reach it: a window host names its view when
// its window gains focus and takes it back when the window loses focus.
void set_key_view(std::weak_ptr<CommandView> view, bool panel);
void clear_key_view(const CommandView* view);
// Ends an input-method composition before a command's key press.
void commit_composition(CommandView& view);
// The fallback parked for this key press, if it matches the parked command's key.
std::optional<runtime::input::physical::Unhandled> take_unhandled(const dudo_veru::keys::KeyEvent& event);

}  // namespace veda::native_menu::standard_macos
