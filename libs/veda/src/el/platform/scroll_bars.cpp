#include <veda/el/platform/scroll_bars.hpp>

#include <platform/screens.hpp>

#include <atomic>
#include <mutex>

namespace veda::platform::scroll_bars {

namespace {

std::mutex CACHE_MUTEX;
std::optional<SystemScrollBars> CURRENT;
thread_local Scope VIEW_SCOPE;
// The runtime measures with these settings but the services that read them sit above it.
std::atomic<SystemScrollBars (*)()> READER{nullptr};

bool on_main_thread() { return ::platform::screens::is_process_main_thread(); }

SystemScrollBars read_installed() {
  if (auto* reader = READER.load()) return reader();
  return SystemScrollBars{.overlay = 0, .jumps = 0, .show = 0};
}

}  // namespace

namespace mac {

void install_reader(SystemScrollBars (*reader)()) { READER.store(reader); }

SystemScrollBars current() {
  std::lock_guard lock(CACHE_MUTEX);
  if (CURRENT) return *CURRENT;
  if (!on_main_thread()) return DEFAULT;
  CURRENT = read_installed();
  return *CURRENT;
}

SystemScrollBars reread() {
  if (!on_main_thread()) {
    std::lock_guard lock(CACHE_MUTEX);
    return CURRENT.value_or(DEFAULT);
  }
  const SystemScrollBars value = read_installed();
  std::lock_guard lock(CACHE_MUTEX);
  CURRENT = value;
  return value;
}

void reset() {
  std::lock_guard lock(CACHE_MUTEX);
  CURRENT.reset();
}

}  // namespace mac

Scope scope(const SystemScrollBars& bars, std::uint64_t runtime_id) {
  Scope previous = VIEW_SCOPE;
  VIEW_SCOPE = std::pair{bars, runtime_id};
  return previous;
}

void restore(Scope previous) { VIEW_SCOPE = previous; }

std::uint8_t system_scroll_bars() { return VIEW_SCOPE ? VIEW_SCOPE->first.show : mac::current().show; }
bool system_scroller_jumps() { return (VIEW_SCOPE ? VIEW_SCOPE->first.jumps : mac::current().jumps) != 0; }
bool system_scroller_overlay() { return (VIEW_SCOPE ? VIEW_SCOPE->first.overlay : mac::current().overlay) != 0; }
std::uint64_t current_runtime_id() { return VIEW_SCOPE ? VIEW_SCOPE->second : 0; }

}  // namespace veda::platform::scroll_bars
