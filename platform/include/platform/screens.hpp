#pragma once
// Screens in AppKit coordinates (origin at the main screen's bottom-left, y upward)
// and the display identities behind them.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::screens {

struct AppKitRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const AppKitRect&) const = default;
};

struct Screen {
  AppKitRect frame;
  AppKitRect visible_frame;  // without menu bar and Dock
  std::optional<std::uint32_t> display_number;  // "NSScreenNumber", absent when not a number
  std::string localized_name;
  double backing_scale = 1.0;
};

// A failed display call, as the graphics service reports it (non-zero).
using CGError = std::int32_t;

class Screens {
 public:
  virtual ~Screens() = default;
  // Whether the calling thread is the main thread; screen reads belong there.
  virtual bool on_main_thread() = 0;
  // The screens in the system's order.
  virtual std::vector<Screen> screens() = 0;
  // The display's UUID text, absent when the display has none.
  virtual std::optional<std::string> display_uuid(std::uint32_t display) = 0;
  // How many displays are online.
  virtual std::expected<std::uint32_t, CGError> online_display_count() = 0;
  // At most `capacity` online display numbers.
  virtual std::expected<std::vector<std::uint32_t>, CGError> online_display_list(std::uint32_t capacity) = 0;
  virtual bool display_is_builtin(std::uint32_t display) = 0;
  // Calls `changed` on the main thread, on a later turn of its loop, whenever a display was
  // added, removed, moved or resized, for as long as these screens live. False when these
  // screens cannot tell: whoever must notice a change reads them again now and then.
  virtual bool watch_changes(std::function<void()> changed) {
    (void)changed;
    return false;
  }
};

// The listeners of one source of screens. `notify` may come from any thread; the listeners run
// on the main thread, through its work queue, and never after the source is gone.
class ScreenChanges {
 public:
  ScreenChanges();
  ~ScreenChanges();
  ScreenChanges(const ScreenChanges&) = delete;
  ScreenChanges& operator=(const ScreenChanges&) = delete;
  void add(std::function<void()> changed);
  void notify();
  // How many notices were sent (tests compare two readings).
  unsigned long long notices() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// True on the process's main thread (the thread whose id is the process id).
bool is_process_main_thread();

}  // namespace platform::screens
