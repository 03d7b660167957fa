#pragma once
// An overlay's pop-up menus: the presenter between its runtime and the menu the window server
// shows over the panel.
#include <veda/el/popup_menu/presenter.hpp>

#include <platform/ui/popup.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {
class Window;
namespace panel {
class NativePanel;
}
}  // namespace platform::ui

namespace veda::overlay {

// Schedules a menu for the loop's next turn and tracks it there over the panel's window. The
// panel, not its shell window, says whether the overlay shows.
class PanelShower final : public popup_menu::PopupShower {
 public:
  // Where the next menus open; none while the overlay cannot show one.
  void set_target(std::shared_ptr<::platform::ui::Window> window,
                  std::shared_ptr<::platform::ui::panel::NativePanel> panel);
  bool show(const popup_menu::Show& shown, std::shared_ptr<popup_menu::Session> session,
            popup_menu::Waker waker) override;
  void cancel_tracking() override;
  // Tracks the scheduled menu, stores its answer and wakes the overlay; true when one ran.
  bool run_scheduled();

 private:
  struct Block {
    std::shared_ptr<popup_menu::Session> session;
    ::platform::ui::popup::Menu menu;
    std::optional<std::size_t> selected;
    double x = 0;
    double y = 0;
    std::vector<std::string> ids;
    popup_menu::Waker waker;
  };
  std::weak_ptr<::platform::ui::Window> window_;
  std::weak_ptr<::platform::ui::panel::NativePanel> panel_;
  std::optional<Block> block_;
  ::platform::ui::popup::Tracker* tracking_ = nullptr;
};

struct OverlayPopup {
  explicit OverlayPopup(popup_menu::Waker waker) : presenter(std::move(waker)) {}
  // The shower outlives the presenter that points at it.
  PanelShower shower;
  popup_menu::Presenter presenter;
};

}  // namespace veda::overlay
