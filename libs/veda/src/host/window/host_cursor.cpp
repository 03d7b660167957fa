#include "host_cursor.hpp"

#include <veda/host/platform/macos/cursor.hpp>

namespace veda::window::host {
namespace {

// The system cursors number as the platform's kinds do, two further on.
::platform::ui::cursor::Kind system_kind(input::cursor::Named named) {
  const auto kind = platform::macos::cursor::kind_of(named, true);
  if (kind == platform::macos::cursor::Kind::Hidden) return ::platform::ui::cursor::Kind::Arrow;
  return static_cast<::platform::ui::cursor::Kind>(static_cast<std::uint8_t>(kind) - 2);
}

}  // namespace

void LoopCursors::set_named(input::cursor::Named kind) { cursors_->set_system(system_kind(kind)); }

void LoopCursors::set_window_cursor(input::cursor::os::WindowId, input::cursor::Named kind,
                                    std::optional<input::cursor::os::Handle> image) {
  if (image) cursors_->set_image(*image);
  else cursors_->set_system(system_kind(kind));
}

}  // namespace veda::window::host
