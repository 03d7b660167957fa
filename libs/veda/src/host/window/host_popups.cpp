// The window's pop-up menus and file dialogs: the presenters between the runtime's queues and
// the native window.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/host/window/host/host.hpp>

#include "host_menus.hpp"
#include "runtime_popups.hpp"

#include <utility>

namespace veda::window::host {
namespace {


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
