#pragma once
// What a window host keeps for the mouse cursor: the loop's cursors as the cursor applier
// reaches them, and the window's applied cursor.
#include <veda/el/input/cursor/os.hpp>

#include <platform/ui/cursor.hpp>

#include <optional>

namespace veda::window::host {

// The window server's cursors behind the applier's service. The windowing layer gives every
// window of the process the current cursor, so a window's own cursor is set at once.
class LoopCursors final : public input::cursor::os::CursorService {
 public:
  explicit LoopCursors(::platform::ui::cursor::Cursors& cursors) : cursors_(&cursors) {}
  bool has_view(input::cursor::os::WindowId) const override { return true; }
  void set_named(input::cursor::Named kind) override;
  std::expected<input::cursor::os::Handle, std::string> make_image(std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::uint32_t hot_x, std::uint32_t hot_y) override {
    return cursors_->make_image(rgba, width, height, hot_x, hot_y);
  }
  void set_image(input::cursor::os::Handle cursor) override { cursors_->set_image(cursor); }
  void release_image(input::cursor::os::Handle cursor) override { cursors_->release_image(cursor); }
  bool cursor_rects_enabled(input::cursor::os::WindowId) const override { return rects_; }
  void set_cursor_rects(input::cursor::os::WindowId, bool enabled) override { rects_ = enabled; }
  void set_window_cursor(input::cursor::os::WindowId, input::cursor::Named kind,
                         std::optional<input::cursor::os::Handle> image) override;

 private:
  ::platform::ui::cursor::Cursors* cursors_;
  bool rects_ = false;
};

struct HostCursor {
  std::optional<LoopCursors> service;
  std::optional<input::cursor::os::OsCursor> os;
};

}  // namespace veda::window::host
