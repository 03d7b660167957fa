#pragma once
// The views of the Accessibility-permission guide's panel: its content view, the
// instruction label, the dismiss button, the tile the user drags into System Settings'
// list, and the panel's delegate.
#include <platform/panels.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::permission_guide {

namespace panels = platform::panels;

// Draws the tile: a rounded plate, the application icon and its name.
void draw_tile(panels::Canvas& canvas, const std::shared_ptr<const panels::Image>& icon, std::string_view name,
               bool dark, panels::Rect rect);
// The tile as an image of `size`.
panels::Image tile_image(const std::shared_ptr<const panels::Image>& icon, std::string_view name, bool dark,
                         panels::Size size);

// The tile the user drags into the list; a drag carries the bundle's file URL.
class VelloranDragView final : public panels::View, public panels::DraggingSource {
 public:
  // `app_icon` is scaled to 32 by 32.
  VelloranDragView(panels::Rect frame, std::string bundle_url, const panels::Image& app_icon, std::string app_name);

  const std::string& bundle_url() const { return bundle_url_; }
  const std::shared_ptr<const panels::Image>& app_icon() const { return app_icon_; }
  const std::string& app_name() const { return app_name_; }
  const std::optional<panels::MouseEvent>& mouse_down_event() const { return mouse_down_event_; }

  void draw(panels::Canvas& canvas) const override;
  bool accepts_first_mouse(const panels::MouseEvent&) const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  void mouse_down(const panels::MouseEvent& event) override;
  void mouse_dragged(const panels::MouseEvent& event) override;
  std::vector<panels::CursorRect> cursor_rects() const override;
  std::uint64_t source_operation_mask(panels::DraggingContext) const override { return panels::DRAG_COPY; }

 private:
  std::string bundle_url_;
  std::shared_ptr<const panels::Image> app_icon_;
  std::string app_name_;
  std::optional<panels::MouseEvent> mouse_down_event_;
};

// The panel's content view; dragging its background moves the panel.
class VelloranGuideContentView final : public panels::View {
 public:
  using View::View;
  bool accepts_first_mouse(const panels::MouseEvent&) const override { return true; }
  bool mouse_down_can_move_window() const override { return true; }
};

// The instruction; dragging it moves the panel too.
class VelloranGuideLabel final : public panels::Label {
 public:
  using Label::Label;
  bool accepts_first_mouse(const panels::MouseEvent&) const override { return true; }
  bool mouse_down_can_move_window() const override { return true; }
  void mouse_down(const panels::MouseEvent& event) override;
};

// The dismiss button.
class VelloranCloseButton final : public panels::Button {
 public:
  using Button::Button;
  bool accepts_first_mouse(const panels::MouseEvent&) const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  std::vector<panels::CursorRect> cursor_rects() const override;
};

// The panel's delegate: tells the user's moves from the guide's own, and dismisses.
class VelloranGuideDelegate final : public panels::PanelDelegate {
 public:
  VelloranGuideDelegate(const bool& positioning_guide, bool& user_moved_guide, std::function<void()> close_guide)
      : positioning_guide_(positioning_guide), user_moved_guide_(user_moved_guide), close_(std::move(close_guide)) {}
  void window_did_move(panels::PanelId panel) override;
  void dismiss_guide();

 private:
  const bool& positioning_guide_;
  bool& user_moved_guide_;
  std::function<void()> close_;
};

// What the panel shows and how it is laid out.
struct GuideViewsSpec {
  bool drag_unsupported = false;
  std::string text;
  panels::Size size;
  double corner_radius = 0;
  std::string bundle_url;
  panels::Image app_icon;
  std::string app_name;
  panels::SymbolLookup symbol;  // unset: no symbols
};

struct GuideViews {
  std::shared_ptr<VelloranGuideContentView> content;
  std::shared_ptr<VelloranGuideLabel> label;
  std::shared_ptr<VelloranCloseButton> close_button;
  std::shared_ptr<VelloranDragView> drag_view;  // none without dragging
};
// Builds the panel's views; the button dismisses through `delegate`.
GuideViews make_guide_views(const GuideViewsSpec& spec, VelloranGuideDelegate& delegate);

// The tile's frame in the panel.
inline constexpr double TILE_X = 18, TILE_Y = 17, TILE_HEIGHT = 44;
inline constexpr double LABEL_FONT_SIZE = 13;
// The tile moves only after the pointer went this far.
inline constexpr double DRAG_THRESHOLD = 3;

}  // namespace velloran::permission_guide
