#include <algorithm>
#include <array>
#include <cmath>
#include <rivi_rodu/icon/anim.hpp>

#include "scan.hpp"

namespace rivi_rodu::icon::anim::parse {

namespace {

constexpr std::size_t MAX_SOURCE = 32768;
constexpr int MAX_START_TAGS = 128;
constexpr std::size_t MAX_OPEN = 16;
constexpr std::size_t MAX_ATTRS = 32;
constexpr int MAX_SHAPES = 64;
constexpr int MAX_LAYER_COUNT = 8;
constexpr std::size_t MAX_TRACKS = 16;
constexpr std::size_t MAX_POINTS_TEXT = 16384;
constexpr int MAX_PATH_COMMANDS = 1024;
constexpr std::size_t MAX_PATH_ELEMENTS = 4096;
constexpr std::size_t MAX_POINT_NUMBERS = 1024;
constexpr int MAX_TRANSFORM_FUNCTIONS = 8;
constexpr float COORD = 4096;

// The number rule of attributes: trailing "px" dropped, then a finite decimal or nothing.
std::optional<float> attr_number(std::string_view text) {
  std::string_view s = scan::trim(text);
  while (s.ends_with("px")) s.remove_suffix(2);
  return scan::finite(s);
}

float attr_or_zero(Attrs attrs, std::string_view name) {
  auto v = find_attr(attrs, name);
  return v ? attr_number(*v).value_or(0.0f) : 0.0f;
}

IconTransform multiply(const IconTransform& m, const IconTransform& s) {
  return {m.a * s.a + m.c * s.b, m.b * s.a + m.d * s.b, m.a * s.c + m.c * s.d,
          m.b * s.c + m.d * s.d, m.a * s.e + m.c * s.f + m.e, m.b * s.e + m.d * s.f + m.f};
}

std::string_view strip_commas(std::string_view s) {
  s = scan::trim(s);
  while (!s.empty() && s.front() == ',') s.remove_prefix(1);
  return scan::trim(s);
}

bool is_command_letter(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
    case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
      return true;
    default:
      return false;
  }
}

bool element_in_bounds(const convex::El& el) {
  for (const auto& p : el.points()) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > COORD || std::fabs(p.y) > COORD) return false;
  }
  if (el.kind == convex::El::Kind::Conic && !(std::isfinite(el.w) && el.w > 0 && el.w <= 1024)) return false;
  return true;
}

class Compiler {
 public:
  Compiler(std::string_view src, float size) : src_(src), size_(size) {}

  CompileOutcome run() {
    const std::size_t n = src_.size();
    std::size_t pos = 0;
    for (;;) {
      const std::size_t lt = src_.find('<', pos);
      if (lt == std::string_view::npos) break;
      const std::string_view at = src_.substr(lt);
      if (at.starts_with("<!--")) {
        const std::size_t end = src_.find("-->", lt + 4);
        if (end == std::string_view::npos) return Failed{};
        pos = end + 3;
        continue;
      }
      if (at.starts_with("<!")) return Failed{};
      if (at.starts_with("<?")) {
        const std::size_t end = src_.find("?>", lt + 2);
        if (end == std::string_view::npos) return Failed{};
        pos = end + 2;
        continue;
      }
      if (at.starts_with("</")) {
        const std::size_t gt = src_.find('>', lt + 2);
        if (gt == std::string_view::npos) return Failed{};
        const std::string_view name = scan::trim(src_.substr(lt + 2, gt - lt - 2));
        if (name.empty() || stack_.empty() || stack_.back().name != name) return Failed{};
        const bool ends_group = stack_.back().ends_group;
        stack_.pop_back();
        if (ends_group) ops_.push_back(Op{});
        pos = gt + 1;
        continue;
      }
      // A start tag: its name, then its attributes.
      std::size_t i = lt + 1;
      while (i < n && !scan::is_ws(src_[i]) && src_[i] != '/' && src_[i] != '>') ++i;
      if (i >= n || i == lt + 1) return Failed{};
      const std::string_view name = src_.substr(lt + 1, i - lt - 1);
      attrs_.clear();
      bool self_closing = false;
      for (;;) {
        while (i < n && scan::is_ws(src_[i])) ++i;
        if (i >= n) return Failed{};
        if (src_[i] == '>') {
          ++i;
          break;
        }
        if (src_[i] == '/') {
          if (i + 1 < n && src_[i + 1] == '>') {
            i += 2;
            self_closing = true;
            break;
          }
          return Failed{};
        }
        const std::size_t name_start = i;
        while (i < n && !scan::is_ws(src_[i]) && src_[i] != '/' && src_[i] != '=' && src_[i] != '>') ++i;
        if (i >= n || i == name_start) return Failed{};
        const std::string_view attr_name = src_.substr(name_start, i - name_start);
        while (i < n && scan::is_ws(src_[i])) ++i;
        if (i >= n || src_[i] != '=') return Failed{};
        ++i;
        while (i < n && scan::is_ws(src_[i])) ++i;
        if (i >= n || (src_[i] != '"' && src_[i] != '\'')) return Failed{};
        const char quote = src_[i++];
        const std::size_t close = src_.find(quote, i);
        if (close == std::string_view::npos) return Failed{};
        if (attrs_.size() == MAX_ATTRS) return Failed{};
        attrs_.push_back({attr_name, src_.substr(i, close - i)});
        i = close + 1;
      }
      if (!start_tag(name, self_closing)) return Failed{};
      pos = i;
    }
    if (!stack_.empty()) return Failed{};
    if (tracks_.empty() || shapes_ == 0) return NoAnimation{};
    CompiledAnim out;
    out.ops = std::move(ops_);
    out.tracks = std::move(tracks_);
    out.node_count = next_node_;
    out.size = size_;
    out.endless = std::any_of(out.tracks.begin(), out.tracks.end(),
                              [](const Track& t) { return !t.is_set && !t.repeat; });
    return out;
  }

