#include <platform/sim/system_settings.hpp>

namespace platform::sim {

void SystemSettings::settle() const {
  if (quits_at_ && clock_.now() >= *quits_at_) {
    running_ = false;
    quits_at_.reset();
  }
}

bool SystemSettings::running() const {
  settle();
  return running_;
}

bool SystemSettings::frontmost() const { return running() && frontmost_; }

std::vector<ListedWindow> SystemSettings::window_list(bool all) const {
  std::vector<ListedWindow> out;
  auto add = [&](const ListedWindow& w) {
    if (all || w.on_screen) out.push_back(w);
  };
  for (const auto& w : in_front_) add(w);
  if (running() && has_window_ && clock_.now() >= window_shows_at_) {
    ListedWindow w = window_;
    w.on_screen = window_on_screen_;
    add(w);
  }
  for (const auto& w : behind_) add(w);
  return out;
}

void SystemSettings::open_url(const std::string& url) {
  opened_.push_back(url);
  settle();
  if (!running_ || quits_at_) {
    // A quitting process does not take the URL; the system starts a fresh one.
    running_ = true;
    quits_at_.reset();
    window_shows_at_ = clock_.now() + launch_delay;
  } else if (!has_window_) {
    window_shows_at_ = clock_.now();
  }
  has_window_ = true;
  window_on_screen_ = true;
  frontmost_ = true;
  pane_ = url;
}

void SystemSettings::terminate() {
  ++terminates_;
  if (running() && !quits_at_) quits_at_ = clock_.now() + quit_delay;
}

void SystemSettings::launch_running(bool window_on_screen) {
  running_ = true;
  quits_at_.reset();
  has_window_ = true;
  window_on_screen_ = window_on_screen;
  window_shows_at_ = clock_.now();
}

void SystemSettings::close_window() {
  has_window_ = false;
  frontmost_ = false;
}

void SystemSettings::move_window_off_screen() { window_on_screen_ = false; }

void SystemSettings::set_window_frame(double x, double y, double width, double height) {
  window_.x = x, window_.y = y, window_.width = width, window_.height = height;
}

void SystemSettings::add_window(ListedWindow w, bool in_front) {
  (in_front ? in_front_ : behind_).push_back(std::move(w));
}

std::optional<std::string> SystemSettings::shown_pane() const {
  if (!running()) return std::nullopt;
  return pane_;
}

}  // namespace platform::sim
