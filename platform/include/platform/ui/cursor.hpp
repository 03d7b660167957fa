#pragma once
// The window server's mouse cursors: the system's kinds, and cursors made from pixels.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace platform::ui::cursor {

enum class Kind : std::uint8_t {
  Arrow,
  Pointer,
  Text,
  Grab,
  Grabbing,
  NotAllowed,
  Move,
  ResizeLeftRight,
  ResizeUpDown,
  Crosshair,
  Cell,
  ZoomIn,
  ZoomOut,
};

using Handle = std::uint64_t;

class Cursors {
 public:
  virtual ~Cursors() = default;
  // Makes the kind the cursor over the process's windows.
  virtual void set_system(Kind kind) = 0;
  // A cursor from straight RGBA8 rows, its hot spot in pixels.
  virtual std::expected<Handle, std::string> make_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t hot_x,
                                                        std::uint32_t hot_y) = 0;
  virtual void set_image(Handle cursor) = 0;
  virtual void release_image(Handle cursor) = 0;
};

}  // namespace platform::ui::cursor