 private:
  void push_skipped(std::string_view name) {
    StackEntry e;
    e.name = name;
    e.skip_children = true;
    stack_.push_back(std::move(e));
  }

  // The opacity, visibility and transform every group and shape reads; false on a bad transform.
  bool common(float& opacity, bool& hidden, IconTransform& ts, bool& has_transform) {
    auto op = find_attr(attrs_, "opacity");
    opacity = op ? parse_opacity_opt(*op).value_or(1.0f) : 1.0f;
    auto display = find_attr(attrs_, "display");
    hidden = display && scan::trim(*display) == "none";
    auto transform = find_attr(attrs_, "transform");
    has_transform = transform.has_value();
    if (transform) {
      auto m = parse_transform_bounded(*transform);
      if (!m) return false;
      ts = *m;
    }
    return true;
  }

  bool start_tag(std::string_view name, bool self_closing) {
    if (++start_tags_ > MAX_START_TAGS) return false;
    if (stack_.size() + (self_closing ? 0 : 1) > MAX_OPEN) return false;
    if (!stack_.empty() && stack_.back().skip_children) {
      if (!self_closing) push_skipped(name);
      return true;
    }
    if (name == "svg" || name == "g" || name == "a") return group(name, self_closing);
    if (name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "path" ||
        name == "polygon" || name == "polyline") {
      return shape(name, self_closing);
    }
    if (name == "animate" || name == "set" || name == "animateTransform") return animation(name, self_closing);
    if (!self_closing) push_skipped(name);
    return true;
  }

  bool group(std::string_view name, bool self_closing) {
    const std::uint16_t node = next_node_++;
    Op op;
    op.kind = Op::Kind::Group;
    op.node = node;
    bool has_transform = false;
    auto o = find_attr(attrs_, "opacity");
    op.opacity = o ? parse_opacity_opt(*o).value_or(1.0f) : 1.0f;
    auto display = find_attr(attrs_, "display");
    op.hidden = display && scan::trim(*display) == "none";
    // A translucent group needs a layer even when it holds nothing.
    if (op.opacity < 1 && ++layers_ > MAX_LAYER_COUNT) return false;
    if (auto transform = find_attr(attrs_, "transform")) {
      auto m = parse_transform_bounded(*transform);
      if (!m) return false;
      op.transform = *m;
      has_transform = true;
    }
    op.paint = PaintProps::from_attrs(attrs_);
    if (self_closing) return true;
    StackEntry e;
    e.paint = op.paint;
    e.name = name;
    e.target = node;
    e.opacity = op.opacity;
    e.ends_group = true;
    e.has_transform = has_transform;
    ops_.push_back(std::move(op));
    stack_.push_back(std::move(e));
    return true;
  }

