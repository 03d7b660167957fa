#pragma once
// When a HUD overlay shows, fades and hides. Times are milliseconds of a monotonic clock, so
// a wall clock set back cannot keep a panel that takes clicks on screen.
#include <velloran/app/bridge.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <variant>

namespace velloran_agent::hud::flow {

using velloran::workspace::WorkspaceId;

inline constexpr std::uint64_t SHOWN_MS = 1150;
inline constexpr std::uint64_t TOAST_MS = 2500;
inline constexpr std::uint64_t LEAVE_GRACE_MS = 600;
inline constexpr std::uint64_t FADE_MS = 170;
inline constexpr std::uint64_t ENTRANCE_MS = 16;
inline constexpr std::uint64_t DISPLAY_CHECK_MS = 250;
inline constexpr std::uint64_t FIRST_FADE_IN_MS = 100;
inline constexpr std::uint64_t LATER_FADE_IN_MS = 33;

// now + n, held at the largest value instead of wrapping.
constexpr std::uint64_t after(std::uint64_t now, std::uint64_t n) {
  return now > UINT64_MAX - n ? UINT64_MAX : now + n;
}

enum class HudPhase : std::uint8_t { Hidden = 0, Shown = 1, Fading = 2 };

using HudContent = std::variant<std::monostate, velloran::app::bridge::UiHudToast, velloran::app::UiHudDisplay>;

// What `trigger` did: dropped (HUD off), shown from hidden, or already up.
inline constexpr std::uint8_t DROPPED = 0;
inline constexpr std::uint8_t SHOWN_FROM_HIDDEN = 1;
inline constexpr std::uint8_t ALREADY_UP = 2;

struct HudFlow {
  HudPhase phase = HudPhase::Hidden;
  std::uint64_t until_ms = 0;
  HudContent content;
  std::uint64_t enter_until_ms = 0;
  std::set<WorkspaceId> visited;
  std::optional<WorkspaceId> from;
  bool enabled = true;
  bool entering = true;
  bool hovered = false;
  bool menu_open = false;
  bool drawn = false;

  std::uint8_t trigger(velloran::app::UiHudDisplay display, std::uint64_t now);
  std::uint8_t trigger_toast(velloran::app::bridge::UiHudToast toast, std::uint64_t now);
  // Back to hidden; the content stays for the next fade-out-free showing.
  void reset();
  // The HUD setting; gives whether to redraw.
  bool set_enabled(bool on, std::uint64_t now);
  void set_hovered(bool on, std::uint64_t now);
  void set_menu_open(bool open, std::uint64_t now);
  // The first build since the HUD was shown: its linger and entrance count from here, so a
  // first frame that comes late still shows for the whole linger.
  void first_drawn(std::uint64_t now);
};

// One poll of an overlay: whether to redraw, whether the panel must hide now, and the next
// wake in milliseconds (none: nothing scheduled).
struct PollResult {
  bool redraw = false;
  bool hide = false;
  std::optional<std::uint64_t> wake_ms;
};

// `on_display` is the display id the overlay stands on, `connected` whether it still is.
// `blends`: the panel is blended with the desktop beneath; where it is not, it hides at the end
// of its time without the fade, which could only darken it.
PollResult poll(HudFlow& flow, std::uint64_t now, bool on_display, bool connected, bool blends = true);
// The wait before the next poll; none while hidden or while held up with nothing to check.
std::optional<std::uint64_t> next_wake(const HudFlow& flow, std::uint64_t now, bool on_display);

}  // namespace velloran_agent::hud::flow
