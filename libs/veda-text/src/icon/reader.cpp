#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/paint.hpp>
#include <rivi_rodu/icon/reader.hpp>

#include "anim/scan.hpp"

namespace rivi_rodu::icon {

namespace {

constexpr std::size_t MAX_TEXT = 262144;
constexpr std::size_t MAX_PATH_DATA = 0x20000;
constexpr int MAX_START_TAGS = 1024;
constexpr std::size_t MAX_OPEN = 64;
constexpr std::size_t MAX_LAYERS = 8;

// The still reader reads numbers and spaces as the animation compiler does.
using anim::parse::scan::trim;
constexpr auto is_space = anim::parse::scan::is_ws;
constexpr auto parse_float = anim::parse::scan::decimal;

// A length: the value with every trailing "px" removed, untrimmed.
std::optional<float> length(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  while (s.size() >= 2 && s.substr(s.size() - 2) == "px") s.remove_suffix(2);
  return parse_float(s);
}

float length_or(std::string_view tag, std::string_view name, float fallback = 0) {
  return length(attr(tag, name)).value_or(fallback);
}

// The shortest text that reads back as the same float.
void put_number(std::string& out, float v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

std::string join(std::initializer_list<float> vals) {
  std::string s;
  bool first = true;
  for (float v : vals) {
    if (!first) s += ' ';
    put_number(s, v);
    first = false;
  }
  return s;
}

// Minimum of two that ignores a not-a-number operand.
float min_nan(float a, float b) { return std::fmin(a, b); }

using Matrix = IconTransform;

Matrix multiply(const Matrix& m, const Matrix& f) {
  return {m.a * f.a + m.c * f.b, m.b * f.a + m.d * f.b, m.a * f.c + m.c * f.d,
          m.b * f.c + m.d * f.d, m.a * f.e + m.c * f.f + m.e, m.b * f.e + m.d * f.f + m.f};
}

Matrix parse_transform(std::string_view text) {
  Matrix m;
  while (!text.empty()) {
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) break;
    std::string_view name = text.substr(0, open);
    while (!name.empty() && (is_space(name.front()) || name.front() == ',')) name.remove_prefix(1);
    name = trim(name);
    std::size_t close = text.find(')', open);
    std::string_view args_text = text.substr(open + 1, close == std::string_view::npos ? text.size() - open - 1 : close - open - 1);
    text = close == std::string_view::npos ? std::string_view{} : text.substr(close + 1);
    std::vector<float> a = numbers(args_text);
    auto arg = [&a](std::size_t i, float fallback = 0) { return i < a.size() ? a[i] : fallback; };
    std::optional<Matrix> f;
    if (name == "matrix") {
      if (a.size() == 6) f = Matrix{a[0], a[1], a[2], a[3], a[4], a[5]};
    } else if (name == "translate") {
      f = Matrix{1, 0, 0, 1, arg(0), arg(1)};
    } else if (name == "scale") {
      if (a.empty()) {
        f = Matrix{0, 0, 0, 0, 0, 0};
      } else {
        f = Matrix{a[0], 0, 0, arg(1, a[0]), 0, 0};
      }
    } else if (name == "rotate") {
      double rad = static_cast<double>(arg(0)) * std::numbers::pi / 180.0;
      double cs = std::cos(rad), sn = std::sin(rad);
      double cx = arg(1), cy = arg(2);
      f = Matrix{static_cast<float>(cs), static_cast<float>(sn), static_cast<float>(-sn), static_cast<float>(cs),
                 static_cast<float>(cx - cx * cs + cy * sn), static_cast<float>(cy - cx * sn - cy * cs)};
    } else if (name == "skewX") {
      f = Matrix{1, 0, std::tan(arg(0) * 0.017453292f), 1, 0, 0};
    } else if (name == "skewY") {
      f = Matrix{1, std::tan(arg(0) * 0.017453292f), 0, 1, 0, 0};
    }
    if (f) m = multiply(m, *f);
  }
  return m;
}

bool usable(const Matrix& m) {
  for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v)) return false;
  }
  return std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)}) <= 4096 &&
         std::max(std::fabs(m.e), std::fabs(m.f)) <= 65536;
}

bool hidden_name(std::string_view n) {
  static constexpr std::array<std::string_view, 12> names = {
      "defs", "mask", "desc", "title", "style", "symbol", "marker", "filter", "pattern", "clipPath",
      "linearGradient", "radialGradient"};
  return std::find(names.begin(), names.end(), n) != names.end();
}

