#pragma once
// The picture and the pasteboard of a drag out of the window, and its single report.
#include <veda/el/drag_out.hpp>

#include <platform/ui/drag.hpp>

namespace platform::ui {
class Window;
}

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veda::drag_out {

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

namespace macos {

// The dragging source of one drag: the allowed operations, and the single report of how it
// ended. Dropped unreported (the session went away), it reports Cancelled.
class Source final : public ::platform::ui::drag::DraggingSource {
 public:
  // `muted`: the app's drop targets muted for this drag, restored when it ends.
  Source(std::function<void(DragOutcome)> on_end, std::uint64_t mask, bool within_app,
         std::vector<std::uint64_t> muted = {})
      : reporter_(std::move(on_end)), mask_(mask), within_app_(within_app), muted_(std::move(muted)) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() override { unmute(); }
  std::uint64_t mask(bool within_application) const override { return within_application && !within_app_ ? 0 : mask_; }
  bool ignore_modifiers() const override { return (mask_ & (mask_ - 1)) == 0; }
  void ended(std::uint64_t operation) override {
    unmute();
    reporter_.report(outcome_of(operation));
  }

 private:
  void unmute();
  Reporter reporter_;
  std::uint64_t mask_;
  bool within_app_;
  std::vector<std::uint64_t> muted_;
};

// Starts the window server's drag with the item's pasteboard and the picture; reports
// Cancelled at once when it cannot. The previous drag's source is let go first.
void begin(::platform::ui::Window* window, const DragOutStart& start, std::optional<DragImage> image,
           std::function<void(DragOutcome)> on_end);

}  // namespace macos

// Chooses the picture (the item's own, else the snapshot), flattens it onto the item's matte,
// and starts the drag; `on_end` hears the outcome exactly once.
void begin(::platform::ui::Window* window, const DragOutStart& start, std::optional<DragImage> snapshot,
           std::function<void(DragOutcome)> on_end);

}  // namespace veda::drag_out
