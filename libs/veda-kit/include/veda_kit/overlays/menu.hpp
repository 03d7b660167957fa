#pragma once
// The kit's drawn drop-down and context menu: the trigger stays in the view, and while open
// the scrim, the anchored surface and open submenus go to the overlay list.
#include <veda_kit/acts.hpp>
#include <veda_kit/overlays/overlay.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda_kit::overlays::menu {

struct MenuItem;

struct MenuEntry {
  struct Separator {};
  struct Label {
    std::string text;
  };
  std::variant<std::unique_ptr<MenuItem>, Separator, Label> v;

  static MenuEntry item(MenuItem item);
  static MenuEntry separator() { return {Separator{}}; }
  static MenuEntry label(std::string text) { return {Label{std::move(text)}}; }
};

struct MenuItem {
  std::string label;
  Acts acts;
  std::optional<veda::el::El> lead_el;
  std::optional<std::string> shortcut;
  std::optional<std::string> badge;
  std::optional<std::string> description;
  std::optional<std::pair<std::vector<MenuEntry>, bool>> submenu;  // entries, open
  const tokens::kit::IconSpec* icon = nullptr;
  bool destructive = false;
  std::optional<bool> checked;
  ControlState state = ControlState::Rest;

  MenuItem lead(veda::el::El e) && {
    lead_el = std::move(e);
    return std::move(*this);
  }
};

struct Menu {
  std::string key;
  std::vector<MenuEntry> entries;
  std::optional<veda::el::El> trigger_el;
  std::optional<overlay::ModalPair> modal;
  std::optional<std::array<float, 2>> point;
  float gap = 6;
  float min_width = 160;
  bool open = false;
  bool raised = false;
  bool skip_expanded = false;
  std::uint8_t placement = 4;

  static Menu make(std::string key) {
    Menu m;
    m.key = std::move(key);
    return m;
  }
  Menu item(MenuItem i) &&;
  Menu trigger(veda::el::El e) && {
    trigger_el = std::move(e);
    return std::move(*this);
  }
  // The trigger wrapper; while open, appends the menu's overlay elements.
  veda::el::El build(const Kit& kit, std::vector<veda::el::El>& overlays) &&;
  // The menu surface; open submenus go to `extra`.
  veda::el::El surface(const Kit& kit, std::vector<veda::el::El>& extra) &&;
};

}  // namespace veda_kit::overlays::menu
