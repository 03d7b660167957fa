// GLib's default main context inside the event loop's wait, for the accessibility bus.
#include "glib_pump.hpp"
#include "atspi.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::ui::glib_pump {

namespace da = ::platform::ui::desktop_accessibility;

namespace {
std::vector<GPollFD> fds_;
gint priority_ = 0;
bool acquired_ = false;

// The longest stretch the loop spent answering before it could start a frame, since the
// loop was last quiet for a while (so that a burst of questions is measured on its own); the
// accessibility log reports each new longest.
std::chrono::steady_clock::duration longest_{};
std::chrono::steady_clock::time_point last_turn_{};
constexpr auto QUIET = std::chrono::milliseconds(250);

void note_turn(std::chrono::steady_clock::time_point began) {
  const auto now = std::chrono::steady_clock::now();
  const auto took = now - began;
  if (began - last_turn_ > QUIET) longest_ = {};
  last_turn_ = now;
  if (took <= longest_) return;
  longest_ = took;
  static const bool log = [] {
    const char* v = std::getenv("VEDA_A11Y_LOG");
    return v && std::string_view(v) != "0";
  }();
  if (log)
    std::fprintf(stderr, "veda: a11y longest answering turn: %lld us\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}
}  // namespace

bool running() { return da::served(); }

// What is ready runs now, for at most a slice of time: a flood of questions waits for the
// next slice rather than holding up a frame that falls due.
constexpr auto SLICE = std::chrono::microseconds(500);

bool answer_slice() {
  GMainContext* context = g_main_context_default();
  if (!acquired_) acquired_ = g_main_context_acquire(context);
  const auto began = std::chrono::steady_clock::now();
  const auto until = began + SLICE;
  bool more = false;
  while ((more = g_main_context_iteration(context, FALSE)) && std::chrono::steady_clock::now() < until) {
  }
  da::check_roots();
  note_turn(began);
  return more && g_main_context_pending(context);
}

void prepare(std::vector<pollfd>& fds, int& timeout_ms) {
  GMainContext* context = g_main_context_default();
  const bool more = answer_slice();
  g_main_context_prepare(context, &priority_);
  gint timeout = -1;
  gint n = g_main_context_query(context, priority_, &timeout, nullptr, 0);
  fds_.assign(static_cast<std::size_t>(std::max(n, 0)), GPollFD{});
  n = g_main_context_query(context, priority_, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
  fds_.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (const GPollFD& f : fds_) fds.push_back({f.fd, static_cast<short>(f.events), 0});
  if (more) timeout = 0;
  if (timeout >= 0) timeout_ms = timeout_ms < 0 ? timeout : std::min(timeout_ms, timeout);
}

void dispatch(std::span<const pollfd> fds) {
  GMainContext* context = g_main_context_default();
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < fds_.size() && i < fds.size(); ++i)
    fds_[i].revents = static_cast<gushort>(fds[i].revents);
  if (g_main_context_check(context, priority_, fds_.data(), static_cast<gint>(fds_.size())))
    g_main_context_dispatch(context);
  da::check_roots();
  note_turn(began);
}

}  // namespace platform::ui::glib_pump
