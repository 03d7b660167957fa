#include <velloran/macos/classify.hpp>

#include <array>

namespace velloran::macos {

TitleButton title_button(const window_attributes::WindowAttributes& attributes, std::size_t slot) {
  auto button = attributes.get<ax::Element>(slot);
  if (!button) return TitleButton::Absent;
  attributes.accessibility().set_messaging_timeout(*button, 0.5f);
  auto enabled = ax::attribute<bool>(attributes.accessibility(), *button, "AXEnabled");
  return enabled && *enabled ? TitleButton::Enabled : TitleButton::Present;
}

}  // namespace velloran::macos

namespace velloran::macos::classify {

namespace {
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

bool is_file_panel_identifier(std::string_view identifier) {
  static constexpr std::array<std::string_view, 4> PANELS = {"nssavepanel", "nsopenpanel", "save-panel",
                                                             "open-panel"};
  for (auto panel : PANELS)
    if (equals_ignoring_ascii_case(identifier, panel)) return true;
  return false;
}

bool is_dialog(bool accessory, bool modal, const Buttons& buttons, const Markers& markers) {
  if (markers.file_panel || markers.has_cancel || modal) return true;
  if (buttons.has_close) {
    if (accessory) return buttons.full_screen != TitleButton::Enabled;
    return buttons.full_screen == TitleButton::Absent && buttons.zoom != TitleButton::Enabled;
  }
  if (markers.has_default && buttons.full_screen == TitleButton::Absent && buttons.zoom == TitleButton::Absent)
    return true;
  if (accessory) return buttons.full_screen != TitleButton::Enabled;
  return false;
}

}  // namespace velloran::macos::classify
