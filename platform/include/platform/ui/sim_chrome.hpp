#pragma once
// The simulated window server's chrome: what AppKit keeps for a titled window with a
// full-size content view, with call counters for tests.
#include <platform/ui/chrome.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace platform::ui::sim {

class SimChrome final : public chrome::Chrome {
 public:
  static constexpr double BUTTON = 14;        // button side
  static constexpr double SPACING = 20;       // from one button's x to the next
  static constexpr double TITLE_BAR = 28;     // the native title bar's height
  static constexpr double DEFAULT_X = 8, DEFAULT_Y = 7;

  SimChrome() { layout(); }

  std::uint32_t style_mask() const override { return style; }
  double frame_width() const override { return width; }
  double frame_height() const override { return height; }
  double content_layout_height() const override {
    return (style & chrome::STYLE_FULL_SCREEN) ? height : height - TITLE_BAR;
  }
  std::optional<chrome::Button> button(std::uint8_t which) const override {
    if (which > 2 || missing[which]) return std::nullopt;
    return buttons[which];
  }
  void set_button_origin(std::uint8_t which, double x, double y) override {
    if (which > 2) return;
    buttons[which].frame.x = x;
    buttons[which].frame.y = y;
    ++button_moves;
  }
  chrome::Rect container() const override { return container_; }
  void set_container(const chrome::Rect& frame) override { container_ = frame; }
  bool zoomed() const override { return zoomed_; }
  void set_zoomed(bool zoomed) override {
    zoomed_ = zoomed;
    ++zoom_calls;
  }
  void miniaturize() override { ++miniaturize_calls; }
  bool has_shadow() const override { return shadow; }
  void invalidate_shadow() override { ++invalidate_shadow_calls; }
  std::int64_t add_tool_tip(const chrome::Rect& rect, const std::string& text) override {
    ++tool_tip_calls;
    tips[next_tag_] = {rect, text};
    return next_tag_++;
  }
  void remove_tool_tip(std::int64_t tag) override {
    ++tool_tip_calls;
    tips.erase(tag);
  }
  void remove_all_tool_tips() override {
    ++tool_tip_calls;
    tips.clear();
  }

  // What the window server does on its own layout pass: buttons back at their default place,
  // then the layout hook.
  void layout() {
    for (std::uint8_t i = 0; i < 3; ++i) buttons[i].frame = {DEFAULT_X + i * SPACING, DEFAULT_Y, BUTTON, BUTTON};
    container_ = {0, 0, width, TITLE_BAR};
    if (after_layout) after_layout();
  }

  std::uint32_t style = chrome::STYLE_TITLED | chrome::STYLE_FULL_SIZE_CONTENT;
  double width = 800;
  double height = 600;
  bool shadow = true;
  std::array<chrome::Button, 3> buttons{};
  std::array<bool, 3> missing{};
  std::map<std::int64_t, std::pair<chrome::Rect, std::string>> tips;
  std::uint32_t button_moves = 0;
  std::uint32_t zoom_calls = 0;
  std::uint32_t miniaturize_calls = 0;
  std::uint32_t invalidate_shadow_calls = 0;
  std::uint32_t tool_tip_calls = 0;

 private:
  chrome::Rect container_;
  bool zoomed_ = false;
  std::int64_t next_tag_ = 1;
};

}  // namespace platform::ui::sim
