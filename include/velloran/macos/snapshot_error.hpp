#pragma once
// Why a live reading of the window system or of the displays failed.
#include <base/debug_format.hpp>

#include <cstdint>
#include <string_view>

namespace velloran::macos {

enum class SnapshotError : std::uint8_t {
  AccessibilityRequired = 0,
  NotMainThread = 1,
  MainDisplayUnavailable = 2,
  OnScreenListUnavailable = 3,
};

// The error's display text.
std::string_view display_text(SnapshotError error);

}  // namespace velloran::macos

// Formats as the display text.
template <>
struct fmt::formatter<velloran::macos::SnapshotError> : base::DebugFormatter {
  template <class Ctx>
  auto format(velloran::macos::SnapshotError e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", velloran::macos::display_text(e));
  }
};
