#pragma once
// Pop-up menus over a native window: the menu the window server shows, and the window's
// shower, which schedules a menu for the loop's next turn and tracks it there.
#include <veda/el/popup_menu/presenter.hpp>

#include <platform/ui/popup.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Window;
}

namespace veda::popup_menu::macos {

// The platform menu of `menu`: item tags count up from 0 through the whole tree in the order
// of `collect_ids`; `selected` becomes the index of the top-level item with that id.
::platform::ui::popup::Menu build(const PopupMenu& menu, const std::optional<std::string>& selected_id,
                                  std::optional<std::size_t>& selected);

class WindowShower final : public PopupShower {
 public:
  // The window the next menus open over; none while the window is gone.
  void set_window(std::shared_ptr<::platform::ui::Window> window) { window_ = std::move(window); }
  // Schedules the menu; false without a window or where the window cannot show one.
  bool show(const Show& shown, std::shared_ptr<Session> session, Waker waker) override;
  void cancel_tracking() override;
  // The loop's next turn: tracks the scheduled menu, stores its answer and wakes the window;
  // true when one ran.
  bool run_scheduled();
  bool scheduled() const { return block_.has_value(); }

 private:
  struct Block {
    std::shared_ptr<Session> session;
    std::weak_ptr<::platform::ui::Window> window;
    ::platform::ui::popup::Menu menu;
    std::optional<std::size_t> selected;
    double x = 0;
    double y = 0;
    std::vector<std::string> ids;
    Waker waker;
  };
  std::weak_ptr<::platform::ui::Window> window_;
  std::optional<Block> block_;
  ::platform::ui::popup::Tracker* tracking_ = nullptr;
};

}  // namespace veda::popup_menu::macos
