#pragma once
// A compositing manager from outside the project (Debian's xcompmgr) on the test's own X
// server: started and stopped by the case, each waited on through the screen's "_NET_WM_CM_S0"
// selection, which a running manager owns.
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace gpu_test {

// Whether a compositing manager owns screen 0 of the display named by DISPLAY.
inline bool compositing_manager_runs() {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
  XCloseDisplay(d);
  return owned;
}

// Waits up to `limit` for `done`, asking every 20 ms.
template <class F>
bool wait_for(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Compositor {
 public:
  static bool installed() { return ::access("/usr/bin/xcompmgr", X_OK) == 0; }

  // Starts xcompmgr (its default client-side compositing blends windows with alpha) and waits
  // until it owns the selection; running() says whether it did.
  Compositor() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/bin/xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ > 0) running_ = wait_for([] { return compositing_manager_runs(); });
  }
  ~Compositor() { stop(); }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  bool running() const { return running_; }
  // Ends it and waits until the selection is let go.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    running_ = false;
    (void)wait_for([] { return !compositing_manager_runs(); });
  }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace gpu_test