bool inheritable(std::string_view n) {
  static constexpr std::array<std::string_view, 9> names = {
      "fill", "fill-rule", "fill-opacity", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
      "stroke-miterlimit", "stroke-opacity"};
  return std::find(names.begin(), names.end(), n) != names.end();
}

struct Entry {
  std::string_view tag;  // empty for entries that are not groups
  Matrix ctm;
  bool visible = false;
  bool owns_layer = false;
};

struct Layer {
  std::vector<std::uint8_t> bytes;
  float opacity = 1;
};

std::string shape_path_data(std::string_view word, std::string_view tag) {
  if (word == "path") {
    auto d = attr(tag, "d");
    return d ? std::string(*d) : std::string();
  }
  if (word == "rect") {
    float x = length_or(tag, "x"), y = length_or(tag, "y");
    float w = length_or(tag, "width"), h = length_or(tag, "height");
    float r = min_nan(min_nan(length_or(tag, "rx"), w / 2), h / 2);
    if (r > 0) {
      // Appends rather than `"a" + str`: g++ 12 at -O3 warns falsely on the latter.
      std::string s;
      auto put = [&](char op, std::initializer_list<float> v) { s += op; s += join(v); };
      auto arc = [&](float ex, float ey) {
        put('a', {r, r});
        s += " 0 0 1 ";
        s += join({ex, ey});
      };
      put('M', {x + r, y});
      put('h', {w - 2 * r});
      arc(r, r);
      put('v', {h - 2 * r});
      arc(-r, r);
      put('h', {-(w - 2 * r)});
      arc(-r, -r);
      put('v', {-(h - 2 * r)});
      arc(r, -r);
      return s + "Z";
    }
    return "M" + join({x, y}) + "h" + join({w}) + "v" + join({h}) + "h" + join({-w}) + "Z";
  }
  if (word == "line") {
    return "M" + join({length_or(tag, "x1"), length_or(tag, "y1")}) + "L" +
           join({length_or(tag, "x2"), length_or(tag, "y2")});
  }
  if (word == "circle" || word == "ellipse") {
    float cx = length_or(tag, "cx"), cy = length_or(tag, "cy");
    float rx = word == "circle" ? length_or(tag, "r") : length_or(tag, "rx");
    float ry = word == "circle" ? rx : length_or(tag, "ry");
    std::string s = "M" + join({cx - rx, cy});
    s += "a" + join({rx, ry}) + " 0 1 0 " + join({2 * rx, 0});
    s += "a" + join({rx, ry}) + " 0 1 0 " + join({-2 * rx, 0});
    return s + "Z";
  }
  if (word == "polyline" || word == "polygon") {
    auto pts = attr(tag, "points");
    if (!pts) return {};
    return element_path(*pts, word == "polygon");
  }
  return {};
}

class Reader {
 public:
  Reader(std::uint32_t size, float scale, float dx, float dy)
      : size_(size), base_(std::size_t{size} * size, 0), scratch_(std::size_t{size} * size, 0), dx_(dx), dy_(dy) {
    base_ctm_ = {scale, 0, 0, scale, 0, 0};
  }

  // False once reading must stop.
  bool piece(std::string_view p) {
    if (p.starts_with("<!") || p.starts_with("<?")) return true;
    if (p.starts_with("</")) {
      if (stack_.empty()) return true;
      Entry top = stack_.back();
      stack_.pop_back();
      if (top.owns_layer && !layers_.empty()) pop_layer();
      return true;
    }
    if (++start_tags_ > MAX_START_TAGS) return false;
    if (stack_.size() >= MAX_OPEN) return false;
    std::string_view tag = p;
    while (tag.starts_with('<')) tag.remove_prefix(1);
    const bool self_closing = tag.ends_with('/');
    std::string_view first_word = tag.substr(0, std::find_if(tag.begin(), tag.end(), is_space) - tag.begin());
    std::string_view name = first_word;
    while (name.ends_with('/')) name.remove_suffix(1);

    const Entry* parent = stack_.empty() ? nullptr : &stack_.back();
    const Matrix parent_ctm = parent ? parent->ctm : base_ctm_;
    const bool parent_visible = parent ? parent->visible : true;
    auto transform = attr(tag, "transform");
    const Matrix ctm = transform ? multiply(parent_ctm, parse_transform(*transform)) : parent_ctm;
    bool drawable = parent_visible && usable(ctm);
    if (drawable) {
      auto display = attr(tag, "display");
      drawable = !(display && *display == "none") && !hidden_name(name);
    }

    if (name == "g" || name == "a" || name == "svg") {
      if (self_closing) return true;
      bool owns = false;
      if (auto op = group_opacity(attr(tag, "opacity")); drawable && op && *op < 1 && layers_.size() < MAX_LAYERS) {
        layers_.push_back({std::vector<std::uint8_t>(base_.size(), 0), *op});
        owns = true;
      }
      stack_.push_back({tag, ctm, drawable, owns});
      return true;
    }
    if (!self_closing) stack_.push_back({{}, ctm, false, false});
    if (!drawable) return true;
    static constexpr std::array<std::string_view, 7> shapes = {"path", "rect", "line", "circle",
                                                               "ellipse", "polyline", "polygon"};
    if (std::find(shapes.begin(), shapes.end(), first_word) == shapes.end()) return true;
    draw(first_word, tag, ctm);
    return true;
  }

