#pragma once
// Reads of laid-out rectangles: what a view asked for while it built, the rectangles it saw,
// and the placement rules shared by the reads, the rectangle watchers and the selection boxes.
#include <veda/runtime/memo/reads.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veda::runtime::layout_read {

using memo::reads::LayoutRead;
using memo::reads::LayoutRects;
using memo::reads::note_read_at;
using memo::reads::Rect;
using memo::reads::Same;

// The boxes of the current text selection, read as a list rather than one rectangle.
inline constexpr std::string_view SELECTION_READ = memo::reads::SELECTION_READ;
// Prefix of a read in window coordinates (scroll offsets applied).
inline constexpr std::string_view WINDOW_PREFIX{"\x01window:", 8};

// The reads of the last build and the rectangles they saw.
struct LayoutSeen {
  std::vector<LayoutRead> reads;
  LayoutRects rects;
};

// Stops the runtime from chasing reads that keep moving from frame to frame.
struct SettleState {
  std::uint32_t settled = 0;
  std::uint32_t moves = 0;
  void clear() { settled = moves = 0; }
  // A frame in which a read moved or content moved without another reason to commit: the
  // fourth such frame in a row settles.
  void note_moving_frame() {
    if (settled != 0) return;
    if (moves >= 3) settled = 1;
    if (moves < UINT32_MAX) ++moves;
  }
};

// What the rectangle watchers were last told, and where the window sits on screen.
struct RectReports {
  std::unordered_map<std::uint64_t, Rect> window;  // node id -> rectangle
  std::unordered_map<std::uint64_t, Rect> screen;
  std::array<float, 2> origin{};
  float screen_scale = 1;
};

// A selected range of one text element, by element path.
struct SelectionRange {
  std::string path;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const SelectionRange&) const = default;
};

// Whether two box lists differ in length or by more than 0.5 pt in some component.
bool boxes_moved(const std::vector<Rect>& old, const std::vector<Rect>& now);

}  // namespace veda::runtime::layout_read
