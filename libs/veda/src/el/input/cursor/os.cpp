#include <veda/el/input/cursor/os.hpp>

#include <veda/el/input/cursor/image.hpp>
#include <zevo_zovi/main_queue.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <utility>

namespace veda::input::cursor::os {

std::optional<Handle>& hidden_cursor() {
  thread_local std::optional<Handle> cursor;
  return cursor;
}

std::vector<WindowId>& waiting_for_hidden() {
  thread_local std::vector<WindowId> windows;
  return windows;
}

OsCursor::OsCursor(CursorService& service, WindowId window)
    : service_(&service), window_(window), home_(std::this_thread::get_id()) {}

void OsCursor::apply(const Cursor& cursor, bool pointer_in_window) {
  // 1. What changed.
  if (!pointer_in_window) {
    if (!active_) return;
    active_ = false;
    current_ = Cursor{};
  } else if (std::holds_alternative<ImageCursor>(cursor.v)) {
    const bool same = active_ && current_ == cursor && scale_ == 2.0f;
    current_ = cursor;
    active_ = true;
    scale_ = 2.0f;
    if (same) return reassert();
  } else {
    const bool same = active_ && current_ == cursor;
    current_ = cursor;
    active_ = true;
    if (same) return reassert();
  }
  // 2.
  if (!service_->has_view(window_)) return;
  // 3. An image cursor is set directly; one that cannot be made shows the arrow.
  Named kind = Named::Default;
  if (std::holds_alternative<ImageCursor>(current_.v)) {
    if (const auto handle = image::image_cursors().get(current_, 2.0f, *service_)) {
      service_->set_cursor_rects(window_, false);
      service_->set_image(*handle);
      return;
    }
  } else {
    kind = std::get<Named>(current_.v);
  }
  // 4. A named kind goes through the window's cursor rectangles.
  if (!service_->cursor_rects_enabled(window_)) {
    service_->set_cursor_rects(window_, true);
    if (kind == Named::Hidden) {
      if (hidden_cursor()) service_->set_image(*hidden_cursor());
      else service_->set_named(Named::Default);
    } else {
      service_->set_named(kind);
    }
  }
  std::erase(waiting_for_hidden(), window_);
  give_window(kind);
}

void OsCursor::give_window(Named kind) {
  const auto give = [service = service_, window = window_, kind] {
    if (kind != Named::Hidden) return service->set_window_cursor(window, kind, std::nullopt);
    if (hidden_cursor()) return service->set_window_cursor(window, kind, hidden_cursor());
    // The transparent cursor needs the running loop: the window waits for the turn's end.
    waiting_for_hidden().push_back(window);
  };
  // Never wait for the home thread, which may be waiting for this one: post instead.
  if (std::this_thread::get_id() == home_)
    give();
  else
    zevo_zovi::main_queue::on_main(give);
}

void OsCursor::reassert() {
  if (!active_ || !std::holds_alternative<ImageCursor>(current_.v)) return;
  if (const auto handle = image::image_cursors().cached(current_, 2.0f)) service_->set_image(*handle);
}

void make_pending(CursorService& service) {
  auto waiting = std::exchange(waiting_for_hidden(), {});
  if (!hidden_cursor()) {
    static constexpr std::uint8_t CLEAR[4] = {0, 0, 0, 0};
    auto made = service.make_image(CLEAR, 1, 1, 0, 0);
    if (!made) base::panic("a 1x1 cursor image is valid");
    hidden_cursor() = *made;
  }
  for (const WindowId window : waiting)
    if (service.has_view(window)) service.set_window_cursor(window, Named::Hidden, hidden_cursor());
}

}  // namespace veda::input::cursor::os
