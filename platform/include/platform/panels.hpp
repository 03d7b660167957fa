#pragma once
// Floating panels and the views inside them (the permission guide's panel and its flight
// window). The in-process host keeps every panel's state, records each call and what the
// views draw, and takes simulated mouse input, so what a person would see and do can be
// read back and rasterized.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::panels {

// Screen and view coordinates, origin at the bottom left, y upward.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// --- colours, fonts and appearance

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  static Color white(double level, double alpha) { return {level, level, level, alpha}; }
  bool operator==(const Color&) const = default;
};
inline constexpr Color CLEAR{0, 0, 0, 0};

enum class Appearance { Aqua, DarkAqua };
// Colours that follow the appearance, resolved when drawn.
enum class SemanticColor { ControlBackground, Label, SecondaryLabel };
Color resolve(SemanticColor color, Appearance appearance);

enum class FontWeight { Regular, Medium, Semibold };
struct Font {
  double size = 13;
  FontWeight weight = FontWeight::Regular;
  bool operator==(const Font&) const = default;
};
inline Font system_font(double size, FontWeight weight) { return {size, weight}; }
// The width of one line of text in the font.
double text_width(std::string_view text, Font font);
// The height of a line of text in the font.
double line_height(Font font);
// The text cut at its tail with "…" so that it fits `width`.
std::string truncate_tail(std::string_view text, Font font, double width);

// --- drawing

struct Image;

struct FillRoundedRect {
  Rect rect;
  double radius = 0;
  Color color;
  bool operator==(const FillRoundedRect&) const = default;
};
// Stroked on the rectangle's outline, half the line inside and half outside.
struct StrokeRoundedRect {
  Rect rect;
  double radius = 0;
  double line_width = 1;
  Color color;
  bool operator==(const StrokeRoundedRect&) const = default;
};
// A straight line with round ends.
struct StrokeLine {
  Point from;
  Point to;
  double line_width = 1;
  Color color;
  bool operator==(const StrokeLine&) const = default;
};
struct DrawText {
  std::string text;
  Point at;  // the line's bottom-left corner
  Font font;
  Color color;
  bool operator==(const DrawText&) const = default;
};
struct DrawImage {
  std::shared_ptr<const Image> image;
  Rect rect;
  double alpha = 1;
  std::optional<Color> tint;  // a template image drawn in one colour
  bool operator==(const DrawImage& o) const;
};
using DrawOp = std::variant<FillRoundedRect, StrokeRoundedRect, StrokeLine, DrawText, DrawImage>;

// What a view draws on; ops are in the coordinates of the view being drawn.
class Canvas {
 public:
  void fill_rounded_rect(Rect rect, double radius, Color color) {
    ops.push_back(FillRoundedRect{shift(rect), radius, color});
  }
  void stroke_rounded_rect(Rect rect, double radius, double line_width, Color color) {
    ops.push_back(StrokeRoundedRect{shift(rect), radius, line_width, color});
  }
  void stroke_line(Point from, Point to, double line_width, Color color) {
    ops.push_back(StrokeLine{shift(from), shift(to), line_width, color});
  }
  void draw_text(std::string text, Point at, Font font, Color color) {
    ops.push_back(DrawText{std::move(text), shift(at), font, color});
  }
  void draw_image(std::shared_ptr<const Image> image, Rect rect, double alpha = 1,
                  std::optional<Color> tint = std::nullopt) {
    ops.push_back(DrawImage{std::move(image), shift(rect), alpha, tint});
  }

  Point origin;  // where the view being drawn sits in the drawing
  std::vector<DrawOp> ops;

 private:
  Rect shift(Rect r) const { return {r.x + origin.x, r.y + origin.y, r.width, r.height}; }
  Point shift(Point p) const { return {p.x + origin.x, p.y + origin.y}; }
};

struct Image {
  Size size;
  std::string name;  // a symbol's or icon's name, empty for a drawn image
  bool is_template = false;
  std::optional<std::string> accessibility_description;
  std::vector<DrawOp> ops;

  // An image drawn by a handler, with y upward from its bottom edge.
  static Image drawn(Size size, const std::function<void(Canvas&)>& handler);
  bool operator==(const Image&) const = default;
};

// A system symbol at a point size and weight; none when the system has no such symbol.
using SymbolLookup =
    std::function<std::optional<Image>(std::string_view name, std::string_view description, double size,
                                       FontWeight weight)>;
// The symbols this host knows ("xmark").
std::optional<Image> system_symbol(std::string_view name, std::string_view description, double size,
                                   FontWeight weight);
// The icon the file browser shows for a file; a generic application icon when it has none.
Image icon_for_file(std::string_view path);

// An RGBA8 raster, rows top to bottom.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel holding the point (y upward from the bottom edge) at the raster's scale.
  const std::uint8_t* at(double x, double y, double scale) const;
};
// Draws the image's steps over transparent at `scale` pixels per point.
Pixels rasterize(const Image& image, double scale);

// --- layers

// A Core Image filter on a layer, addressed through its name.
struct Filter {
  std::string type;
  std::string name;
  double input_radius = 0;
  bool operator==(const Filter&) const = default;
};

