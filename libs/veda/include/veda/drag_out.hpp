#pragma once
// Content an element hands to other applications by dragging it out of the window, and how
// such a drag ended.
#include <platform/ui/drag.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <functional>
#include <span>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::drag_out {

enum class DragOutcome : std::uint8_t { Copied = 0, Moved = 1, Linked = 2, Cancelled = 3 };

// "Copied", "Moved", "Linked" or "Cancelled".
std::string_view name(DragOutcome outcome);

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

// A non-interlaced 8-bit RGBA PNG marked sRGB; none for an empty size or a byte count other
// than width × height × 4.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba);
// Flattens an RGBA8 picture (sRGB bytes) onto the matte's linear colour: every pixel ends opaque.
void flatten_on_matte(std::span<std::uint8_t> rgba, const zevo_zovi::color::Color& matte);
// Un-premultiplies a read-back RGBA8 surface, in linear light for an sRGB-encoded format.
void unpremultiply(std::span<std::uint8_t> rgba, bool srgb);
// The pixel rectangle (left, top, right, bottom) under a rectangle in points, clipped to the
// surface; none when nothing is left.
std::optional<std::array<std::uint32_t, 4>> snapshot_region(std::array<float, 4> rect, float scale,
                                                           std::uint32_t width, std::uint32_t height);

// The file URL of a path, made from its bytes: everything outside the unreserved characters
// and "/" is percent-encoded, so no byte of the name is lost or replaced.
std::string file_url(const std::filesystem::path& path);
// The pasteboard items of a drag, in order: one per file, then the PNG and the text on the
// first item.
std::vector<::platform::ui::drag::PasteboardItem> pasteboard_items(const DragItem& item);
// The frame of dragging item i: moved right and down by 3·min(i, 4) points.
std::array<float, 4> stacked_frame(std::array<float, 4> frame, std::size_t index);

// The dragging operation mask of the item's operations (copy 1, move 16, link 2).
std::uint64_t operation_mask(std::uint8_t operations);
// How an ended session's operation reads.
DragOutcome outcome_of(std::uint64_t operation);

// Reports a drag's outcome exactly once: the first report wins, and a reporter that goes
// away unused reports Cancelled.
class Reporter {
 public:
  explicit Reporter(std::function<void(DragOutcome)> on_end) : on_end_(std::move(on_end)) {}
  Reporter(Reporter&& other) noexcept : on_end_(std::exchange(other.on_end_, nullptr)) {}
  Reporter& operator=(Reporter&&) = delete;
  ~Reporter() { report(DragOutcome::Cancelled); }
  void report(DragOutcome outcome);
  bool used() const { return !on_end_; }

 private:
  std::function<void(DragOutcome)> on_end_;
};

}  // namespace veda::drag_out
