#pragma once
// A simulated System Settings and the desktop's window list around it, as the permission
// guide reads them: launching takes a while before the window shows, quitting takes a
// while before the process is gone. Time comes from a base::Clock.
#include <base/clock.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim {

// One window-server list entry (top-left origin).
struct ListedWindow {
  std::int32_t owner_pid = 0;
  std::string owner_name;
  std::string title;
  std::int32_t layer = 0;
  double alpha = 1;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool on_screen = true;
};

class SystemSettings {
 public:
  static constexpr std::int32_t PID = 501;

  explicit SystemSettings(base::Clock& clock) : clock_(clock) {}

  // --- what the guide calls
  bool running() const;
  std::int32_t pid() const { return running() ? PID : 0; }
  bool frontmost() const;
  // The window list, System Settings' window first when it shows; on-screen entries only
  // unless `all`.
  std::vector<ListedWindow> window_list(bool all) const;
  // Launches when needed and shows the pane's window; brings System Settings to the front.
  void open_url(const std::string& url);
  // Asks it to quit; the process ends `quit_delay` later.
  void terminate();

  // --- what a test does
  void launch_running(bool window_on_screen);
  void close_window();        // the user closes the window; the process stays
  void move_window_off_screen();  // still exists, not on screen
  void set_window_frame(double x, double y, double width, double height);
  void set_frontmost(bool front) { frontmost_ = front; }
  // Another window in the list, in front of System Settings' when `in_front`.
  void add_window(ListedWindow w, bool in_front);
  void clear_other_windows() { in_front_.clear(), behind_.clear(); }

  base::Duration launch_delay = std::chrono::milliseconds(400);
  base::Duration quit_delay = std::chrono::milliseconds(300);

  const std::vector<std::string>& opened_urls() const { return opened_; }
  unsigned terminate_count() const { return terminates_; }
  // The pane last opened, while running.
  std::optional<std::string> shown_pane() const;

 private:
  void settle() const;

  base::Clock& clock_;
  mutable bool running_ = false;
  mutable std::optional<base::Instant> quits_at_;
  bool frontmost_ = false;
  bool has_window_ = false;
  bool window_on_screen_ = false;
  base::Instant window_shows_at_{};
  ListedWindow window_{PID, "System Settings", "Accessibility", 0, 1, 200, 100, 900, 640, true};
  std::vector<ListedWindow> in_front_;
  std::vector<ListedWindow> behind_;
  std::vector<std::string> opened_;
  std::optional<std::string> pane_;
  unsigned terminates_ = 0;
};

}  // namespace platform::sim
