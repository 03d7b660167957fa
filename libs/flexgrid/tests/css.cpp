#include "css.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace flexgrid::testing {

namespace {

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t\n");
  auto e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Splits on spaces outside parentheses and quotes.
std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if ((c == ' ' || c == '\t') && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == sep && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(trim(cur));
  return out;
}

bool ends_with(const std::string& s, const std::string& t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

float number(const std::string& s) {
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str()) throw std::runtime_error("not a number: " + s);
  return v;
}

Dim dim(const std::string& v) {
  if (v == "auto" || v == "none") return Dim::automatic();
  if (v == "max-content") return Dim::max_content();
  if (v == "min-content") return Dim::min_content();
  if (v == "fit-content") return Dim::fit_content();
  if (ends_with(v, "%")) return Dim::percent(number(v) / 100.0f);
  return Dim::length(number(v));
}

Edges<Dim> four(const std::string& v) {
  auto t = tokens(v);
  std::vector<Dim> d;
  for (auto& x : t) d.push_back(dim(x));
  if (d.size() == 1) return {d[0], d[0], d[0], d[0]};
  if (d.size() == 2) return {d[1], d[1], d[0], d[0]};
  if (d.size() == 3) return {d[1], d[1], d[0], d[2]};
  return {d[3], d[1], d[0], d[2]};
}

Align item(const std::string& v) {
  auto t = tokens(v);
  Align a;
  std::string k = t.back();
  if (t.size() > 1) a.safety = t[0] == "safe" ? align_safety::SAFE : align_safety::UNSAFE;
  const std::pair<const char*, std::uint8_t> names[] = {
      {"start", 1}, {"end", 2}, {"flex-start", 3}, {"flex-end", 4}, {"center", 5},
      {"baseline", 6}, {"self-start", 7}, {"self-end", 8}, {"stretch", 9}, {"normal", 0}};
  for (auto& [n, c] : names)
    if (k == n) a.keyword = c;
  return a;
}

Align content(const std::string& v) {
  auto t = tokens(v);
  Align a;
  std::string k = t.back();
  if (t.size() > 1) a.safety = t[0] == "safe" ? align_safety::SAFE : align_safety::UNSAFE;
  const std::pair<const char*, std::uint8_t> names[] = {
      {"start", 1}, {"end", 2}, {"flex-start", 3}, {"flex-end", 4}, {"center", 5},
      {"space-between", 6}, {"space-around", 7}, {"space-evenly", 8}, {"stretch", 9}, {"normal", 0}};
  for (auto& [n, c] : names)
    if (k == n) a.keyword = c;
  return a;
}

Breadth breadth(const std::string& v) {
  if (v == "auto") return Breadth::automatic();
  if (v == "min-content") return Breadth::min_content();
  if (v == "max-content") return Breadth::max_content();
  if (ends_with(v, "fr")) return Breadth::fr(number(v));
  if (ends_with(v, "%")) return Breadth::percent(number(v) / 100.0f);
  return Breadth::length(number(v));
}

TrackSize track(const std::string& v) {
  if (v.rfind("minmax(", 0) == 0) {
    auto parts = split(v.substr(7, v.size() - 8), ',');
    return {breadth(parts[0]), breadth(parts[1])};
  }
  if (v.rfind("fit-content(", 0) == 0) {
    std::string a = trim(v.substr(12, v.size() - 13));
    return {Breadth::automatic(), Breadth::fit_content(ends_with(a, "%") ? number(a) / 100 : number(a),
                                                         ends_with(a, "%"))};
  }
  return TrackSize::of(breadth(v));
}

// Reads "[a] 10px [b c] repeat(2, [x] 1fr)" into entries with their line names.
std::vector<TrackEntry> track_list(const std::string& v) {
  std::vector<TrackEntry> out;
  if (v == "none") return out;
  std::vector<std::string> pending;
  auto names_of = [](const std::string& t) {
    std::vector<std::string> n;
    for (auto& x : tokens(t.substr(1, t.size() - 2))) n.push_back(x);
    return n;
  };
  auto t = tokens(v);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string& x = t[i];
    if (x.front() == '[') {
      auto n = names_of(x);
      pending.insert(pending.end(), n.begin(), n.end());
      continue;
    }
    TrackEntry e;
    if (x.rfind("repeat(", 0) == 0) {
      auto parts = split(x.substr(7, x.size() - 8), ',');
      if (parts[0] == "auto-fill") e.repeat = RepeatKind::AutoFill;
      else if (parts[0] == "auto-fit") e.repeat = RepeatKind::AutoFit;
      else {
        e.repeat = RepeatKind::Count;
        e.count = static_cast<std::uint16_t>(number(parts[0]));
      }
      std::vector<std::string> inner_names;
      std::vector<std::vector<std::string>> names;
      bool any = false;
      for (auto& y : tokens(parts[1])) {
        if (y.front() == '[') {
          auto n = names_of(y);
          inner_names.insert(inner_names.end(), n.begin(), n.end());
          any = true;
        } else {
          names.push_back(inner_names);
          inner_names.clear();
          e.tracks.push_back(track(y));
        }
      }
      names.push_back(inner_names);
      if (any) e.names = names;
    } else {
      e.tracks.push_back(track(x));
    }
    // Names before this entry go on its first line.
    if (!pending.empty()) {
      if (e.names.empty()) e.names.assign(e.tracks.size() + 1, {});
      e.names[0].insert(e.names[0].begin(), pending.begin(), pending.end());
      pending.clear();
    }
    out.push_back(std::move(e));
  }
  if (!pending.empty() && !out.empty()) {
    TrackEntry& last = out.back();
    if (last.names.empty()) last.names.assign(last.tracks.size() + 1, {});
    last.names.back().insert(last.names.back().end(), pending.begin(), pending.end());
  }
  return out;
}

