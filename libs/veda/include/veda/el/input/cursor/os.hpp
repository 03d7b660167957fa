#pragma once
// Showing a window's cursor: the platform's cursor calls as a small interface, and the
// per-window record that applies a chosen cursor only when it changed.
#include <veda/el/input/cursor.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace veda::input::cursor::os {

// A platform cursor made from pixels.
using Handle = std::uint64_t;
// The window a cursor is given to, as the platform names it.
using WindowId = std::uint64_t;

// The platform's cursor service: system cursors by kind, cursors from pixels, the window's
// own cursor (kept through its cursor rectangles) and the pointer's place in a window.
class CursorService {
 public:
  virtual ~CursorService() = default;
  // Whether the window still has a content view to show cursors over.
  virtual bool has_view(WindowId window) const = 0;
  // Sets a system cursor at once; Hidden is never asked for here.
  virtual void set_named(Named kind) = 0;
  // A cursor from straight RGBA (8 bits a channel) with its hot spot in pixels.
  virtual std::expected<Handle, std::string> make_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t hot_x,
                                                        std::uint32_t hot_y) = 0;
  virtual void set_image(Handle cursor) = 0;
  virtual void release_image(Handle cursor) = 0;
  // Cursor rectangles decide the cursor while enabled; an image cursor disables them.
  virtual bool cursor_rects_enabled(WindowId window) const = 0;
  virtual void set_cursor_rects(WindowId window, bool enabled) = 0;
  // The window's own cursor: a named kind, or the transparent image for Hidden.
  virtual void set_window_cursor(WindowId window, Named kind, std::optional<Handle> image) = 0;
};

// The transparent cursor Hidden shows, made once the event loop runs; none until then.
std::optional<Handle>& hidden_cursor();

// One window's applied cursor.
class OsCursor {
 public:
  OsCursor(CursorService& service, WindowId window);
  // Applies the cursor, or only reasserts when nothing changed. Window cursors are given on
  // the thread that made this record; from any other thread they are posted to it.
  void apply(const Cursor& cursor, bool pointer_in_window);
  // Sets an active image cursor again from the cache.
  void reassert();

  bool active() const { return active_; }
  const Cursor& current() const { return current_; }

 private:
  void give_window(Named kind);
  CursorService* service_;
  WindowId window_;
  std::thread::id home_;
  bool active_ = false;
  Cursor current_;
  float scale_ = 2.0f;
};

// At the end of a loop turn: makes the transparent cursor once and gives it to the windows
// that wait for it.
void make_pending(CursorService& service);
// Windows waiting for the transparent cursor, in order.
std::vector<WindowId>& waiting_for_hidden();

}  // namespace veda::input::cursor::os
