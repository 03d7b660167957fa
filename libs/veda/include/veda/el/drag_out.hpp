#pragma once
// Content an element hands to other applications by dragging it out of the window, and how
// such a drag ended.
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::drag_out {

enum class DragOutcome : std::uint8_t { Copied = 0, Moved = 1, Linked = 2, Cancelled = 3 };

// "Copied", "Moved", "Linked" or "Cancelled". Inline: the runtime names outcomes, and this
// header's source is the window host's.
inline std::string_view name(DragOutcome outcome) {
  switch (outcome) {
    case DragOutcome::Copied:
      return "Copied";
    case DragOutcome::Moved:
      return "Moved";
    case DragOutcome::Linked:
      return "Linked";
    case DragOutcome::Cancelled:
      break;
  }
  return "Cancelled";
}

// Where the drag picture starts: centred on the press point, at the element's rectangle, or
// with its top-left corner at (x, y).
struct DragImagePlacement {
  enum class Kind : std::uint32_t { Pointer = 0, Element = 1, At = 2 };
  Kind kind = Kind::Pointer;
  float x = 0;  // At only
  float y = 0;
  bool operator==(const DragImagePlacement&) const = default;
};

struct DragImage {
  std::vector<std::uint8_t> png;
  std::optional<std::pair<float, float>> size;  // points; none: the picture's own size
  DragImagePlacement placement;
  bool operator==(const DragImage&) const = default;
};

// What an element offers to a drag out of the window.
struct DragItem {
  std::vector<std::filesystem::path> files;
  std::optional<std::vector<std::uint8_t>> png;
  std::optional<std::string> text;
  std::optional<DragImage> image;  // none: the host takes a snapshot of the element
  std::optional<zevo_zovi::color::Color> matte;  // flatten the picture onto it; alpha unused
  bool within_app = false;
  std::uint8_t operations = 0;  // bit 0 copy, bit 1 move, bit 2 link

  // Nothing to hand over: no files, no PNG, no text.
  bool empty() const { return files.empty() && !png && !text; }
  bool operator==(const DragItem&) const = default;
};

// A drag waiting for the host to start it; geometry in window points.
struct DragOutStart {
  std::string key;  // the outcome is reported under it
  DragItem item;
  std::array<float, 4> visible{};  // x, y, width, height: the unclipped part of the element
  std::array<float, 4> frame{};    // the element's whole layout rectangle
  std::array<float, 2> pointer{};  // where the press went down
  bool operator==(const DragOutStart&) const = default;
};

}  // namespace veda::drag_out
