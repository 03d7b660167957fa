#pragma once
// The pop-up presenter's view of one runtime, shared by window and overlay hosts.
#include <veda/el/popup_menu/presenter.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <utility>

namespace veda::window::host {

class RuntimePopups final : public popup_menu::PopupRuntime {
 public:
  RuntimePopups(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver) : core_(core), driver_(driver) {}

  std::variant<Empty, Invalid, popup_menu::Show> take_popup() override {
    auto taken = core_.take_popup();
    if (std::holds_alternative<runtime::input::popup::Nothing>(taken)) return Empty{};
    if (std::holds_alternative<runtime::input::popup::Failed>(taken)) {
      consumed_ = true;
      return Invalid{};
    }
    auto& shown = std::get<runtime::input::popup::Show>(taken);
    const runtime::input::popup::Pending* front = core_.popups.first();
    popup_menu::PopupMenu menu{std::move(shown.entries), front ? front->request.menu.selected : std::nullopt};
    std::array<float, 4> anchor{shown.point[0], shown.point[1], 0, 0};
    if (const auto& r = shown.rect) anchor = {(*r)[0], (*r)[1], (*r)[2] - (*r)[0], (*r)[3] - (*r)[1]};
    return popup_menu::Show::make(std::move(menu), shown.rect.has_value(), anchor);
  }

  std::expected<void, popup_menu::PopupMenuError> resolve_popup(std::optional<std::string> picked) override {
    // The runtime has already reported and dropped a request it could not show: the cancel
    // that follows must not reach the next one.
    if (!picked && std::exchange(consumed_, false)) return {};
    using K = runtime::input::popup::Resolved::Kind;
    using E = popup_menu::PopupMenuError::Kind;
    const auto resolved = core_.resolve_popup(driver_, std::move(picked));
    switch (resolved.kind) {
      case K::Handled: return {};
      case K::NothingPending: return std::unexpected(popup_menu::PopupMenuError{E::NotOpen, {}});
      case K::NoSuchItem: return std::unexpected(popup_menu::PopupMenuError{E::NoItem, resolved.id});
      case K::ItemDisabled: return std::unexpected(popup_menu::PopupMenuError{E::Disabled, resolved.id});
    }
    return {};
  }

  bool popup_open() const override { return core_.popups.showing(); }
  bool uncommitted() const override { return core_.commit.rebuild || core_.stale(); }
  bool front_anchors_element() const override {
    const runtime::input::popup::Pending* front = core_.popups.first();
    return front && front->request.anchor_key.has_value();
  }

 private:
  runtime::RuntimeCore& core_;
  runtime::driver::AppDriver& driver_;
  bool consumed_ = false;
};

}  // namespace veda::window::host
