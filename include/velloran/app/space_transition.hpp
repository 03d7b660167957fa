#pragma once
// When a macOS Space change or Space swipe has settled, and what the window rules make of
// a window. While Spaces slide, the window server reports frames and focus that the
// runtime must not act on.
#include <velloran/config/config.hpp>
#include <velloran/observation.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran::app::space_transition {

using workspace::WorkspaceId;

// A Space change has settled this long after macOS reports it.
inline constexpr base::Duration CHANGE_SETTLE = std::chrono::milliseconds(700);
// A swipe between Spaces takes longer: its slide plus the change it causes.
inline constexpr base::Duration SWIPE_SETTLE = std::chrono::milliseconds(1500);
// Windows still return from a slide this long after it settled.
inline constexpr base::Duration SLIDE_RETURN = std::chrono::seconds(2);
// A failed focus follow older than this is forgotten instead of retried.
inline constexpr base::Duration FOLLOW_RETRY_LIMIT = std::chrono::seconds(3);

// The instant a Space stamp stands for: epoch + (stamp - 1); none for 0 or on overflow.
std::optional<base::Instant> stamp_instant(std::uint64_t stamp, base::Instant epoch);
// The later of change + 700 ms and swipe + 1.5 s; none when neither happened.
std::optional<base::Instant> settle_instant(std::optional<base::Instant> change, std::optional<base::Instant> swipe);
// The stamps as the adapter last wrote them (acquire loads).
std::optional<base::Instant> last_space_change(const base::Clock& clock);
std::optional<base::Instant> last_space_swipe(const base::Clock& clock);

// `at + d`, held at the end of the timeline.
base::Instant saturating_add(base::Instant at, base::Duration d);

enum class DispositionKind : std::uint8_t { Tile, Float, Pin, Ignore };

// What the window rules and the float-by-default list decide for one window.
struct WindowDisposition {
  std::optional<WorkspaceId> route;     // the window goes to this workspace
  std::optional<DispositionKind> kind;  // absent: the caller's default
  bool operator==(const WindowDisposition&) const = default;
};

// The disposition of a window of the application, matched with the observed window's title.
WindowDisposition disposition_for(const config::Config& config, std::string_view bundle_id,
                                  const observation::ObservedWindow& window);

}  // namespace velloran::app::space_transition

template <>
struct fmt::formatter<velloran::app::space_transition::DispositionKind> : base::DebugFormatter {
  fmt::format_context::iterator format(velloran::app::space_transition::DispositionKind v,
                                       fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::app::space_transition::WindowDisposition> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::space_transition::WindowDisposition& v,
                                       fmt::format_context& ctx) const;
};
