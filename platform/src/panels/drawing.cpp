#include <platform/panels.hpp>

#include "face.hpp"

#include <base/panic.hpp>
#include <base/utf8.hpp>

#include <algorithm>
#include <cmath>

namespace platform::panels {

Color resolve(SemanticColor color, Appearance appearance) {
  const bool dark = appearance == Appearance::DarkAqua;
  switch (color) {
    case SemanticColor::ControlBackground:
      return dark ? Color{0.118, 0.118, 0.118, 1} : Color{1, 1, 1, 1};
    case SemanticColor::Label:
      return dark ? Color::white(1, 0.85) : Color::white(0, 0.85);
    case SemanticColor::SecondaryLabel:
      return dark ? Color::white(1, 0.55) : Color::white(0, 0.5);
  }
  return CLEAR;
}

namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = base::utf8::REPLACEMENT;
    const std::size_t n = base::utf8::decode(text, i, cp);
    out.push_back(n == 0 ? base::utf8::REPLACEMENT : cp);
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace

double text_width(std::string_view text, Font font) {
  return static_cast<double>(decode(text).size()) * face::ADVANCE * font.size;
}

double line_height(Font font) { return face::LINE_HEIGHT * font.size; }

std::string truncate_tail(std::string_view text, Font font, double width) {
  if (text_width(text, font) <= width) return std::string(text);
  std::u32string cps = decode(text);
  const double ellipsis = face::ADVANCE * font.size;
  while (!cps.empty() && static_cast<double>(cps.size()) * face::ADVANCE * font.size + ellipsis > width)
    cps.pop_back();
  std::string out;
  for (char32_t cp : cps) base::utf8::append(out, cp);
  return out + "\u2026";
}

bool DrawImage::operator==(const DrawImage& o) const {
  const bool same_image = image == o.image || (image && o.image && *image == *o.image);
  return same_image && rect == o.rect && alpha == o.alpha && tint == o.tint;
}

Image Image::drawn(Size size, const std::function<void(Canvas&)>& handler) {
  Canvas canvas;
  handler(canvas);
  Image image;
  image.size = size;
  image.ops = std::move(canvas.ops);
  return image;
}

std::optional<Image> system_symbol(std::string_view name, std::string_view description, double size,
                                   FontWeight weight) {
  if (name != "xmark") return std::nullopt;
  const double side = std::round(size * 0.82 * 2) / 2;
  const double line = size * (weight == FontWeight::Semibold ? 0.16 : weight == FontWeight::Medium ? 0.13 : 0.1);
  Image image = Image::drawn({side, side}, [&](Canvas& c) {
    const double in = line / 2;
    c.stroke_line({in, in}, {side - in, side - in}, line, Color::white(0, 1));
    c.stroke_line({in, side - in}, {side - in, in}, line, Color::white(0, 1));
  });
  image.name = "xmark";
  image.is_template = true;
  image.accessibility_description = std::string(description);
  return image;
}

Image icon_for_file(std::string_view path) {
  // No icon files here: every bundle shows the generic application icon.
  Image image = Image::drawn({32, 32}, [](Canvas& c) {
    c.fill_rounded_rect({2, 2, 28, 28}, 6, {0.27, 0.52, 0.95, 1});
    c.fill_rounded_rect({8, 8, 16, 16}, 3, Color::white(1, 0.9));
    c.fill_rounded_rect({8, 20, 16, 4}, 1.5, {0.15, 0.35, 0.75, 1});
  });
  image.name = "icon:" + std::string(path);
  return image;
}

void Layer::set_value(std::string_view key_path, double value) {
  if (key_path == "opacity") {
    opacity = value;
    return;
  }
  if (key_path == "transform.scale") {
    scale = value;
    return;
  }
  constexpr std::string_view FILTERS = "filters.", RADIUS = ".inputRadius";
  if (key_path.starts_with(FILTERS) && key_path.ends_with(RADIUS) &&
      key_path.size() > FILTERS.size() + RADIUS.size()) {
    const std::string_view name = key_path.substr(FILTERS.size(), key_path.size() - FILTERS.size() - RADIUS.size());
    for (Filter& f : filters)
      if (f.name == name) {
        f.input_radius = value;
        return;
      }
  }
  base::panic("layer has no value at that key path");
}

const std::uint8_t* Pixels::at(double x, double y, double scale) const {
  const auto col = static_cast<std::int64_t>(std::floor(x * scale));
  const auto row = static_cast<std::int64_t>(height) - 1 - static_cast<std::int64_t>(std::floor(y * scale));
  if (col < 0 || row < 0 || col >= width || row >= height) return nullptr;
  return &rgba[(static_cast<std::size_t>(row) * width + static_cast<std::size_t>(col)) * 4];
}

// --- rasterizing

namespace {

// Premultiplied colour.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

void over(Rgba& dst, Rgba src) {
  const double k = 1 - src.a;
  dst = {src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k};
}

Rgba premultiplied(Color c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

bool inside_rounded(double px, double py, Rect r, double radius) {
  if (r.width <= 0 || r.height <= 0) return false;
  if (px < r.x || px > r.x + r.width || py < r.y || py > r.y + r.height) return false;
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  const double cx = std::clamp(px, r.x + radius, r.x + r.width - radius);
  const double cy = std::clamp(py, r.y + radius, r.y + r.height - radius);
  const double dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= radius * radius;
}

Rect inset(Rect r, double by) { return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

bool on_line(double px, double py, const StrokeLine& l) {
  const double vx = l.to.x - l.from.x, vy = l.to.y - l.from.y;
  const double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((px - l.from.x) * vx + (py - l.from.y) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double dx = px - (l.from.x + t * vx), dy = py - (l.from.y + t * vy);
  return dx * dx + dy * dy <= l.line_width * l.line_width / 4;
}

// The ops with their text decoded once.
struct Prepared {
  const DrawOp* op;
  std::u32string text;
  std::vector<Prepared> image;  // a drawn image's own ops
};

std::vector<Prepared> prepare(const std::vector<DrawOp>& ops) {
  std::vector<Prepared> out;
  for (const DrawOp& op : ops) {
    Prepared p{&op, {}, {}};
    if (const auto* t = std::get_if<DrawText>(&op)) p.text = decode(t->text);
    if (const auto* i = std::get_if<DrawImage>(&op); i && i->image) p.image = prepare(i->image->ops);
    out.push_back(std::move(p));
  }
  return out;
}

bool text_covers(const DrawText& t, const std::u32string& cps, double px, double py) {
  const double unit = face::UNIT * t.font.size;
  const double advance = face::ADVANCE * t.font.size;
  const double bottom = t.at.y + face::BASELINE * t.font.size;
  const double row_f = (bottom + 7 * unit - py) / unit;
  if (row_f < 0 || row_f >= 7 || px < t.at.x) return false;
  const auto index = static_cast<std::size_t>((px - t.at.x) / advance);
  if (index >= cps.size()) return false;
  const double gx = t.at.x + static_cast<double>(index) * advance;
  // Heavier weights widen each pixel to the right.
  const double ink = t.font.weight == FontWeight::Semibold ? 1.3 : t.font.weight == FontWeight::Medium ? 1.15 : 1.0;
  const auto& rows = face::glyph(cps[index]);
  const auto row = static_cast<std::size_t>(row_f);
  for (int col = 0; col < 5; ++col) {
    const double x0 = gx + col * unit;
    if (px >= x0 && px < x0 + ink * unit && rows[row][col] == '#') return true;
  }
  return false;
}

Rgba sample(const std::vector<Prepared>& ops, double px, double py) {
  Rgba out;
  for (const Prepared& p : ops) {
    std::visit(
        [&](const auto& op) {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, FillRoundedRect>) {
            if (inside_rounded(px, py, op.rect, op.radius)) over(out, premultiplied(op.color));
          } else if constexpr (std::is_same_v<T, StrokeRoundedRect>) {
            const double half = op.line_width / 2;
            if (inside_rounded(px, py, inset(op.rect, -half), op.radius + half) &&
                !inside_rounded(px, py, inset(op.rect, half), std::max(0.0, op.radius - half)))
              over(out, premultiplied(op.color));
          } else if constexpr (std::is_same_v<T, StrokeLine>) {
            if (on_line(px, py, op)) over(out, premultiplied(op.color));
          } else if constexpr (std::is_same_v<T, DrawText>) {
            if (text_covers(op, p.text, px, py)) over(out, premultiplied(op.color));
          } else {
            if (!op.image || !op.rect.contains(px, py) || op.image->size.width <= 0 || op.image->size.height <= 0)
              return;
            const double ix = (px - op.rect.x) * op.image->size.width / op.rect.width;
            const double iy = (py - op.rect.y) * op.image->size.height / op.rect.height;
            Rgba src = sample(p.image, ix, iy);
            if (op.tint) src = {op.tint->r * op.tint->a * src.a, op.tint->g * op.tint->a * src.a,
                                op.tint->b * op.tint->a * src.a, op.tint->a * src.a};
            over(out, {src.r * op.alpha, src.g * op.alpha, src.b * op.alpha, src.a * op.alpha});
          }
        },
        *p.op);
  }
  return out;
}

std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

Pixels rasterize(const Image& image, double scale) {
  Pixels out;
  out.width = static_cast<std::uint32_t>(std::ceil(image.size.width * scale));
  out.height = static_cast<std::uint32_t>(std::ceil(image.size.height * scale));
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  const std::vector<Prepared> ops = prepare(image.ops);
  constexpr int SAMPLES = 4;  // per axis
  for (std::uint32_t row = 0; row < out.height; ++row) {
    for (std::uint32_t col = 0; col < out.width; ++col) {
      Rgba sum;
      for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const double px = (col + (sx + 0.5) / SAMPLES) / scale;
          const double py = image.size.height - (row + (sy + 0.5) / SAMPLES) / scale;
          const Rgba s = sample(ops, px, py);
          sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
        }
      constexpr double N = SAMPLES * SAMPLES;
      const double a = sum.a / N;
      std::uint8_t* px = &out.rgba[(std::size_t{row} * out.width + col) * 4];
      // Stored straight, not premultiplied, as PNG wants.
      px[0] = byte(a > 0 ? sum.r / N / a : 0);
      px[1] = byte(a > 0 ? sum.g / N / a : 0);
      px[2] = byte(a > 0 ? sum.b / N / a : 0);
      px[3] = byte(a);
    }
  }
  return out;
}

}  // namespace platform::panels