  bool shape(std::string_view name, bool self_closing) {
    if (++shapes_ > MAX_SHAPES) return false;
    Geom geom;
    auto coord = [&](std::string_view a) { return scan::clampf(attr_or_zero(attrs_, a), -COORD, COORD); };
    auto extent = [&](std::string_view a) { return scan::clampf(attr_or_zero(attrs_, a), 0, COORD); };
    if (name == "rect") {
      Geom::Rect r;
      r.x = coord("x");
      r.y = coord("y");
      r.width = extent("width");
      r.height = extent("height");
      for (auto [attr, out] : {std::pair{"rx", &r.rx}, std::pair{"ry", &r.ry}}) {
        if (auto v = find_attr(attrs_, attr)) {
          if (auto num = attr_number(*v)) *out = scan::clampf(*num, 0, COORD);
        }
      }
      geom.shape = r;
    } else if (name == "circle") {
      geom.shape = Geom::Circle{coord("cx"), coord("cy"), extent("r")};
    } else if (name == "ellipse") {
      geom.shape = Geom::Ellipse{coord("cx"), coord("cy"), extent("rx"), extent("ry")};
    } else if (name == "line") {
      geom.shape = Geom::Line{parse_geom(attrs_, "x1"), parse_geom(attrs_, "y1"), parse_geom(attrs_, "x2"),
                              parse_geom(attrs_, "y2")};
    } else if (name == "path") {
      auto d = find_attr(attrs_, "d");
      if (!d || d->size() > MAX_POINTS_TEXT) return false;
      if (std::count_if(d->begin(), d->end(), is_command_letter) > MAX_PATH_COMMANDS) return false;
      Geom::Path p{convex::parse(*d)};
      if (p.els.size() > MAX_PATH_ELEMENTS) return false;
      if (!std::all_of(p.els.begin(), p.els.end(), element_in_bounds)) return false;
      geom.shape = std::move(p);
    } else {
      auto points = find_attr(attrs_, "points");
      if (!points || points->empty() || points->size() > MAX_POINTS_TEXT) return false;
      auto nums = number_list(*points, MAX_POINT_NUMBERS);
      if (!nums || nums->size() < 4) return false;
      Geom::Path p;
      for (std::size_t k = 0; k + 1 < nums->size(); k += 2) {
        const path_geometry::Point pt{scan::clampf((*nums)[k], -COORD, COORD), scan::clampf((*nums)[k + 1], -COORD, COORD)};
        p.els.push_back(k == 0 ? convex::El::move(pt) : convex::El::line(pt));
      }
      if (name == "polygon") p.els.push_back(convex::El::close());
      geom.shape = std::move(p);
    }
    Op op;
    op.kind = Op::Kind::Shape;
    op.node = next_node_++;
    bool has_transform = false;
    if (!common(op.opacity, op.hidden, op.transform, has_transform)) return false;
    op.paint = PaintProps::from_attrs(attrs_);
    if (!self_closing) {
      StackEntry e;
      e.paint = op.paint;
      e.geom = geom;
      e.name = name;
      e.target = op.node;
      e.opacity = op.opacity;
      e.has_transform = has_transform;
      stack_.push_back(std::move(e));
    }
    op.geom = std::move(geom);
    ops_.push_back(std::move(op));
    return true;
  }

  bool animation(std::string_view name, bool self_closing) {
    if (!stack_.empty() && stack_.back().target && tracks_.size() < MAX_TRACKS) {
      if (auto track = parse_track(name, attrs_, *stack_.back().target, stack_)) {
        const StackEntry& owner = stack_.back();
        if (track->attr == AnimAttr::Opacity && owner.ends_group && owner.opacity >= 1 &&
            ++layers_ > MAX_LAYER_COUNT) {
          return false;
        }
        tracks_.push_back(std::move(*track));
      }
    }
    // Whatever the element holds is not read; its end tag still closes it.
    if (!self_closing) push_skipped(name);
    return true;
  }

  std::string_view src_;
  float size_;
  std::vector<Op> ops_;
  std::vector<Track> tracks_;
  std::vector<StackEntry> stack_;
  std::vector<Attr> attrs_;
  int start_tags_ = 0;
  int shapes_ = 0;
  int layers_ = 0;
  std::uint16_t next_node_ = 0;
};

}  // namespace

