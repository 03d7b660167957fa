#pragma once
// Which windows are dialogs, file panels or carry which title-bar buttons.
#include <velloran/macos/window_attributes.hpp>

#include <cstdint>
#include <string_view>

namespace velloran::macos {

// The state of one title-bar button, ordered.
enum class TitleButton : std::uint8_t { Absent = 0, Present = 1, Enabled = 2 };

// The button in the slot (full-screen or zoom) and whether it is enabled.
TitleButton title_button(const window_attributes::WindowAttributes& attributes, std::size_t slot);

}  // namespace velloran::macos

namespace velloran::macos::classify {

// The title-bar buttons a dialog test looks at.
struct Buttons {
  bool has_close = false;
  TitleButton full_screen = TitleButton::Absent;
  TitleButton zoom = TitleButton::Absent;
};

// Attributes that mark a window as a dialog on their own.
struct Markers {
  bool file_panel = false;
  bool has_cancel = false;
  bool has_default = false;
};

// A save or open panel's identifier, letter case ignored.
bool is_file_panel_identifier(std::string_view identifier);

// `accessory`: the application's activation policy is accessory; `modal`: "AXModal" is true.
bool is_dialog(bool accessory, bool modal, const Buttons& buttons, const Markers& markers);

}  // namespace velloran::macos::classify