GridLine grid_line(const std::string& v) {
  auto t = tokens(v);
  if (t.empty() || t[0] == "auto") return GridLine::automatic();
  bool span = false;
  int n = 0;
  std::string name;
  for (auto& x : t) {
    if (x == "span") span = true;
    else if (std::isdigit(static_cast<unsigned char>(x[0])) || x[0] == '-') n = static_cast<int>(number(x));
    else name = x;
  }
  if (name.empty()) return span ? GridLine::span(static_cast<std::int16_t>(n ? n : 1))
                                : GridLine::line(static_cast<std::int16_t>(n));
  return span ? GridLine::named_span(name, static_cast<std::int16_t>(n ? n : 1))
              : GridLine::named(name, static_cast<std::int16_t>(n ? n : 1));
}

// "a / b": a start and an end; a lone name is used for both ends.
GridPlacement placement(const std::string& v) {
  auto parts = split(v, '/');
  GridPlacement p;
  p.start = grid_line(parts[0]);
  if (parts.size() > 1) p.end = grid_line(parts[1]);
  else if (!p.start.name.empty() && p.start.kind == GridLineKind::Line) p.end = p.start;
  return p;
}

std::vector<std::string> areas(const std::string& v) {
  std::vector<std::string> rows;
  std::size_t i = 0;
  while ((i = v.find_first_of("'\"", i)) != std::string::npos) {
    char q = v[i];
    std::size_t e = v.find(q, i + 1);
    rows.push_back(v.substr(i + 1, e - i - 1));
    i = e + 1;
  }
  return rows;
}

}  // namespace

