#pragma once
// The system scroll-bar settings: overlay style, click-in-track jumps and when bars show,
// cached per process and put in scope while a runtime measures and commits.
#include <cstdint>
#include <optional>
#include <utility>

namespace veda::platform::scroll_bars {

struct SystemScrollBars {
  std::uint8_t overlay = 1;
  std::uint8_t jumps = 0;
  std::uint8_t show = 1;  // 0 automatic, 1 when scrolling, 2 always
  bool operator==(const SystemScrollBars&) const = default;
};
inline constexpr SystemScrollBars DEFAULT{};

using Scope = std::optional<std::pair<SystemScrollBars, std::uint64_t>>;

// Puts the values and runtime id in scope and returns the previous scope to restore.
Scope scope(const SystemScrollBars& bars, std::uint64_t runtime_id);
void restore(Scope previous);

std::uint8_t system_scroll_bars();
bool system_scroller_jumps();
bool system_scroller_overlay();
// The runtime in scope, 0 without one.
std::uint64_t current_runtime_id();

namespace mac {
// Reads the settings from the system; the window host installs it with its services, and
// until then the settings read as all off.
SystemScrollBars read();
void install_reader(SystemScrollBars (*reader)());
SystemScrollBars current();
SystemScrollBars reread();
void watch();
void reset();
}  // namespace mac

}  // namespace veda::platform::scroll_bars
