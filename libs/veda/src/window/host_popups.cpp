// The window's pop-up menus and file dialogs: the presenters between the runtime's queues and
// the native window.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/window/host/host.hpp>

#include "host_menus.hpp"

#include <utility>

namespace veda::window::host {
namespace {

namespace pp = runtime::input::popup;

class RuntimePopups final : public popup_menu::PopupRuntime {
 public:
  RuntimePopups(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver) : core_(core), driver_(driver) {}

  std::variant<Empty, Invalid, popup_menu::Show> take_popup() override {
    auto taken = core_.take_popup();
    if (std::holds_alternative<pp::Nothing>(taken)) return Empty{};
    if (std::holds_alternative<pp::Failed>(taken)) {
      consumed_ = true;
      return Invalid{};
    }
    auto& shown = std::get<pp::Show>(taken);
    const pp::Pending* front = core_.popups.first();
    popup_menu::PopupMenu menu{std::move(shown.entries), front ? front->request.menu.selected : std::nullopt};
    std::array<float, 4> anchor{shown.point[0], shown.point[1], 0, 0};
    if (const auto& r = shown.rect) anchor = {(*r)[0], (*r)[1], (*r)[2] - (*r)[0], (*r)[3] - (*r)[1]};
    return popup_menu::Show::make(std::move(menu), shown.rect.has_value(), anchor);
  }

  std::expected<void, popup_menu::PopupMenuError> resolve_popup(std::optional<std::string> picked) override {
    // The runtime has already reported and dropped a request it could not show: the cancel
    // that follows must not reach the next one.
    if (!picked && std::exchange(consumed_, false)) return {};
    using K = pp::Resolved::Kind;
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
    const pp::Pending* front = core_.popups.first();
    return front && front->request.anchor_key.has_value();
  }

 private:
  runtime::RuntimeCore& core_;
  runtime::driver::AppDriver& driver_;
  bool consumed_ = false;
};

class RuntimeDialogs final : public file_dialog::DialogRuntime {
 public:
  explicit RuntimeDialogs(runtime::RuntimeCore& core) : core_(core) {}
  std::optional<std::pair<std::uint64_t, file_dialog::FileDialogOptions>> take_file_dialog() override {
    auto slot = core_.take_file_dialog();
    if (!slot) return std::nullopt;
    return std::pair{slot->id, std::move(slot->options)};
  }
  void clear_open_dialog(std::uint64_t id) override {
    if (core_.host.file_dialog && core_.host.file_dialog->id == id) core_.host.file_dialog.reset();
  }
  void queue_result(std::uint64_t id, file_dialog::FileDialogResult result) override {
    namespace act = runtime::input::action;
    core_.frame.actions.push(act::Action{act::FileDialog{std::move(result), id}});
  }

 private:
  runtime::RuntimeCore& core_;
};

}  // namespace

bool Host::popup_open(bool shown) {
  const bool over = shown && win_;
  menus_->shower.set_window(over ? win_->window : nullptr);
  bool opened = false;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    RuntimePopups popups(core, d);
    opened = menus_->popups.open_core(popups, over ? &menus_->shower : nullptr, true);
  });
  return opened;
}

bool Host::popup_answer() {
  bool answered = false;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    RuntimePopups popups(core, d);
    answered = menus_->popups.answer_core(popups);
  });
  return answered;
}

bool Host::open_file_dialogs() {
  RuntimeDialogs dialogs(app_->rt_mut());
  return menus_->dialogs.open_core(win_ != nullptr, dialogs);
}

bool Host::dialog_answer() {
  RuntimeDialogs dialogs(app_->rt_mut());
  return menus_->dialogs.answer_core(dialogs);
}

void Host::cancel_popups() {
  menus_->popups.stop();
  app_->with_driver([](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    core.cancel_popups(d);
    core.cancel_file_dialogs(d);
  });
}

void Host::cancel_menus() { cancel_popups(); }

bool Host::track_popup() { return menus_->shower.run_scheduled(); }

}  // namespace veda::window::host