Declarations parse_declarations(const std::string& text) {
  Declarations d;
  Style& s = d.style;
  s.display = Display::Block;
  s.position = Position::Static;
  bool zero_font = false;
  for (const std::string& decl : split(text, ';')) {
    if (decl.empty()) continue;
    auto colon = decl.find(':');
    std::string p = trim(decl.substr(0, colon));
    std::string v = trim(decl.substr(colon + 1));
    auto t = tokens(v);
    if (p == "display") {
      if (v == "flex" || v == "inline-flex") s.display = Display::Flex;
      else if (v == "grid" || v == "inline-grid") s.display = Display::Grid;
      else if (v == "none") s.display = Display::None;
      else if (v == "flow-root" || v == "inline-block") s.display = Display::FlowRoot;
      else s.display = Display::Block;
    } else if (p == "position") {
      s.position = v == "absolute" ? Position::Absolute : v == "relative" ? Position::Relative : Position::Static;
    } else if (p == "left") s.inset.left = dim(v);
    else if (p == "right") s.inset.right = dim(v);
    else if (p == "top") s.inset.top = dim(v);
    else if (p == "bottom") s.inset.bottom = dim(v);
    else if (p == "inset") s.inset = four(v);
    else if (p == "width") s.width = dim(v);
    else if (p == "height") s.height = dim(v);
    else if (p == "min-width") s.min_width = dim(v);
    else if (p == "min-height") s.min_height = dim(v);
    else if (p == "max-width") s.max_width = dim(v);
    else if (p == "max-height") s.max_height = dim(v);
    else if (p == "aspect-ratio") {
      auto parts = split(v, '/');
      s.aspect_ratio = parts.size() > 1 ? number(parts[0]) / number(parts[1]) : number(parts[0]);
    } else if (p == "margin") s.margin = four(v);
    else if (p == "margin-left") s.margin.left = dim(v);
    else if (p == "margin-right") s.margin.right = dim(v);
    else if (p == "margin-top") s.margin.top = dim(v);
    else if (p == "margin-bottom") s.margin.bottom = dim(v);
    else if (p == "padding") s.padding = four(v);
    else if (p == "padding-left") s.padding.left = dim(v);
    else if (p == "padding-right") s.padding.right = dim(v);
    else if (p == "padding-top") s.padding.top = dim(v);
    else if (p == "padding-bottom") s.padding.bottom = dim(v);
    else if (p == "border" || p == "border-width") {
      Dim w = dim(t[0]);
      s.border = p == "border" ? Edges<Dim>{w, w, w, w} : four(v);
    } else if (p == "border-left") s.border.left = dim(t[0]);
    else if (p == "border-right") s.border.right = dim(t[0]);
    else if (p == "border-top") s.border.top = dim(t[0]);
    else if (p == "border-bottom") s.border.bottom = dim(t[0]);
    else if (p == "gap") {
      s.row_gap = dim(t[0]);
      s.column_gap = dim(t.size() > 1 ? t[1] : t[0]);
    } else if (p == "row-gap") s.row_gap = dim(v);
    else if (p == "column-gap") s.column_gap = dim(v);
    else if (p == "flex") {
      s.flex_grow = number(t[0]);
      s.flex_shrink = t.size() > 1 ? number(t[1]) : 1.0f;
      s.flex_basis = t.size() > 2 ? dim(t[2]) : Dim::zero();
    } else if (p == "flex-grow") s.flex_grow = number(v);
    else if (p == "flex-shrink") s.flex_shrink = number(v);
    else if (p == "flex-basis") s.flex_basis = dim(v);
    else if (p == "flex-direction") {
      s.flex_direction = v == "column" ? FlexDirection::Column
                         : v == "row-reverse" ? FlexDirection::RowReverse
                         : v == "column-reverse" ? FlexDirection::ColumnReverse : FlexDirection::Row;
    } else if (p == "flex-wrap") {
      s.flex_wrap = v == "wrap" ? FlexWrap::Wrap : v == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
    } else if (p == "align-items") s.align_items = item(v);
    else if (p == "align-self") s.align_self = item(v);
    else if (p == "justify-items") s.justify_items = item(v);
    else if (p == "justify-self") s.justify_self = item(v);
    else if (p == "align-content") s.align_content = content(v);
    else if (p == "justify-content") s.justify_content = content(v);
    else if (p == "overflow" || p == "overflow-x" || p == "overflow-y") {
      auto o = [](const std::string& x) {
        return x == "clip" ? Overflow::Clip : x == "hidden" ? Overflow::Hidden
               : x == "scroll" ? Overflow::Scroll : Overflow::Visible;
      };
      if (p != "overflow-y") s.overflow_x = o(t[0]);
      if (p != "overflow-x") s.overflow_y = o(t.size() > 1 ? t[1] : t[0]);
    } else if (p == "grid-template-columns") s.grid_template_columns = track_list(v);
    else if (p == "grid-template-rows") s.grid_template_rows = track_list(v);
    else if (p == "grid-auto-columns") for (auto& x : t) s.grid_auto_columns.push_back(track(x));
    else if (p == "grid-auto-rows") for (auto& x : t) s.grid_auto_rows.push_back(track(x));
    else if (p == "grid-auto-flow") {
      bool dense = v.find("dense") != std::string::npos;
      bool column = v.find("column") != std::string::npos;
      s.grid_auto_flow = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                                : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
    } else if (p == "grid-template-areas") s.grid_template_areas = areas(v);
    else if (p == "grid-row") s.grid_row = placement(v);
    else if (p == "grid-column") s.grid_column = placement(v);
    else if (p == "grid-row-start") s.grid_row.start = grid_line(v);
    else if (p == "grid-row-end") s.grid_row.end = grid_line(v);
    else if (p == "grid-column-start") s.grid_column.start = grid_line(v);
    else if (p == "grid-column-end") s.grid_column.end = grid_line(v);
    else if (p == "grid-area") {
      auto parts = split(v, '/');
      if (parts.size() == 1) {
        s.grid_row = {GridLine::named(parts[0] + "-start"), GridLine::named(parts[0] + "-end")};
        s.grid_column = {GridLine::named(parts[0] + "-start"), GridLine::named(parts[0] + "-end")};
      } else {
        s.grid_row.start = grid_line(parts[0]);
        s.grid_column.start = grid_line(parts[1]);
        if (parts.size() > 2) s.grid_row.end = grid_line(parts[2]);
        if (parts.size() > 3) s.grid_column.end = grid_line(parts[3]);
      }
    } else if (p == "font-size") zero_font = v == "0" || v == "0px";
    else if (p == "line-height" || p == "vertical-align" || p == "box-sizing" || p == "background") {
    } else {
      throw std::runtime_error("unknown property " + p);
    }
  }
  d.measured_run = zero_font;
  return d;
}

OwnedTree::Measure box_run_measure(std::vector<Size<float>> boxes) {
  return [boxes = std::move(boxes)](OptSize known, Size<AvailableSpace> avail) {
    float limit = INFINITY;
    if (known.width) limit = *known.width;
    else if (avail.width.kind == AvailableKind::Definite) limit = avail.width.value;
    else if (avail.width.kind == AvailableKind::MinContent) limit = 0;
    float width = 0, height = 0, line_w = 0, line_h = 0;
    bool line_empty = true;
    for (Size<float> b : boxes) {
      if (!line_empty && line_w + b.width > limit) {
        width = std::max(width, line_w);
        height += line_h;
        line_w = line_h = 0;
        line_empty = true;
      }
      line_w += b.width;
      line_h = std::max(line_h, b.height);
      line_empty = false;
    }
    width = std::max(width, line_w);
    height += line_h;
    return Size<float>{known.width.value_or(width), known.height.value_or(height)};
  };
}

}  // namespace flexgrid::testing
