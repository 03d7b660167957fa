#pragma once
// The connected displays as one value in engine coordinates (whole points, origin at
// the main display's top-left, y downward), and the questions asked of it.
#include <velloran/geometry.hpp>
#include <velloran/macos/snapshot_error.hpp>
#include <velloran/workspace/display_selector.hpp>

#include <platform/screens.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloran::macos::displays {

// One connected display.
struct DisplayOutput {
  std::string id;    // the display's UUID, else its display number in decimal
  std::string name;  // localized, as the system shows it
  geometry::Rect visible_frame;
  bool is_main = false;  // its full frame sits at the AppKit origin

  bool operator==(const DisplayOutput&) const = default;
};

// The display list, in the system's screen order.
struct DisplayOutputs {
  std::vector<DisplayOutput> outputs;  // never empty
  std::optional<std::vector<geometry::Rect>> frames;  // full frames, one per output
  std::size_t main = 0;  // index of the first main output

  // Fails "the main display is unavailable" without outputs or without a main one;
  // frames of another length than the outputs are dropped.
  static std::expected<DisplayOutputs, SnapshotError> with_bounds(std::vector<DisplayOutput> outputs,
                                                                  std::vector<geometry::Rect> frames);

  // Each output's visible frame, in order.
  std::vector<geometry::Rect> visible_frames() const;

  // The display holding the point, else the nearest within reach.
  const DisplayOutput* display_at(std::int32_t x, std::int32_t y) const;
  // Always a display: display_at, else the nearest one.
  const DisplayOutput& display_for_point(std::int32_t x, std::int32_t y) const;
  // The nearest display whose rectangle lies within `reach` points of the point; on a
  // tie the main display wins, else the earlier one.
  static const DisplayOutput* nearest_within(std::span<const DisplayOutput> displays,
                                             std::span<const geometry::Rect> rects, std::int32_t x, std::int32_t y,
                                             std::int64_t reach);
  // Left to right, stacked displays top to bottom, then by identifier.
  std::vector<const DisplayOutput*> ordered() const;
  // The name shown in menus and messages; namesakes get their position.
  std::string label(const DisplayOutput& display) const;
  workspace::DisplaySelector selector_for(const DisplayOutput& display) const;
  const DisplayOutput* resolve_exact(const workspace::DisplaySelector& selector) const;
  // resolve_exact, else the main display.
  const DisplayOutput& resolve(const workspace::DisplaySelector& selector) const;
  // Full frames when known, else visible frames, in output order.
  std::vector<geometry::Rect> screens() const;
  // The smallest rectangle holding every screen.
  geometry::Rect screen_union() const;

  const DisplayOutput& main_output() const { return outputs[main]; }
  bool operator==(const DisplayOutputs&) const = default;
};

// An AppKit rectangle in engine coordinates, given the main screen's height.
geometry::Rect convert(const platform::screens::AppKitRect& rect, double main_height);

// Reads the live screen list; main thread only.
std::expected<DisplayOutputs, SnapshotError> outputs(platform::screens::Screens& screens);
// Display identifier to display number; empty off the main thread.
std::unordered_map<std::string, std::uint32_t> display_ids(platform::screens::Screens& screens);
// (built-in, external) counts of the online displays.
std::optional<std::pair<std::uint32_t, std::uint32_t>> display_topology(platform::screens::Screens& screens);
std::optional<std::string> display_uuid(platform::screens::Screens& screens, std::uint32_t display);
std::optional<std::uint32_t> screen_display_id(const platform::screens::Screen& screen);
// The name without a trailing " (digits)".
std::string_view product_name(std::string_view name);

}  // namespace velloran::macos::displays
