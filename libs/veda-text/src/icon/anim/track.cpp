#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/anim.hpp>

#include "scan.hpp"

namespace rivi_rodu::icon::anim::parse {

namespace {

constexpr float MIN_DUR = 0.016f;
constexpr float MAX_CLOCK = 3600;
constexpr std::size_t MAX_VALUES = 64;

std::optional<AnimAttr> scalar_attr(std::string_view name) {
  static constexpr std::pair<std::string_view, AnimAttr> names[] = {
      {"r", AnimAttr::R},         {"cx", AnimAttr::Cx},
      {"cy", AnimAttr::Cy},       {"rx", AnimAttr::Rx},
      {"ry", AnimAttr::Ry},       {"x", AnimAttr::X},
      {"y", AnimAttr::Y},         {"width", AnimAttr::Width},
      {"height", AnimAttr::Height}, {"x1", AnimAttr::X1},
      {"y1", AnimAttr::Y1},       {"x2", AnimAttr::X2},
      {"y2", AnimAttr::Y2},       {"opacity", AnimAttr::Opacity},
      {"fill-opacity", AnimAttr::FillOpacity}, {"stroke-opacity", AnimAttr::StrokeOpacity},
      {"stroke-width", AnimAttr::StrokeWidth},
  };
  for (const auto& [n, a] : names) {
    if (n == name) return a;
  }
  return std::nullopt;
}

std::optional<float> duration(std::string_view text) {
  auto d = parse_clock(text);
  if (!d || *d < MIN_DUR || *d > MAX_CLOCK) return std::nullopt;
  return d;
}

}  // namespace

std::optional<float> parse_finite(std::string_view text) { return scan::finite(text); }

std::optional<float> parse_clock(std::string_view text) {
  std::string_view s = scan::trim(text);
  if (s.empty()) return std::nullopt;
  float sign = 1;
  if (s.front() == '+' || s.front() == '-') {
    sign = s.front() == '-' ? -1.0f : 1.0f;
    s = scan::trim(s.substr(1));
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  float value = 0;
  if (s.find(':') != std::string_view::npos) {
    std::vector<float> parts;
    for (std::size_t pos = 0;;) {
      const std::size_t colon = s.find(':', pos);
      auto v = parse_finite(s.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
      if (!v || parts.size() == 3) return std::nullopt;
      parts.push_back(*v);
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
    auto sixty = [](float v) { return v >= 0 && v < 60; };
    if (parts.size() == 2) {
      if (!(parts[0] >= 0) || !sixty(parts[1])) return std::nullopt;
      value = parts[0] * 60 + parts[1];
    } else if (parts.size() == 3) {
      if (!(parts[0] >= 0) || !sixty(parts[1]) || !sixty(parts[2])) return std::nullopt;
      value = parts[0] * 3600 + parts[1] * 60 + parts[2];
    } else {
      return std::nullopt;
    }
  } else {
    struct Unit {
      std::string_view suffix;
      float scale;
    };
    static constexpr Unit units[] = {{"ms", 0.001f}, {"min", 60}, {"h", 3600}, {"s", 1}};
    std::optional<float> v;
    bool matched = false;
    for (const Unit& u : units) {
      if (!s.ends_with(u.suffix)) continue;
      matched = true;
      v = parse_finite(s.substr(0, s.size() - u.suffix.size()));
      // Milliseconds divide, so that 250ms is exactly 0.25 s.
      if (v) *v = u.suffix == "ms" ? *v / 1000 : *v * u.scale;
      break;
    }
    if (!matched) v = parse_finite(s);
    if (!v) return std::nullopt;
    value = *v;
  }
  value *= sign;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

KeyVal clamp_key_val(KeyVal v, AnimAttr attr, bool relative) {
  using scan::clampf;
  switch (attr) {
    case AnimAttr::Translate:
      v.x = clampf(v.x, -4096, 4096);
      v.y = clampf(v.y, -4096, 4096);
      break;
    case AnimAttr::Scale:
      v.x = clampf(v.x, -64, 64);
      v.y = clampf(v.y, -64, 64);
      break;
    case AnimAttr::Rotate:
      v.x = clampf(v.x, -36000, 36000);
      v.y = clampf(v.y, -4096, 4096);
      v.z = clampf(v.z, -4096, 4096);
      break;
    case AnimAttr::SkewX:
    case AnimAttr::SkewY:
      v.x = clampf(v.x, -85, 85);
      break;
    case AnimAttr::Cx:
    case AnimAttr::Cy:
    case AnimAttr::X:
    case AnimAttr::Y:
    case AnimAttr::X1:
    case AnimAttr::Y1:
    case AnimAttr::X2:
    case AnimAttr::Y2:
      v.x = clampf(v.x, -4096, 4096);
      break;
    case AnimAttr::R:
    case AnimAttr::Rx:
    case AnimAttr::Ry:
    case AnimAttr::Width:
    case AnimAttr::Height:
      v.x = clampf(v.x, relative ? -4096.0f : 0.0f, 4096);
      break;
    case AnimAttr::Opacity:
    case AnimAttr::FillOpacity:
    case AnimAttr::StrokeOpacity:
      v.x = clampf(v.x, relative ? -1.0f : 0.0f, 1);
      break;
    case AnimAttr::StrokeWidth:
      v.x = clampf(v.x, relative ? -256.0f : 0.0f, 256);
      break;
  }
  return v;
}

std::optional<KeyVal> parse_key_val(std::string_view text, AnimAttr attr, bool relative) {
  auto nums = number_list(text, 3);
  if (!nums || nums->empty()) return std::nullopt;
  KeyVal v;
  const std::vector<float>& n = *nums;
  if (n.size() == 1) {
    v = attr == AnimAttr::Scale ? KeyVal{n[0], n[0], 0, 2} : KeyVal{n[0], 0, 0, 1};
  } else if (n.size() == 2) {
    v = {n[0], n[1], 0, 2};
  } else {
    v = {n[0], n[1], n[2], 3};
  }
  return clamp_key_val(v, attr, relative);
}

std::optional<KeyVal> default_base_key_val(std::span<const StackEntry> stack, AnimAttr attr) {
  if (stack.empty()) return std::nullopt;
  const StackEntry& el = stack.back();
  auto one = [](float v) { return KeyVal{v, 0, 0, 1}; };
  switch (attr) {
    case AnimAttr::Translate:
      return KeyVal{0, 0, 0, 2};
    case AnimAttr::Scale:
      return KeyVal{1, 1, 0, 2};
    case AnimAttr::Rotate:
      return KeyVal{0, 0, 0, 3};
    case AnimAttr::SkewX:
    case AnimAttr::SkewY:
      return one(0);
    case AnimAttr::Opacity:
      return one(el.opacity);
    case AnimAttr::FillOpacity:
    case AnimAttr::StrokeOpacity:
    case AnimAttr::StrokeWidth:
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!it->paint) continue;
        const auto& p = attr == AnimAttr::FillOpacity     ? it->paint->fill_opacity
                        : attr == AnimAttr::StrokeOpacity ? it->paint->stroke_opacity
                                                          : it->paint->stroke_width;
        if (p) return one(*p);
      }
      return one(1);
    default:
      break;
  }
  if (!el.geom) return std::nullopt;
  const auto& g = el.geom->shape;
  if (const auto* c = std::get_if<Geom::Circle>(&g)) {
    if (attr == AnimAttr::R) return one(c->r);
    if (attr == AnimAttr::Cx) return one(c->cx);
    if (attr == AnimAttr::Cy) return one(c->cy);
  } else if (const auto* e = std::get_if<Geom::Ellipse>(&g)) {
    if (attr == AnimAttr::Cx) return one(e->cx);
    if (attr == AnimAttr::Cy) return one(e->cy);
    if (attr == AnimAttr::Rx) return one(e->rx);
    if (attr == AnimAttr::Ry) return one(e->ry);
  } else if (const auto* r = std::get_if<Geom::Rect>(&g)) {
    if (attr == AnimAttr::Rx) return one(r->rx.value_or(0));
    if (attr == AnimAttr::Ry) return one(r->ry ? *r->ry : r->rx.value_or(0));
    if (attr == AnimAttr::X) return one(r->x);
    if (attr == AnimAttr::Y) return one(r->y);
    if (attr == AnimAttr::Width) return one(r->width);
    if (attr == AnimAttr::Height) return one(r->height);
  } else if (const auto* l = std::get_if<Geom::Line>(&g)) {
    if (attr == AnimAttr::X1) return one(l->x1);
    if (attr == AnimAttr::Y1) return one(l->y1);
    if (attr == AnimAttr::X2) return one(l->x2);
    if (attr == AnimAttr::Y2) return one(l->y2);
  }
  return std::nullopt;
}

std::vector<float> uniform_key_times(std::size_t n, CalcMode mode) {
  std::vector<float> out(n);
  const float den = mode == CalcMode::Discrete ? static_cast<float>(n) : static_cast<float>(n > 1 ? n - 1 : 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i) / den;
  return out;
}

std::optional<std::vector<float>> parse_key_times(std::string_view text, std::size_t n, CalcMode mode) {
  auto parts = scan::semicolon_parts(text, n + 1);
  if (!parts || parts->size() != n || n == 0) return std::nullopt;
  std::vector<float> out;
  for (std::string_view p : *parts) {
    auto v = parse_finite(p);
    if (!v || *v < 0 || *v > 1 || (!out.empty() && *v < out.back())) return std::nullopt;
    out.push_back(*v);
  }
  if (out.front() != 0) return std::nullopt;
  if (mode != CalcMode::Discrete && std::fabs(out.back() - 1) > 0.0001f) return std::nullopt;
  return out;
}

std::vector<float> paced_key_times(std::span<const KeyVal> values) {
  const std::size_t n = values.size();
  std::vector<float> running(n, 0);
  float total = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const KeyVal& a = values[i - 1];
    const KeyVal& b = values[i];
    const std::size_t k = std::max(a.count, b.count);
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    float sq = 0;
    for (std::size_t j = 0; j < k && j < 3; ++j) sq += d[j] * d[j];
    total += std::sqrt(sq);
    running[i] = total;
  }
  if (!(total > 0.000001f) || !std::isfinite(total)) {
    const float den = static_cast<float>(std::max<std::size_t>(n > 0 ? n - 1 : 0, 1));
    for (std::size_t i = 0; i < n; ++i) running[i] = static_cast<float>(i) / den;
    return running;
  }
  for (float& r : running) r = scan::clampf(r / total, 0, 1);
  return running;
}

std::optional<std::vector<std::array<float, 4>>> parse_key_splines(std::string_view text, std::size_t m) {
  auto parts = scan::semicolon_parts(text, m + 1);
  if (!parts || parts->size() != m) return std::nullopt;
  std::vector<std::array<float, 4>> out;
  for (std::string_view p : *parts) {
    auto nums = number_list(p, 4);
    if (!nums || nums->size() != 4) return std::nullopt;
    const auto& v = *nums;
    if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1) return std::nullopt;
    out.push_back({v[0], scan::clampf(v[1], -4, 5), v[2], scan::clampf(v[3], -4, 5)});
  }
  return out;
}

std::optional<Track> parse_track(std::string_view element, Attrs attrs, std::uint16_t node,
                                 std::span<const StackEntry> stack) {
  auto name_attr = find_attr(attrs, "attributeName");
  if (!name_attr) return std::nullopt;
  const std::string_view attr_name = scan::trim(*name_attr);
  Track t;
  t.node = node;
  const bool is_set = element == "set";
  if (element == "animateTransform") {
    if (attr_name != "transform") return std::nullopt;
    auto type = find_attr(attrs, "type");
    const std::string_view ty = type ? scan::trim(*type) : std::string_view("translate");
    if (ty == "translate") {
      t.attr = AnimAttr::Translate;
    } else if (ty == "scale") {
      t.attr = AnimAttr::Scale;
    } else if (ty == "rotate") {
      t.attr = AnimAttr::Rotate;
    } else if (ty == "skewX") {
      t.attr = AnimAttr::SkewX;
    } else if (ty == "skewY") {
      t.attr = AnimAttr::SkewY;
    } else {
      return std::nullopt;
    }
  } else {
    auto a = scalar_attr(attr_name);
    if (!a) return std::nullopt;
    t.attr = *a;
  }

  if (auto begin = find_attr(attrs, "begin")) {
    auto b = parse_clock(*begin);
    if (!b || std::fabs(*b) > MAX_CLOCK) return std::nullopt;
    t.begin = *b;
  }

  auto dur = find_attr(attrs, "dur");
  if (is_set) {
    if (dur && scan::trim(*dur) != "indefinite") {
      t.dur = duration(*dur);
      if (!t.dur) return std::nullopt;
    }
    t.repeat = 1.0f;
  } else {
    if (!dur) return std::nullopt;
    t.dur = duration(*dur);
    if (!t.dur) return std::nullopt;
    t.repeat = 1.0f;
    if (auto rc = find_attr(attrs, "repeatCount")) {
      if (scan::trim(*rc) == "indefinite") {
        t.repeat.reset();
      } else {
        auto r = parse_finite(*rc);
        if (!r || !(*r > 0) || *r > 10000) return std::nullopt;
        t.repeat = *r;
      }
    }
  }

  if (auto fill = find_attr(attrs, "fill")) t.freeze = scan::trim(*fill) == "freeze";

  if (is_set) {
    auto to = find_attr(attrs, "to");
    if (!to) return std::nullopt;
    auto v = parse_key_val(*to, t.attr, false);
    if (!v) return std::nullopt;
    t.values = {*v};
    t.calc_mode = CalcMode::Discrete;
    t.is_set = true;
    return t;
  }

  auto additive_attr = find_attr(attrs, "additive");
  bool additive = additive_attr && scan::trim(*additive_attr) == "sum";
  const bool relative = additive;
  auto values = find_attr(attrs, "values");
  auto from = find_attr(attrs, "from");
  auto to = find_attr(attrs, "to");
  auto by = find_attr(attrs, "by");
  if (values) {
    auto parts = scan::semicolon_parts(*values, MAX_VALUES + 1);
    if (!parts || parts->size() > MAX_VALUES) return std::nullopt;
    for (std::string_view p : *parts) {
      auto v = parse_key_val(p, t.attr, relative);
      if (!v) return std::nullopt;
      t.values.push_back(*v);
    }
  } else if (from && to) {
    auto a = parse_key_val(*from, t.attr, relative);
    auto b = parse_key_val(*to, t.attr, relative);
    if (!a || !b) return std::nullopt;
    t.values = {*a, *b};
  } else if (from && by) {
    auto a = parse_key_val(*from, t.attr, relative);
    auto d = parse_key_val(*by, t.attr, true);
    if (!a || !d) return std::nullopt;
    KeyVal sum{a->x + d->x, a->y + d->y, a->z + d->z, std::max(a->count, d->count)};
    t.values = {*a, clamp_key_val(sum, t.attr, relative)};
  } else if (from) {
    return std::nullopt;
  } else if (to) {
    auto base = default_base_key_val(stack, t.attr);
    auto b = parse_key_val(*to, t.attr, false);
    if (!base || !b) return std::nullopt;
    t.values = {*base, *b};
    if (is_transform(t.attr) && !stack.empty() && stack.back().has_transform) additive = true;
  } else if (by) {
    auto d = parse_key_val(*by, t.attr, true);
    if (!d) return std::nullopt;
    if (t.attr == AnimAttr::Scale) {
      t.values = {KeyVal{1, 1, 0, 2}, clamp_key_val(KeyVal{1 + d->x, 1 + d->y, 0, 2}, t.attr, false)};
    } else {
      t.values = {KeyVal{0, 0, 0, d->count}, *d};
    }
    additive = true;
  } else {
    return std::nullopt;
  }
  if (t.values.size() < 2) return std::nullopt;

  if (auto mode = find_attr(attrs, "calcMode")) {
    const std::string_view m = scan::trim(*mode);
    if (m == "linear") {
      t.calc_mode = CalcMode::Linear;
    } else if (m == "discrete") {
      t.calc_mode = CalcMode::Discrete;
    } else if (m == "spline") {
      t.calc_mode = CalcMode::Spline;
    } else if (m == "paced") {
      t.calc_mode = CalcMode::Paced;
    } else {
      return std::nullopt;
    }
  }
  const std::size_t n = t.values.size();
  if (t.calc_mode == CalcMode::Paced) {
    t.key_times = paced_key_times(t.values);
  } else if (auto kt = find_attr(attrs, "keyTimes")) {
    auto times = parse_key_times(*kt, n, t.calc_mode);
    if (!times) return std::nullopt;
    t.key_times = std::move(*times);
  } else {
    t.key_times = uniform_key_times(n, t.calc_mode);
  }
  if (t.calc_mode == CalcMode::Spline) {
    if (auto ks = find_attr(attrs, "keySplines")) {
      auto splines = parse_key_splines(*ks, n - 1);
      if (!splines) return std::nullopt;
      t.key_splines = std::move(*splines);
    } else {
      t.key_splines.assign(n - 1, {0, 0, 1, 1});
    }
  }
  t.additive = additive;
  return t;
}

}  // namespace rivi_rodu::icon::anim::parse
