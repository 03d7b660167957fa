#include <platform/panels.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cmath>

namespace platform::panels {

// --- views

void View::add_subview(std::shared_ptr<View> view) {
  if (!view || view->superview_ != nullptr) base::panic("view added twice or null");
  view->superview_ = this;
  if (host_ != nullptr) view->attach(host_, panel_);
  subviews_.push_back(std::move(view));
}

void View::attach(PanelHost* host, PanelId panel) {
  host_ = host;
  panel_ = panel;
  for (auto& sub : subviews_) sub->attach(host, panel);
}

PanelHost* View::host() const { return host_; }

std::optional<PanelId> View::window() const {
  if (host_ == nullptr) return std::nullopt;
  return panel_;
}

Appearance View::effective_appearance() const { return host_ ? host_->appearance() : Appearance::Aqua; }

Point View::convert_to_window(Point p) const {
  for (const View* v = this; v != nullptr; v = v->superview_) p = {p.x + v->frame_.x, p.y + v->frame_.y};
  return p;
}

Rect View::convert_rect_to_screen(Rect r) const {
  const Point w = convert_to_window({r.x, r.y});
  Rect out{w.x, w.y, r.width, r.height};
  if (host_ != nullptr) {
    const Rect f = host_->frame(panel_);
    out.x += f.x, out.y += f.y;
  }
  return out;
}

void View::display(Canvas& canvas) const {
  if (hidden_) return;
  if (layer) {
    const Rect b = bounds();
    if (layer->background)
      canvas.fill_rounded_rect(b, layer->corner_radius, resolve(*layer->background, effective_appearance()));
    // A layer's border lies inside its bounds.
    if (layer->border_width > 0)
      canvas.stroke_rounded_rect(
          {layer->border_width / 2, layer->border_width / 2, b.width - layer->border_width,
           b.height - layer->border_width},
          std::max(0.0, layer->corner_radius - layer->border_width / 2), layer->border_width, layer->border_color);
  }
  draw(canvas);
  for (const auto& l : sublayers) {
    if (!l->contents) continue;
    // The scale acts about the layer's centre; blur and shadow are not drawn here.
    const double w = l->frame.width * l->scale, h = l->frame.height * l->scale;
    canvas.draw_image(l->contents,
                      {l->frame.x + (l->frame.width - w) / 2, l->frame.y + (l->frame.height - h) / 2, w, h},
                      std::clamp(l->opacity, 0.0, 1.0));
  }
  for (const auto& sub : subviews_) {
    const Point keep = canvas.origin;
    canvas.origin = {keep.x + sub->frame_.x, keep.y + sub->frame_.y};
    sub->display(canvas);
    canvas.origin = keep;
  }
}

Image View::snapshot() const {
  return Image::drawn({frame_.width, frame_.height}, [this](Canvas& c) { display(c); });
}

View* View::hit_test(Point p) {
  if (hidden_ || !frame_.contains(p.x, p.y)) return nullptr;
  const Point local{p.x - frame_.x, p.y - frame_.y};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hit_test(local)) return hit;
  return this;
}

DraggingSession* View::begin_dragging_session(std::vector<DraggingItem> items, const MouseEvent& event,
                                              const DraggingSource& source) {
  if (host_ == nullptr) return nullptr;
  DraggingSession session;
  session.items = std::move(items);
  session.event = event;
  session.source = &source;
  return host_->begin_dragging_session(panel_, std::move(session));
}

void Label::draw(Canvas& canvas) const {
  const Rect b = bounds();
  const std::string shown = truncates_tail ? truncate_tail(text, font, b.width) : text;
  canvas.draw_text(shown, {0, (b.height - line_height(font)) / 2}, font, resolve(text_color, effective_appearance()));
}