  std::vector<std::uint8_t> finish() {
    while (!layers_.empty()) pop_layer();
    return std::move(base_);
  }

 private:
  static std::optional<float> group_opacity(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view s = trim(*value);
    float div = 1;
    if (s.ends_with('%')) {
      s.remove_suffix(1);
      div = 100;
    }
    auto v = parse_float(s);
    if (!v) return std::nullopt;
    return std::clamp(*v / div, 0.0f, 1.0f);
  }

  void pop_layer() {
    Layer top = std::move(layers_.back());
    layers_.pop_back();
    std::vector<std::uint8_t>& below = layers_.empty() ? base_ : layers_.back().bytes;
    composite(top.bytes, below, top.opacity);
  }

  // An own attribute first, then, for inherited paint, the innermost group that has it.
  std::optional<std::string_view> paint_attr(std::string_view tag, std::string_view name) const {
    if (auto v = attr(tag, name)) return v;
    if (!inheritable(name)) return std::nullopt;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->tag.empty()) continue;
      if (auto v = attr(it->tag, name)) return v;
    }
    return std::nullopt;
  }

  void draw(std::string_view word, std::string_view tag, const Matrix& ctm) {
    std::string data = shape_path_data(word, tag);
    if (data.size() > MAX_PATH_DATA) return;
    convex::Elements els = convex::parse(data);
    ElementShape shape{ElementShape::Path{els}};
    if (auto exact = element_shape(tag)) shape = *exact;

    auto stroke_attr = paint_attr(tag, "stroke");
    const bool stroked = stroke_attr && *stroke_attr != "none";
    auto fill_attr = paint_attr(tag, "fill");
    const bool filled = fill_attr ? *fill_attr != "none" : !stroked;
    const float own = opacity(attr(tag, "opacity"));
    std::vector<std::uint8_t>& target = layers_.empty() ? base_ : layers_.back().bytes;

    if (filled) {
      auto rule = paint_attr(tag, "fill-rule");
      bool even_odd = rule && *rule == "evenodd";
      float alpha = own * opacity(paint_attr(tag, "fill-opacity"));
      paint_shape(shape, ctm, size_, std::nullopt, even_odd, scratch_, target, dx_, dy_, alpha);
    }
    if (stroked) {
      IconStroke s;
      s.width = length(paint_attr(tag, "stroke-width")).value_or(1);
      auto cap = paint_attr(tag, "stroke-linecap");
      s.cap = cap && *cap == "round" ? LineCap::Round : cap && *cap == "square" ? LineCap::Square : LineCap::Butt;
      auto join = paint_attr(tag, "stroke-linejoin");
      s.join = join && *join == "round" ? LineJoin::Round : join && *join == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
      auto limit = paint_attr(tag, "stroke-miterlimit");
      s.miter_limit = limit ? parse_float(*limit).value_or(4) : 4;
      float alpha = own * opacity(paint_attr(tag, "stroke-opacity"));
      paint_shape(shape, ctm, size_, s, false, scratch_, target, dx_, dy_, alpha);
    }
  }

  std::uint32_t size_;
  std::vector<std::uint8_t> base_;
  std::vector<std::uint8_t> scratch_;
  float dx_, dy_;
  Matrix base_ctm_;
  std::vector<Entry> stack_;
  std::vector<Layer> layers_;
  int start_tags_ = 0;
};

}  // namespace

std::optional<std::string_view> attr(std::string_view tag, std::string_view name) {
  std::size_t from = 0;
  while (true) {
    std::size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = at + name.size();
    if (at > 0 && is_space(tag[at - 1]) && after + 1 < tag.size() && tag[after] == '=' && tag[after + 1] == '"') {
      std::size_t start = after + 2;
      std::size_t end = tag.find('"', start);
      if (end == std::string_view::npos) return std::nullopt;
      return tag.substr(start, end - start);
    }
    from = at + 1;
  }
}

