#include "popup.hpp"

#include <veda/el/popup_menu/macos.hpp>

#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>

#include <algorithm>

namespace veda::overlay {

void PanelShower::set_target(std::shared_ptr<::platform::ui::Window> window,
                             std::shared_ptr<::platform::ui::panel::NativePanel> panel) {
  window_ = std::move(window);
  panel_ = std::move(panel);
}

bool PanelShower::show(const popup_menu::Show& shown, std::shared_ptr<popup_menu::Session> session,
                       popup_menu::Waker waker) {
  auto window = window_.lock();
  if (!window || !window->popup_tracker()) return false;
  Block block;
  block.session = std::move(session);
  block.ids = popup_menu::collect_ids(shown.menu);
  block.menu = popup_menu::macos::build(shown.menu, shown.selected_id, block.selected);
  block.menu.minimum_width = std::max(shown.anchor_width, 0.0f);
  block.x = shown.x;
  block.y = shown.y;
  block.waker = std::move(waker);
  block_ = std::move(block);
  return true;
}

void PanelShower::cancel_tracking() {
  if (tracking_) tracking_->cancel_tracking();
}

bool PanelShower::run_scheduled() {
  if (!block_) return false;
  Block block = std::move(*block_);
  block_.reset();
  const auto window = window_.lock();
  const auto panel = panel_.lock();
  auto* tracker = window ? window->popup_tracker() : nullptr;
  const bool visible = tracker && (panel ? panel->is_visible() : window->is_visible());
  popup_menu::run_scheduled(
      *block.session, block.ids, visible,
      [&] {
        tracking_ = tracker;
        const auto tracked = tracker->track(block.menu, block.selected, block.x, block.y);
        tracking_ = nullptr;
        return popup_menu::Tracked{tracked.picked_tag, tracked.reported_pick};
      },
      block.waker);
  return true;
}

}  // namespace veda::overlay
