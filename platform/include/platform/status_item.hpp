#pragma once
// The menu bar: status items with a button (title, image, alpha) and a menu of items
// (titles, key equivalents, tags, check marks, icons, tool tips, actions sent to a target).
// Everything drawn is recorded, so it can be inspected and rasterized.
#include <platform/app_delegate.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::menu_bar {

// A rectangle in points; images are not flipped, so y grows upward from the bottom edge.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// One recorded drawing step, always in black.
struct FillRoundedRect {
  Rect rect;
  double radius = 0;
  bool operator==(const FillRoundedRect&) const = default;
};
struct StrokeRoundedRect {
  Rect rect;
  double radius = 0;
  double line_width = 1;
  bool operator==(const StrokeRoundedRect&) const = default;
};
struct DrawText {
  std::string text;
  double x = 0;  // the text's bottom-left corner
  double y = 0;
  bool operator==(const DrawText&) const = default;
};
using DrawOp = std::variant<FillRoundedRect, StrokeRoundedRect, DrawText>;

// What a drawing handler draws on.
class Canvas {
 public:
  void fill_rounded_rect(Rect rect, double radius) { ops.push_back(FillRoundedRect{rect, radius}); }
  void stroke_rounded_rect(Rect rect, double radius, double line_width) {
    ops.push_back(StrokeRoundedRect{rect, radius, line_width});
  }
  // Draws with the default text attributes.
  void draw_text(std::string text, double x, double y) { ops.push_back(DrawText{std::move(text), x, y}); }

  std::vector<DrawOp> ops;
};

struct Image {
  double width = 0;
  double height = 0;
  bool flipped = false;
  bool is_template = false;  // tinted by the menu bar
  std::optional<std::string> accessibility_description = {};
  std::vector<DrawOp> ops = {};

  // An image drawn by a handler.
  static Image drawn(double width, double height, bool flipped, const std::function<void(Canvas&)>& handler);
  bool operator==(const Image&) const = default;
};

// The width of a text drawn with the default text attributes.
double text_width(std::string_view text);
// The height of the default text's capitals.
inline constexpr double TEXT_CAP_HEIGHT = 10.5;

// An RGBA8 raster of an image, rows top to bottom.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
// Draws the image's steps in black on transparent at `scale` pixels per point.
Pixels rasterize(const Image& image, double scale);

// The standard menu font at a size (0 is the default size).
struct Font {
  double size = 14;
  double cap_height = 10;
  bool operator==(const Font&) const = default;
};
Font menu_font(double size);

// A part of an attributed title: text, or an image attached inline.
struct TextRun {
  std::string text;
  bool operator==(const TextRun&) const = default;
};
struct Attachment {
  Image image;
  Rect bounds;
  bool operator==(const Attachment&) const = default;
};
struct AttributedTitle {
  Font font;
  std::vector<std::variant<TextRun, Attachment>> parts;
  bool operator==(const AttributedTitle&) const = default;
};

// Modifier mask bits of key equivalents.
inline constexpr std::uint64_t OPTION = 1ull << 19;
inline constexpr std::uint64_t COMMAND = 1ull << 20;

class Menu;

// A menu item is an object of the runtime, so actions receive it as their sender.
class MenuItem final : public appkit::Object {
 public:
  enum class Kind { Action, Separator, SectionHeader };

  // A new item with a title, an action (none for no action) and a key equivalent ("" for none).
  static std::shared_ptr<MenuItem> make(std::string title, std::optional<appkit::Selector> action,
                                        std::string key_equivalent);
  static std::shared_ptr<MenuItem> separator();
  static std::shared_ptr<MenuItem> section_header(std::string title);

  Kind kind() const { return kind_; }
  std::string title;
  std::optional<AttributedTitle> attributed_title;
  std::string key_equivalent;
  std::uint64_t key_modifier_mask = COMMAND;
  std::optional<appkit::Selector> action;
  appkit::Object* target = nullptr;
  std::int64_t tag = 0;
  bool checked = false;
  bool checkable = false;  // a check item, its mark on or off (Linux menus tell it from a plain one)
  bool enabled = true;
  bool hidden = false;
  bool alternate = false;  // shown instead of the item before it while a modifier is held
  std::optional<std::string> tool_tip;
  std::optional<std::string> identifier;
  std::shared_ptr<Menu> submenu;

  // A click: sends the action to the target with the item; false when nothing answers.
  bool perform();

 private:
  explicit MenuItem(Kind kind);
  Kind kind_;
};

class Menu {
 public:
  explicit Menu(std::string title) : title_(std::move(title)) {}
  const std::string& title() const { return title_; }
  void set_title(std::string title) { title_ = std::move(title); }
  bool right_to_left = false;
  double minimum_width = 0;
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  void add(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
  void insert(std::shared_ptr<MenuItem> item, std::size_t index);
  void remove(const std::shared_ptr<MenuItem>& item);
  std::optional<std::size_t> index_of(const std::shared_ptr<MenuItem>& item) const;
  void clear() { items_.clear(); }

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

// The status item's button; counts how often each look was set.
class Button {
 public:
  const std::string& title() const { return title_; }
  const std::optional<Image>& image() const { return image_; }
  double alpha() const { return alpha_; }
  void set_title(std::string title);
  void set_image(std::optional<Image> image);
  void set_alpha(double alpha);

  int title_sets = 0;
  int image_sets = 0;
  int alpha_sets = 0;
  // Heard after each set, so a desktop's own presentation of the button can follow it.
  std::function<void()> changed;

 private:
  std::string title_;
  std::optional<Image> image_;
  double alpha_ = 1.0;
};

class StatusItem {
 public:
  explicit StatusItem(bool has_button) {
    if (has_button) {
      button_ = std::make_unique<Button>();
      button_->changed = [this] {
        if (on_change) on_change();
      };
    }
  }
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  Button* button() { return button_.get(); }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void set_menu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  bool visible() const { return visible_; }
  void set_visible(bool visible);
  int visibility_sets = 0;
  // Heard after the button or the visibility was set.
  std::function<void()> on_change;

 private:
  std::unique_ptr<Button> button_;
  std::shared_ptr<Menu> menu_;
  bool visible_ = true;
};

// The system status bar. Main thread only.
class StatusBar {
 public:
  static StatusBar& system();
  std::shared_ptr<StatusItem> status_item_with_variable_length();
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  // New status items come without a button, as when the menu bar is unavailable.
  bool withhold_buttons = false;

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

// The application's own menus: the main menu bar and the menus AppKit fills itself.
struct ApplicationMenus {
  std::shared_ptr<Menu> main;
  std::shared_ptr<Menu> services;
  std::shared_ptr<Menu> windows;
  std::string process_name = "app";
};
// This process's menus. Main thread only.
ApplicationMenus& application_menus();

// A running application as the menu shows it.
struct RunningApp {
  std::optional<std::string> localized_name;
  std::optional<Image> icon;
};

// Running applications by process id.
class RunningApps {
 public:
  static RunningApps& shared();
  // None when no application runs under the pid.
  std::optional<RunningApp> with_pid(std::int32_t pid) const;
  void set(std::int32_t pid, RunningApp app) { apps_[pid] = std::move(app); }
  void clear() { apps_.clear(); }

 private:
  std::map<std::int32_t, RunningApp> apps_;
};

}  // namespace platform::menu_bar