struct Layer {
  Rect frame;  // in the view's coordinates
  std::shared_ptr<const Image> contents;
  double contents_scale = 1;
  double shadow_opacity = 0;
  double shadow_radius = 3;
  Point shadow_offset{0, -3};
  std::vector<Filter> filters;
  double scale = 1;  // the transform: a scale about the layer's centre
  double opacity = 1;

  // Sets an animatable value by key path: "opacity", "transform.scale" or
  // "filters.<name>.inputRadius". An unknown path is a programming error.
  void set_value(std::string_view key_path, double value);
};

// The look of a layer-backed view's own layer.
struct LayerStyle {
  std::optional<SemanticColor> background{};
  double corner_radius = 0;
  double border_width = 0;
  Color border_color{};
  bool uses_core_image_filters = false;
};

// --- views and events

struct MouseEvent {
  Point location;  // window coordinates
  double timestamp = 0;
  bool operator==(const MouseEvent&) const = default;
};

enum class Cursor { Arrow, OpenHand, PointingHand };
struct CursorRect {
  Rect rect;  // view coordinates
  Cursor cursor;
  bool operator==(const CursorRect&) const = default;
};

// Drag operations, as a mask.
inline constexpr std::uint64_t DRAG_COPY = 1;
enum class DraggingContext { OutsideApplication, WithinApplication };

class DraggingSource {
 public:
  virtual ~DraggingSource() = default;
  virtual std::uint64_t source_operation_mask(DraggingContext context) const = 0;
};

struct DraggingItem {
  std::string pasteboard_url;  // the item's pasteboard writer: a file URL
  Rect frame;                  // in the source view's coordinates
  std::shared_ptr<const Image> image;
};

struct DraggingSession {
  std::vector<DraggingItem> items;
  MouseEvent event;
  const DraggingSource* source = nullptr;
  bool animates_to_starting_position_on_cancel_or_fail = true;
  int dragging_formation = 0;  // 1: none
};

class PanelHost;
using PanelId = std::uint64_t;

// A view in a panel's view tree.
class View {
 public:
  explicit View(Rect frame) : frame_(frame) {}
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  void set_frame(Rect frame) { frame_ = frame; }
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  bool hidden() const { return hidden_; }
  void set_hidden(bool hidden) { hidden_ = hidden; }

  void add_subview(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  // The panel the view sits in, once its tree is a panel's content view.
  PanelHost* host() const;
  std::optional<PanelId> window() const;
  Appearance effective_appearance() const;
  // The point in window coordinates, and the view's origin on screen.
  Point convert_to_window(Point p) const;
  Rect convert_rect_to_screen(Rect r) const;

  std::optional<LayerStyle> layer;  // set: the view is layer-backed
  std::vector<std::shared_ptr<Layer>> sublayers;

  virtual void draw(Canvas& canvas) const { (void)canvas; }
  virtual bool accepts_first_mouse(const MouseEvent& event) const {
    (void)event;
    return false;
  }
  virtual bool mouse_down_can_move_window() const { return false; }
  virtual void mouse_down(const MouseEvent& event) { (void)event; }
  virtual void mouse_dragged(const MouseEvent& event) { (void)event; }
  virtual void mouse_up(const MouseEvent& event) { (void)event; }
  virtual std::vector<CursorRect> cursor_rects() const { return {}; }
  virtual std::optional<std::string> tool_tip() const { return std::nullopt; }

  // What the view and its subviews draw, as an image of its bounds.
  Image snapshot() const;
  // Draws the view tree at the canvas's origin.
  void display(Canvas& canvas) const;
  // The deepest visible view holding the point (in the superview's coordinates).
  View* hit_test(Point p);

  // Starts dragging from this view; the session the host keeps, none outside a panel.
  DraggingSession* begin_dragging_session(std::vector<DraggingItem> items, const MouseEvent& event,
                                          const DraggingSource& source);

 private:
  friend class RecordingPanelHost;
  void attach(PanelHost* host, PanelId panel);

  Rect frame_;
  bool hidden_ = false;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  PanelHost* host_ = nullptr;
  PanelId panel_ = 0;
};

// A one-line, non-editable text field.
class Label : public View {
 public:
  Label(Rect frame, std::string text) : View(frame), text(std::move(text)) {}
  std::string text;
  Font font;
  SemanticColor text_color = SemanticColor::Label;
  bool truncates_tail = false;

  void draw(Canvas& canvas) const override;
};

// A push button showing an image or a title; a click inside sends its action.
class Button : public View {
 public:
  explicit Button(Rect frame) : View(frame) {}
  enum class ImagePosition { NoImage, ImageOnly };
  bool bordered = true;
  int button_type = 0;  // 7: momentary push-in
  std::optional<Image> image;
  ImagePosition image_position = ImagePosition::NoImage;
  std::optional<SemanticColor> content_tint;
  std::string title;
  Font font;
  std::optional<std::string> tip;
  std::function<void()> action;
  bool highlighted() const { return highlighted_; }