std::optional<std::string_view> find_attr(Attrs attrs, std::string_view name) {
  for (const Attr& a : attrs) {
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

float parse_geom(Attrs attrs, std::string_view name) { return scan::clampf(attr_or_zero(attrs, name), -COORD, COORD); }

std::optional<std::vector<float>> number_list(std::string_view text, std::size_t max) {
  std::vector<float> out;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) -> bool {
    std::string_view piece = scan::trim(text.substr(start, end - start));
    if (piece.empty()) return true;
    auto v = scan::finite(piece);
    if (!v || out.size() == max) return false;
    out.push_back(*v);
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (scan::is_ws(c) || c == ',') {
      if (!flush(i)) return std::nullopt;
      start = i + 1;
    } else if ((c == '+' || c == '-') && i > start && text[i - 1] != 'e' && text[i - 1] != 'E') {
      if (!flush(i)) return std::nullopt;
      start = i;
    }
  }
  if (!flush(text.size())) return std::nullopt;
  return out;
}

std::optional<float> parse_opacity_opt(std::string_view text) {
  std::string_view s = scan::trim(text);
  std::optional<float> v;
  if (s.ends_with('%')) {
    v = scan::finite(s.substr(0, s.size() - 1));
    if (v) *v /= 100;
  } else {
    v = scan::finite(s);
  }
  if (!v) return std::nullopt;
  return scan::clampf(*v, 0, 1);
}

PaintProps PaintProps::from_attrs(Attrs attrs) {
  PaintProps p;
  auto toggle = [&](std::string_view name) {
    auto v = find_attr(attrs, name);
    if (!v) return PaintSwitch::Inherit;
    return scan::trim(*v) == "none" ? PaintSwitch::Off : PaintSwitch::On;
  };
  p.fill = toggle("fill");
  p.stroke = toggle("stroke");
  if (auto v = find_attr(attrs, "stroke-width")) {
    if (auto w = attr_number(*v)) p.stroke_width = scan::clampf(*w, 0, 256);
  }
  if (auto v = find_attr(attrs, "fill-rule")) {
    p.fill_rule = scan::trim(*v) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
  }
  if (auto v = find_attr(attrs, "stroke-linecap")) {
    const std::string_view s = scan::trim(*v);
    p.line_cap = s == "square" ? LineCap::Square : s == "round" ? LineCap::Round : LineCap::Butt;
  }
  if (auto v = find_attr(attrs, "stroke-linejoin")) {
    const std::string_view s = scan::trim(*v);
    p.line_join = s == "round" ? LineJoin::Round : s == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
  }
  if (auto v = find_attr(attrs, "stroke-miterlimit")) {
    if (auto m = scan::finite(*v)) p.miter_limit = scan::clampf(*m, 1, 100);
  }
  if (auto v = find_attr(attrs, "fill-opacity")) p.fill_opacity = parse_opacity_opt(*v);
  if (auto v = find_attr(attrs, "stroke-opacity")) p.stroke_opacity = parse_opacity_opt(*v);
  return p;
}

std::optional<IconTransform> parse_transform_bounded(std::string_view text) {
  std::string_view rest = scan::trim(text);
  IconTransform m;
  if (rest.empty()) return m;
  for (int count = 0;; ++count) {
    if (count == MAX_TRANSFORM_FUNCTIONS) return std::nullopt;
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view fn = strip_commas(rest.substr(0, open));
    const std::size_t close = rest.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto args = number_list(rest.substr(open + 1, close - open - 1), 6);
    if (!args) return std::nullopt;
    const std::vector<float>& v = *args;
    const std::size_t k = v.size();
    IconTransform t;
    if (fn == "translate" && (k == 1 || k == 2)) {
      t.e = scan::clampf(v[0], -COORD, COORD);
      t.f = k == 2 ? scan::clampf(v[1], -COORD, COORD) : 0.0f;
    } else if (fn == "scale" && (k == 1 || k == 2)) {
      t.a = scan::clampf(v[0], -64, 64);
      t.d = k == 2 ? scan::clampf(v[1], -64, 64) : t.a;
    } else if (fn == "rotate" && (k == 1 || k == 3)) {
      const double deg = scan::clampf(v[0], -36000, 36000);
      const double cx = k == 3 ? scan::clampf(v[1], -COORD, COORD) : 0.0f;
      const double cy = k == 3 ? scan::clampf(v[2], -COORD, COORD) : 0.0f;
      const double rad = deg * 0.017453292519943295;
      const double s = std::sin(rad), c = std::cos(rad);
      t = {static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c),
           static_cast<float>(cx - c * cx + s * cy), static_cast<float>(cy - s * cx - c * cy)};
    } else if ((fn == "skewX" || fn == "skewY") && k == 1) {
      const float tan = std::tan(scan::clampf(v[0], -85, 85) * 0.017453292f);
      if (fn == "skewX") {
        t.c = tan;
      } else {
        t.b = tan;
      }
    } else if (fn == "matrix" && k == 6) {
      t = {scan::clampf(v[0], -64, 64), scan::clampf(v[1], -64, 64), scan::clampf(v[2], -64, 64),
           scan::clampf(v[3], -64, 64), scan::clampf(v[4], -COORD, COORD), scan::clampf(v[5], -COORD, COORD)};
    } else {
      return std::nullopt;
    }
    m = multiply(m, t);
    if (!local_ctm_is_safe(m)) return std::nullopt;
    rest = strip_commas(rest.substr(close + 1));
    if (rest.empty()) return m;
  }
}

CompileOutcome compile_inner(std::string_view svg, float size) {
  if (svg.size() > MAX_SOURCE) return Failed{};
  if (svg.find("<animate") == std::string_view::npos && svg.find("<set") == std::string_view::npos) return Failed{};
  if (!std::isfinite(size) || size < 1 || size > 4096) return Failed{};
  if (svg.find('\0') != std::string_view::npos) return Failed{};
  return Compiler(svg, size).run();
}

}  // namespace rivi_rodu::icon::anim::parse

namespace rivi_rodu::icon::anim {

bool local_ctm_is_safe(const IconTransform& m) {
  for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v)) return false;
  }
  return std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)}) <= 64 &&
         std::max(std::fabs(m.e), std::fabs(m.f)) <= 4096;
}

}  // namespace rivi_rodu::icon::anim
