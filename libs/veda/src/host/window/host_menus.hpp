#pragma once
// What a window host keeps for its pop-up menus and file dialogs: the presenters and the
// shower that opens menus over the native window.
#include <veda/el/file_dialog/presenter.hpp>
#include <veda/el/popup_menu/macos.hpp>
#include <veda/el/popup_menu/presenter.hpp>

namespace veda::window::host {

struct HostMenus {
  explicit HostMenus(popup_menu::Waker waker) : popups(std::move(waker)) {}
  // The shower outlives the presenter that points at it.
  popup_menu::macos::WindowShower shower;
  popup_menu::Presenter popups;
  file_dialog::Presenter dialogs;
};

}  // namespace veda::window::host
