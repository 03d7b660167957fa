#include <platform/status_item.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::menu_bar {

namespace {

// The default text: a 5 x 7 pixel face, each pixel 1.5 points, glyphs 6 pixels apart.
constexpr double TEXT_UNIT = 1.5;
constexpr int GLYPH_ADVANCE = 6;

struct Glyph {
  char c;
  std::array<const char*, 7> rows;
};

constexpr Glyph GLYPHS[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
};

// Unknown characters show as a hollow box.
constexpr Glyph MISSING = {'?', {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};

const Glyph& glyph_for(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto& g : GLYPHS) {
    if (g.c == c) return g;
  }
  return MISSING;
}

bool inside_rounded(double px, double py, Rect r, double radius) {
  if (r.width <= 0 || r.height <= 0) return false;
  if (px < r.x || px > r.x + r.width || py < r.y || py > r.y + r.height) return false;
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  double cx = std::clamp(px, r.x + radius, r.x + r.width - radius);
  double cy = std::clamp(py, r.y + radius, r.y + r.height - radius);
  double dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= radius * radius;
}

Rect inset(Rect r, double by) { return Rect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

bool covers(const DrawOp& op, double px, double py) {
  if (const auto* f = std::get_if<FillRoundedRect>(&op)) return inside_rounded(px, py, f->rect, f->radius);
  if (const auto* s = std::get_if<StrokeRoundedRect>(&op)) {
    double half = s->line_width / 2;
    return inside_rounded(px, py, inset(s->rect, -half), s->radius + half) &&
           !inside_rounded(px, py, inset(s->rect, half), std::max(0.0, s->radius - half));
  }
  const auto& t = std::get<DrawText>(op);
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    double gx = t.x + static_cast<double>(i * GLYPH_ADVANCE) * TEXT_UNIT;
    double col = (px - gx) / TEXT_UNIT;
    double row = (t.y + 7 * TEXT_UNIT - py) / TEXT_UNIT;
    if (col < 0 || col >= 5 || row < 0 || row >= 7) continue;
    if (glyph_for(t.text[i]).rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#') return true;
  }
  return false;
}

}  // namespace

Image Image::drawn(double width, double height, bool flipped, const std::function<void(Canvas&)>& handler) {
  Canvas canvas;
  handler(canvas);
  Image image;
  image.width = width;
  image.height = height;
  image.flipped = flipped;
  image.ops = std::move(canvas.ops);
  return image;
}

double text_width(std::string_view text) {
  if (text.empty()) return 0;
  return (static_cast<double>(text.size() * GLYPH_ADVANCE) - 1) * TEXT_UNIT;
}

Pixels rasterize(const Image& image, double scale) {
  Pixels out;
  out.width = static_cast<std::uint32_t>(std::ceil(image.width * scale));
  out.height = static_cast<std::uint32_t>(std::ceil(image.height * scale));
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  constexpr int SAMPLES = 4;  // per axis
  for (std::uint32_t row = 0; row < out.height; ++row) {
    for (std::uint32_t col = 0; col < out.width; ++col) {
      int hits = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          double px = (col + (sx + 0.5) / SAMPLES) / scale;
          double down = (row + (sy + 0.5) / SAMPLES) / scale;
          double py = image.flipped ? down : image.height - down;
          for (const auto& op : image.ops) {
            if (covers(op, px, py)) {
              ++hits;
              break;
            }
          }
        }
      }
      out.rgba[(std::size_t{row} * out.width + col) * 4 + 3] =
          static_cast<std::uint8_t>(hits * 255 / (SAMPLES * SAMPLES));
    }
  }
  return out;
}

Font menu_font(double size) {
  if (size <= 0) size = 14;
  return Font{.size = size, .cap_height = std::round(size * 0.7 * 100) / 100};
}

namespace {
appkit::Class* menu_item_class() {
  auto& runtime = appkit::Runtime::shared();
  if (appkit::Class* existing = runtime.lookup("NSMenuItem")) return existing;
  return runtime.define("NSMenuItem", runtime.root());
}
}  // namespace

MenuItem::MenuItem(Kind kind) : appkit::Object(menu_item_class()), kind_(kind) {}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::optional<appkit::Selector> action,
                                         std::string key_equivalent) {
  auto item = std::shared_ptr<MenuItem>(new MenuItem(Kind::Action));
  item->title = std::move(title);
  item->action = std::move(action);
  item->key_equivalent = std::move(key_equivalent);
  return item;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::shared_ptr<MenuItem>(new MenuItem(Kind::Separator));
  item->enabled = false;
  return item;
}

std::shared_ptr<MenuItem> MenuItem::section_header(std::string title) {
  auto item = std::shared_ptr<MenuItem>(new MenuItem(Kind::SectionHeader));
  item->title = std::move(title);
  item->enabled = false;
  return item;
}

bool MenuItem::perform() {
  if (kind_ != Kind::Action || !enabled || hidden || !action || !target) return false;
  appkit::Argument sender = static_cast<appkit::Object*>(this);
  return target->send(*action, std::span<const appkit::Argument>(&sender, 1)).has_value();
}

void Menu::insert(std::shared_ptr<MenuItem> item, std::size_t index) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

void Menu::remove(const std::shared_ptr<MenuItem>& item) { std::erase(items_, item); }

std::optional<std::size_t> Menu::index_of(const std::shared_ptr<MenuItem>& item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - items_.begin());
}

void Button::set_title(std::string title) {
  title_ = std::move(title);
  ++title_sets;
  if (changed) changed();
}

void Button::set_image(std::optional<Image> image) {
  image_ = std::move(image);
  ++image_sets;
  if (changed) changed();
}

void Button::set_alpha(double alpha) {
  alpha_ = alpha;
  ++alpha_sets;
  if (changed) changed();
}

void StatusItem::set_visible(bool visible) {
  visible_ = visible;
  ++visibility_sets;
  if (on_change) on_change();
}

StatusBar& StatusBar::system() {
  static StatusBar bar;
  return bar;
}

ApplicationMenus& application_menus() {
  static ApplicationMenus menus;
  return menus;
}

std::shared_ptr<StatusItem> StatusBar::status_item_with_variable_length() {
  auto item = std::make_shared<StatusItem>(!withhold_buttons);
  items_.push_back(item);
  return item;
}

RunningApps& RunningApps::shared() {
  static RunningApps apps;
  return apps;
}

std::optional<RunningApp> RunningApps::with_pid(std::int32_t pid) const {
  auto it = apps_.find(pid);
  if (it == apps_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::menu_bar
