#include <velloran/macos/permission_guide_views.hpp>

#include <cmath>

namespace velloran::permission_guide {

using panels::Color;
using panels::FontWeight;
using panels::Rect;

void draw_tile(panels::Canvas& canvas, const std::shared_ptr<const panels::Image>& icon, std::string_view name,
               bool dark, Rect rect) {
  canvas.fill_rounded_rect(rect, 8, Color::white(dark ? 0.18 : 0.89, 1));
  canvas.stroke_rounded_rect(rect, 8, 1, Color::white(dark ? 1 : 0, 0.1));
  if (icon) canvas.draw_image(icon, {rect.x + 10, rect.y + 6, 32, 32});
  canvas.draw_text(std::string(name), {rect.x + 52, rect.y + 14}, panels::system_font(13, FontWeight::Semibold),
                   Color::white(dark ? 0.94 : 0.12, 1));
}

panels::Image tile_image(const std::shared_ptr<const panels::Image>& icon, std::string_view name, bool dark,
                         panels::Size size) {
  return panels::Image::drawn(size, [&](panels::Canvas& c) { draw_tile(c, icon, name, dark, {0, 0, size.width, size.height}); });
}

VelloranDragView::VelloranDragView(Rect frame, std::string bundle_url, const panels::Image& app_icon,
                                   std::string app_name)
    : View(frame), bundle_url_(std::move(bundle_url)), app_name_(std::move(app_name)) {
  panels::Image icon = app_icon;
  icon.size = {32, 32};
  // A drawn icon keeps its own coordinates; scale them into the new size.
  if (app_icon.size.width > 0 && app_icon.size.height > 0 && app_icon.size != icon.size) {
    icon.ops = {panels::DrawImage{std::make_shared<panels::Image>(app_icon), {0, 0, 32, 32}, 1, std::nullopt}};
  }
  app_icon_ = std::make_shared<panels::Image>(std::move(icon));
}

void VelloranDragView::draw(panels::Canvas& canvas) const {
  draw_tile(canvas, app_icon_, app_name_, effective_appearance() == panels::Appearance::DarkAqua, bounds());
}

void VelloranDragView::mouse_down(const panels::MouseEvent& event) { mouse_down_event_ = event; }

void VelloranDragView::mouse_dragged(const panels::MouseEvent& event) {
  if (!mouse_down_event_) return;
  const double dx = event.location.x - mouse_down_event_->location.x;
  const double dy = event.location.y - mouse_down_event_->location.y;
  if (std::hypot(dx, dy) < DRAG_THRESHOLD) return;
  panels::DraggingItem item{bundle_url_, bounds(), std::make_shared<panels::Image>(snapshot())};
  const panels::MouseEvent down = *mouse_down_event_;
  mouse_down_event_.reset();
  if (panels::DraggingSession* session = begin_dragging_session({std::move(item)}, down, *this)) {
    session->animates_to_starting_position_on_cancel_or_fail = true;
    session->dragging_formation = 1;  // none: the image stays as it is
  }
}

std::vector<panels::CursorRect> VelloranDragView::cursor_rects() const {
  return {{bounds(), panels::Cursor::OpenHand}};
}

void VelloranGuideLabel::mouse_down(const panels::MouseEvent& event) {
  if (auto panel = window()) host()->perform_window_drag(*panel, event);
}

std::vector<panels::CursorRect> VelloranCloseButton::cursor_rects() const {
  return {{bounds(), panels::Cursor::PointingHand}};
}

void VelloranGuideDelegate::window_did_move(panels::PanelId) {
  if (!positioning_guide_) user_moved_guide_ = true;
}

void VelloranGuideDelegate::dismiss_guide() {
  // Closing releases this delegate; run a copy.
  auto close = close_;
  if (close) close();
}

GuideViews make_guide_views(const GuideViewsSpec& spec, VelloranGuideDelegate& delegate) {
  const double w = spec.size.width, h = spec.size.height;
  const bool unsupported = spec.drag_unsupported;
  GuideViews v;

  v.content = std::make_shared<VelloranGuideContentView>(Rect{0, 0, w, h});
  v.content->layer = panels::LayerStyle{
      .background = panels::SemanticColor::ControlBackground,
      .corner_radius = spec.corner_radius,
      .border_width = 1,
      .border_color = Color::white(0, 0.1),
  };

  v.label = std::make_shared<VelloranGuideLabel>(Rect{18, unsupported ? (h - 18) / 2 : 76, w - 66, 18}, spec.text);
  v.label->font = panels::system_font(LABEL_FONT_SIZE, FontWeight::Medium);
  v.label->text_color = panels::SemanticColor::Label;
  v.label->truncates_tail = true;
  v.content->add_subview(v.label);

  v.close_button = std::make_shared<VelloranCloseButton>(Rect{w - 36, unsupported ? (h - 24) / 2 : 73, 24, 24});
  auto& b = *v.close_button;
  b.bordered = false;
  b.button_type = 7;
  std::optional<panels::Image> symbol;
  if (spec.symbol) symbol = spec.symbol("xmark", "Dismiss", 11, FontWeight::Semibold);
  if (symbol) {
    b.image = std::move(symbol);
    b.image_position = panels::Button::ImagePosition::ImageOnly;
    b.content_tint = panels::SemanticColor::SecondaryLabel;
  } else {
    b.title = "\u00D7";
    b.font = panels::system_font(14, FontWeight::Medium);
  }
  b.tip = "Dismiss";
  b.action = [&delegate] { delegate.dismiss_guide(); };
  v.content->add_subview(v.close_button);

  if (!unsupported) {
    v.drag_view = std::make_shared<VelloranDragView>(Rect{TILE_X, TILE_Y, w - 2 * TILE_X, TILE_HEIGHT}, spec.bundle_url,
                                                     spec.app_icon, spec.app_name);
    v.content->add_subview(v.drag_view);
  }
  return v;
}

}  // namespace velloran::permission_guide