void Button::draw(Canvas& canvas) const {
  const Rect b = bounds();
  const Appearance appearance = effective_appearance();
  if (bordered) canvas.fill_rounded_rect(b, 5, resolve(SemanticColor::ControlBackground, appearance));
  if (image && image_position == ImagePosition::ImageOnly) {
    const Size s = image->size;
    std::optional<Color> tint;
    if (image->is_template) tint = resolve(content_tint.value_or(SemanticColor::Label), appearance);
    // A pushed-in button dims its image.
    canvas.draw_image(std::make_shared<Image>(*image), {(b.width - s.width) / 2, (b.height - s.height) / 2, s.width, s.height},
                      highlighted_ ? 0.5 : 1, tint);
    return;
  }
  const double w = text_width(title, font);
  canvas.draw_text(title, {(b.width - w) / 2, (b.height - line_height(font)) / 2}, font,
                   resolve(content_tint.value_or(SemanticColor::Label), appearance));
}

bool Button::inside(const MouseEvent& event) const {
  const Point o = convert_to_window({0, 0});
  return bounds().contains(event.location.x - o.x, event.location.y - o.y);
}

void Button::mouse_down(const MouseEvent& event) { highlighted_ = inside(event); }
void Button::mouse_dragged(const MouseEvent& event) { highlighted_ = inside(event); }

void Button::mouse_up(const MouseEvent& event) {
  const bool clicked = highlighted_ && inside(event);
  highlighted_ = false;
  if (!clicked || !action) return;
  // The action may release this button.
  auto act = action;
  act();
}

// --- the host

PanelState* RecordingPanelHost::live(PanelId id) {
  auto it = panels_.find(id);
  // Touching a closed or unknown panel is the caller's bug, as it would be with AppKit.
  if (it == panels_.end() || it->second.closed) base::panic("panel used after close or never created");
  return &it->second;
}

const PanelState* RecordingPanelHost::live(PanelId id) const {
  return const_cast<RecordingPanelHost*>(this)->live(id);
}

void RecordingPanelHost::moved(PanelId id) {
  if (PanelDelegate* d = live(id)->delegate) d->window_did_move(id);
}

PanelId RecordingPanelHost::create(Rect frame, const PanelStyle& style) {
  const PanelId id = next_++;
  PanelState state;
  state.frame = frame;
  state.level = style.level;
  state.style = style;
  panels_[id] = std::move(state);
  calls_.push_back({Call::Create, id, frame, 1, style.level});
  return id;
}

void RecordingPanelHost::set_content_view(PanelId panel, std::shared_ptr<View> view) {
  PanelState* p = live(panel);
  if (p->content_view) p->content_view->attach(nullptr, 0);
  if (view) {
    view->set_frame({0, 0, p->frame.width, p->frame.height});
    view->attach(this, panel);
  }
  p->content_view = std::move(view);
}

void RecordingPanelHost::set_delegate(PanelId panel, PanelDelegate* delegate) { live(panel)->delegate = delegate; }

void RecordingPanelHost::set_frame(PanelId panel, Rect frame) {
  PanelState* p = live(panel);
  const bool origin_changed = p->frame.x != frame.x || p->frame.y != frame.y;
  p->frame = frame;
  if (p->content_view) p->content_view->set_frame({0, 0, frame.width, frame.height});
  calls_.push_back({Call::SetFrame, panel, frame});
  if (origin_changed) moved(panel);
}

Rect RecordingPanelHost::frame(PanelId panel) const { return live(panel)->frame; }

void RecordingPanelHost::set_alpha(PanelId panel, double alpha) {
  live(panel)->alpha = alpha;
  calls_.push_back({Call::SetAlpha, panel, {}, alpha});
}

void RecordingPanelHost::order_front(PanelId panel) {
  live(panel)->visible = true;
  calls_.push_back({Call::OrderFront, panel});
}

void RecordingPanelHost::order_out(PanelId panel) {
  live(panel)->visible = false;
  calls_.push_back({Call::OrderOut, panel});
}

void RecordingPanelHost::close(PanelId panel) {
  PanelState* p = live(panel);
  p->visible = false;
  p->closed = true;
  if (press_ && press_->panel == panel) press_.reset();
  calls_.push_back({Call::Close, panel});
}