float num(std::string_view tag) { return length(attr(tag, "r")).value_or(0); }

std::vector<float> numbers(std::string_view text) {
  std::vector<float> out;
  std::string_view rest = text;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) {
      if (auto v = parse_float(rest.substr(start, end - start))) out.push_back(*v);
    }
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (is_space(c) || c == ',') {
      flush(i);
      start = i + 1;
    } else if ((c == '+' || c == '-') && i > start && rest[i - 1] != 'e' && rest[i - 1] != 'E') {
      flush(i);
      start = i;
    }
  }
  flush(rest.size());
  return out;
}

float opacity(std::optional<std::string_view> value) {
  if (!value) return 1;
  std::string_view s = trim(*value);
  float div = 1;
  if (s.ends_with('%')) {
    s = trim(s.substr(0, s.size() - 1));
    div = 100;
  }
  auto v = parse_float(s);
  if (!v) return 1;
  return std::clamp(*v / div, 0.0f, 1.0f);
}

std::string element_path(std::string_view points, bool close) {
  std::vector<float> v = numbers(points);
  std::string s;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    s += i == 0 ? 'M' : 'L';
    s += join({v[i], v[i + 1]});
  }
  if (close) s += 'Z';
  return s;
}

std::optional<ElementShape> element_shape(std::string_view tag) {
  while (tag.starts_with('<')) tag.remove_prefix(1);
  std::string_view name = tag.substr(0, std::find_if(tag.begin(), tag.end(), is_space) - tag.begin());
  if (name == "circle") {
    auto r = length(attr(tag, "r"));
    if (!r || !(*r > 0)) return std::nullopt;
    return ElementShape{ElementShape::Ellipse{length_or(tag, "cx"), length_or(tag, "cy"), *r, *r}};
  }
  if (name == "ellipse") {
    auto ry = length(attr(tag, "ry"));
    if (!ry) return std::nullopt;
    float rx = length_or(tag, "rx");
    if (!(rx > 0) || !(*ry > 0)) return std::nullopt;
    return ElementShape{ElementShape::Ellipse{length_or(tag, "cx"), length_or(tag, "cy"), rx, *ry}};
  }
  if (name == "rect") {
    float x = length_or(tag, "x"), y = length_or(tag, "y");
    float w = length_or(tag, "width"), h = length_or(tag, "height");
    float rx = min_nan(min_nan(length_or(tag, "rx"), w / 2), h / 2);
    auto ry_attr = attr(tag, "ry");
    float ry = ry_attr ? min_nan(length_or(tag, "ry"), h / 2) : rx;
    if (rx != 0 && ry != rx) return std::nullopt;
    return ElementShape{ElementShape::Rect{std::max(rx, 0.0f), x, y, x + w, y + h}};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> icon_coverage_at(const Icon& icon, std::uint32_t size, float exact, float dx, float dy) {
  std::vector<std::uint8_t> empty(std::size_t{size} * size, 0);
  if (size == 0) return empty;
  if (icon.svg.size() > MAX_TEXT || !(icon.size > 0) || !std::isfinite(icon.size) || icon.size > 4096) return empty;
  // A source with animation elements shows its resting frame; one that does not compile
  // as an animation draws nothing, and one with nothing to animate reads as a still icon.
  if (icon.svg.find("<animate") != std::string_view::npos || icon.svg.find("<set") != std::string_view::npos) {
    auto rest = anim::AnimatedIcons::render_rest_coverage(icon, size, exact, dx, dy);
    if (auto* frame = std::get_if<std::vector<std::uint8_t>>(&rest)) return std::move(*frame);
    if (std::holds_alternative<anim::NotCompiled>(rest)) return empty;
  }

  Reader reader(size, exact / icon.size, dx, dy);
  std::string_view text = icon.svg;
  std::size_t pos = 0;
  // Only markup is read: character data between tags is skipped, and a comment runs to
  // its own end however many ">" it holds.
  while (pos < text.size()) {
    std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (text.substr(lt).starts_with("<!--")) {
      std::size_t end = text.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    std::size_t gt = text.find('>', lt);
    std::string_view p = trim(text.substr(lt, gt == std::string_view::npos ? text.size() - lt : gt - lt));
    pos = gt == std::string_view::npos ? text.size() : gt + 1;
    if (!p.empty() && !reader.piece(p)) break;
  }
  return reader.finish();
}

}  // namespace rivi_rodu::icon