  void draw(Canvas& canvas) const override;
  void mouse_down(const MouseEvent& event) override;
  void mouse_dragged(const MouseEvent& event) override;
  void mouse_up(const MouseEvent& event) override;
  std::optional<std::string> tool_tip() const override { return tip; }

 private:
  bool inside(const MouseEvent& event) const;
  bool highlighted_ = false;
};

// --- panels

class PanelDelegate {
 public:
  virtual ~PanelDelegate() = default;
  // After every change of the panel's origin, the program's own or the user's.
  virtual void window_did_move(PanelId panel) = 0;
};

struct PanelStyle {
  std::uint64_t style_mask = 0;  // 0x80 non-activating, 0x8000 full-size content view
  bool buffered = true;
  bool floating_panel = false;
  int level = 0;
  std::uint64_t collection_behavior = 0;  // 0x1 can join all spaces, 0x100 full-screen auxiliary
  bool opaque = true;
  bool clear_background = false;
  bool has_shadow = true;
  bool hides_on_deactivate = true;
  bool released_when_closed = true;
  bool movable_by_window_background = false;
  bool ignores_mouse_events = false;
  bool operator==(const PanelStyle&) const = default;
};

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  virtual PanelId create(Rect frame, const PanelStyle& style) = 0;
  virtual void set_content_view(PanelId panel, std::shared_ptr<View> view) = 0;
  virtual void set_delegate(PanelId panel, PanelDelegate* delegate) = 0;
  virtual void set_frame(PanelId panel, Rect frame) = 0;
  virtual Rect frame(PanelId panel) const = 0;
  virtual void set_alpha(PanelId panel, double alpha) = 0;
  virtual void order_front(PanelId panel) = 0;
  virtual void order_out(PanelId panel) = 0;
  virtual void close(PanelId panel) = 0;
  // The application's effective appearance, which views inherit.
  virtual Appearance appearance() const = 0;
  // Moves the panel with the pointer until the button goes up.
  virtual void perform_window_drag(PanelId panel, const MouseEvent& event) = 0;
  virtual DraggingSession* begin_dragging_session(PanelId panel, DraggingSession session) = 0;
};

struct Call {
  enum Kind { Create, SetFrame, SetAlpha, OrderFront, OrderOut, Close } kind;
  PanelId panel = 0;
  Rect frame{};
  double alpha = 0;
  int level = 0;
  bool operator==(const Call&) const = default;
};

struct PanelState {
  Rect frame{};
  int level = 0;
  double alpha = 1;
  bool visible = false;
  bool closed = false;
  PanelStyle style{};
  std::shared_ptr<View> content_view;
  PanelDelegate* delegate = nullptr;
};

class RecordingPanelHost final : public PanelHost {
 public:
  PanelId create(Rect frame, const PanelStyle& style) override;
  void set_content_view(PanelId panel, std::shared_ptr<View> view) override;
  void set_delegate(PanelId panel, PanelDelegate* delegate) override;
  void set_frame(PanelId panel, Rect frame) override;
  Rect frame(PanelId panel) const override;
  void set_alpha(PanelId panel, double alpha) override;
  void order_front(PanelId panel) override;
  void order_out(PanelId panel) override;
  void close(PanelId panel) override;
  Appearance appearance() const override { return appearance_; }
  void perform_window_drag(PanelId panel, const MouseEvent& event) override;
  DraggingSession* begin_dragging_session(PanelId panel, DraggingSession session) override;

  const std::vector<Call>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  std::optional<PanelState> panel(PanelId id) const;
  // Panels created and not closed.
  std::vector<PanelId> open_panels() const;

  // --- what a test does, as the person at the screen
  void set_appearance(Appearance appearance) { appearance_ = appearance; }
  // Whether this application is active; an inactive one passes first clicks only to views
  // that accept them.
  void set_application_active(bool active) { active_ = active; }
  // Pointer input in window coordinates of a visible panel.
  void mouse_down(PanelId panel, Point at);
  void mouse_dragged(PanelId panel, Point at);
  void mouse_up(PanelId panel, Point at);
  // The cursor shown with the pointer over the point, and the tool tip there.
  Cursor cursor_at(PanelId panel, Point at) const;
  std::optional<std::string> tool_tip_at(PanelId panel, Point at) const;
  // Everything the panel shows, in window coordinates: its content layer, views and sublayers.
  Image render(PanelId panel) const;
  const std::vector<DraggingSession>& dragging_sessions() const { return sessions_; }

 private:
  PanelState* live(PanelId id);
  const PanelState* live(PanelId id) const;
  void moved(PanelId id);

  PanelId next_ = 1;
  std::map<PanelId, PanelState> panels_;
  std::vector<Call> calls_;
  std::vector<DraggingSession> sessions_;
  Appearance appearance_ = Appearance::Aqua;
  bool active_ = false;
  double clock_ = 0;  // event timestamps

  // The pointer's press: the view it went to, and a window drag under way.
  struct Press {
    PanelId panel = 0;
    View* view = nullptr;
    std::optional<Point> window_drag_from;  // the press location while the window follows
  };
  std::optional<Press> press_;
};

}  // namespace platform::panels