std::optional<PanelState> RecordingPanelHost::panel(PanelId id) const {
  auto it = panels_.find(id);
  if (it == panels_.end()) return std::nullopt;
  return it->second;
}

std::vector<PanelId> RecordingPanelHost::open_panels() const {
  std::vector<PanelId> out;
  for (const auto& [id, p] : panels_)
    if (!p.closed) out.push_back(id);
  return out;
}

void RecordingPanelHost::perform_window_drag(PanelId panel, const MouseEvent& event) {
  if (press_ && press_->panel == panel) press_->window_drag_from = event.location;
}

DraggingSession* RecordingPanelHost::begin_dragging_session(PanelId panel, DraggingSession session) {
  live(panel);
  sessions_.push_back(std::move(session));
  // The pointer now belongs to the drag.
  press_.reset();
  return &sessions_.back();
}

void RecordingPanelHost::mouse_down(PanelId panel, Point at) {
  PanelState* p = live(panel);
  press_.reset();
  if (!p->visible || p->style.ignores_mouse_events || !p->content_view) return;
  const std::shared_ptr<View> root = p->content_view;  // kept alive through the handlers
  View* view = root->hit_test(at);
  if (view == nullptr) return;
  const MouseEvent event{at, clock_ += 0.01};
  // An inactive application's first click only activates it, unless the view takes it.
  if (!active_ && !view->accepts_first_mouse(event)) return;
  press_ = Press{panel, view, std::nullopt};
  view->mouse_down(event);
  if (press_ && press_->panel == panel && !press_->window_drag_from && p->style.movable_by_window_background &&
      view->mouse_down_can_move_window())
    press_->window_drag_from = at;
}

void RecordingPanelHost::mouse_dragged(PanelId panel, Point at) {
  if (!press_ || press_->panel != panel) return;
  PanelState* p = live(panel);
  const std::shared_ptr<View> root = p->content_view;
  const MouseEvent event{at, clock_ += 0.01};
  if (press_->window_drag_from) {
    // The window follows the pointer, so the press point stays under it.
    const Point from = *press_->window_drag_from;
    Rect f = p->frame;
    f.x += at.x - from.x;
    f.y += at.y - from.y;
    if (f == p->frame) return;
    p->frame = f;
    calls_.push_back({Call::SetFrame, panel, f});
    moved(panel);
    return;
  }
  press_->view->mouse_dragged(event);
}

void RecordingPanelHost::mouse_up(PanelId panel, Point at) {
  if (!press_ || press_->panel != panel) return;
  const Press press = *press_;
  press_.reset();
  const std::shared_ptr<View> root = live(panel)->content_view;
  if (!press.window_drag_from) press.view->mouse_up({at, clock_ += 0.01});
}

Cursor RecordingPanelHost::cursor_at(PanelId panel, Point at) const {
  const PanelState* p = live(panel);
  if (!p->visible || !p->content_view) return Cursor::Arrow;
  View* view = p->content_view->hit_test(at);
  if (view == nullptr) return Cursor::Arrow;
  const Point o = view->convert_to_window({0, 0});
  for (const CursorRect& r : view->cursor_rects())
    if (r.rect.contains(at.x - o.x, at.y - o.y)) return r.cursor;
  return Cursor::Arrow;
}

std::optional<std::string> RecordingPanelHost::tool_tip_at(PanelId panel, Point at) const {
  const PanelState* p = live(panel);
  if (!p->content_view) return std::nullopt;
  View* view = p->content_view->hit_test(at);
  return view ? view->tool_tip() : std::nullopt;
}

Image RecordingPanelHost::render(PanelId panel) const {
  const PanelState& p = panels_.at(panel);
  return Image::drawn({p.frame.width, p.frame.height}, [&](Canvas& c) {
    if (p.content_view) p.content_view->display(c);
  });
}

}  // namespace platform::panels
