// Grid layout: the "Grid GridItem Placement Algorithm" and the "Track Sizing Algorithm" of CSS Grid
// Layout, with template areas and named lines.
#include <map>
#include <string>
#include <vector>

#include "absolute.hpp"
#include "align.hpp"
#include "sizing.hpp"

namespace flexgrid {

using namespace sizing;

namespace {

constexpr int LIMIT = GRID_LINE_LIMIT;

int clamp_line(int v) { return std::clamp(v, -LIMIT, LIMIT); }

// An item's lines on one axis, 0-based track indices [start, end) once placed.
struct Span {
  int start = 0, end = 0;
  bool definite = false;
  int length() const { return end - start; }
};

struct GridItem {
  NodeId node = 0;
  Span col, row;
  int col_span = 1, row_span = 1;
  Edges<Opt> margin;
  Size<Opt> size, min, max;
  Opt ratio;
  Align justify, align;
  Position position = Position::Relative;
  Edges<Dim> inset;
  bool scroll_x = false, scroll_y = false;
  Size<Opt> min_size;  // its min-width and min-height where they do not need the area
  Size<float> pb;
  Size<float> area;  // its grid area, once the tracks are placed
  bool in_baseline = false;  // aligned to its start row's shared baseline
  float baseline = 0;        // from its margin-box top
  float shim = 0;            // space above it that baseline alignment adds
  float placed_baseline = 0; // in the container's border box, once placed
  Size<float> baseline_size;  // the box its baseline was found in
};

struct Track {
  TrackSize size;
  float base = 0, limit = 0;
  float offset = 0;
  bool auto_fit = false;   // repeated by auto-fit
  bool collapsed = false;  // an empty auto-fit track: no size, no gutter
};

// The expanded track list and line names of one axis.
struct AxisGrid {
  std::vector<TrackSize> explicit_tracks;
  std::vector<bool> auto_fit;  // per explicit track
  std::map<std::string, std::vector<int>> names;  // 1-based explicit line numbers
  std::vector<TrackSize> auto_tracks;
  int explicit_count() const { return static_cast<int>(explicit_tracks.size()); }
};

float breadth_fixed(const Breadth& b, Opt ref, bool& ok) {
  ok = true;
  if (b.kind == BreadthKind::Length) return nonneg(b.value);
  if (b.kind == BreadthKind::Percent && ref) return nonneg(b.value * *ref);
  ok = false;
  return 0;
}

void add_names(AxisGrid& g, const std::vector<std::string>& names, int line) {
  for (const std::string& n : names) {
    auto& v = g.names[n];
    if (v.empty() || v.back() != line) v.push_back(line);
  }
}

// Expands repeat() entries; auto-fill/auto-fit repeat as often as fits in `room`.
AxisGrid expand(const std::vector<TrackEntry>& entries, const std::vector<TrackSize>& autos,
                Opt room, Opt room_max, float gap) {
  AxisGrid g;
  g.auto_tracks = autos;
  Opt space = room ? room : room_max;
  for (const TrackEntry& e : entries) {
    if (e.tracks.empty()) continue;
    int count = 1;
    if (e.repeat == RepeatKind::Count) count = std::max<int>(e.count, 1);
    if (e.repeat == RepeatKind::AutoFill || e.repeat == RepeatKind::AutoFit) {
      count = 1;
      if (space) {
        float fixed_other = 0;
        int other_tracks = 0;
        for (const TrackEntry& o : entries) {
          if (&o == &e) continue;
          for (const TrackSize& t : o.tracks) {
            bool ok;
            float v = breadth_fixed(t.max.kind == BreadthKind::Length || t.max.kind == BreadthKind::Percent ? t.max : t.min, room, ok);
            fixed_other += v;
            ++other_tracks;
          }
        }
        float one = 0;
        for (const TrackSize& t : e.tracks) {
          bool ok;
          float v = breadth_fixed(t.max.kind == BreadthKind::Length || t.max.kind == BreadthKind::Percent ? t.max : t.min, room, ok);
          one += v;
        }
        float per = one + gap * static_cast<float>(e.tracks.size());
        float avail = *space - fixed_other - gap * static_cast<float>(other_tracks) + gap;
        // In floating point until the count is known to fit an int.
        if (per > 0) {
          const float fits = std::floor(avail / per);
          count = std::isfinite(fits) ? static_cast<int>(std::clamp(fits, 1.0f, static_cast<float>(LIMIT))) : LIMIT;
        }
      }
    }
    count = std::min(count, LIMIT);
    for (int r = 0; r < count; ++r) {
      for (std::size_t t = 0; t < e.tracks.size(); ++t) {
        if (t < e.names.size()) add_names(g, e.names[t], g.explicit_count() + 1);
        g.explicit_tracks.push_back(e.tracks[t]);
        g.auto_fit.push_back(e.repeat == RepeatKind::AutoFit);
        if (g.explicit_count() >= LIMIT) break;
      }
      if (e.names.size() > e.tracks.size()) add_names(g, e.names.back(), g.explicit_count() + 1);
      if (g.explicit_count() >= LIMIT) break;
    }
  }
  return g;
}

struct Area {
  int row_start, row_end, col_start, col_end;
};

// Named areas of grid-template-areas; a name that is not one rectangle is ignored.
std::map<std::string, Area> parse_areas(const std::vector<std::string>& rows, int& row_count, int& col_count) {
  std::map<std::string, Area> found;
  std::map<std::string, int> cells;
  row_count = static_cast<int>(std::min<std::size_t>(rows.size(), LIMIT));
  col_count = 0;
  for (int r = 0; r < row_count; ++r) {
    std::vector<std::string> names;
    std::string cur;
    for (char c : rows[static_cast<std::size_t>(r)] + " ") {
      if (c == ' ' || c == '\t') {
        if (!cur.empty()) names.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    col_count = std::max(col_count, static_cast<int>(std::min<std::size_t>(names.size(), LIMIT)));
    for (int c = 0; c < static_cast<int>(names.size()) && c < LIMIT; ++c) {
      const std::string& n = names[static_cast<std::size_t>(c)];
      if (n.find_first_not_of('.') == std::string::npos) continue;
      auto it = found.find(n);
      if (it == found.end()) found[n] = {r, r + 1, c, c + 1};
      else {
        Area& a = it->second;
        a.row_start = std::min(a.row_start, r);
        a.row_end = std::max(a.row_end, r + 1);
        a.col_start = std::min(a.col_start, c);
        a.col_end = std::max(a.col_end, c + 1);
      }
      ++cells[n];
    }
  }
  for (auto it = found.begin(); it != found.end();) {
    const Area& a = it->second;
    if ((a.row_end - a.row_start) * (a.col_end - a.col_start) != cells[it->first]) it = found.erase(it);
    else ++it;
  }
  return found;
}

// A line of a placement as a 1-based line number (may be out of the explicit grid).
int resolve_line(const GridLine& l, const AxisGrid& g, bool is_start) {
  const int last = g.explicit_count() + 1;
  if (l.name.empty()) {
    int n = l.value;
    if (n > 0) return clamp_line(n);
    return clamp_line(last + 1 + n);
  }
  const std::vector<int>* lines = nullptr;
  auto it = g.names.find(l.name);
  if (it != g.names.end()) lines = &it->second;
  else {
    auto side = g.names.find(l.name + (is_start ? "-start" : "-end"));
    if (side != g.names.end()) lines = &side->second;
  }
  int n = l.value == 0 ? 1 : l.value;
  int count = lines ? static_cast<int>(lines->size()) : 0;
  if (n > 0) {
    if (n <= count) return (*lines)[static_cast<std::size_t>(n - 1)];
    return clamp_line(last + (n - count));
  }
  int k = -n;
  if (k <= count) return (*lines)[static_cast<std::size_t>(count - k)];
  return clamp_line(1 - (k - count));
}

// The named span from `from` in the given direction.
int named_span_end(const GridLine& l, const AxisGrid& g, int from, bool forward) {
  auto it = g.names.find(l.name);
  int n = std::max<int>(l.value, 1);
  if (it != g.names.end()) {
    const auto& v = it->second;
    if (forward) {
      for (int line : v)
        if (line > from && --n == 0) return line;
    } else {
      for (auto r = v.rbegin(); r != v.rend(); ++r)
        if (*r < from && --n == 0) return *r;
    }
  }
  return forward ? clamp_line(std::max(from, g.explicit_count() + 1) + n) : clamp_line(std::min(from, 1) - n);
}

// Lines of a definite area, at least one track apart (a named span clamped at the line limit
// may come back to its own start line).
Span definite_span(int a, int b) {
  if (a > b) std::swap(a, b);
  if (a == b) b = a + 1;
  return {a, b, true};
}

// Resolves a placement to 1-based lines when definite; otherwise its span.
Span resolve_placement(const GridPlacement& p, const AxisGrid& g, int& span) {
  const GridLine& s = p.start;
  const GridLine& e = p.end;
  auto span_of = [](const GridLine& l) { return std::clamp<int>(l.value <= 0 ? 1 : l.value, 1, LIMIT); };
  const bool s_line = s.kind == GridLineKind::Line && (s.value != 0 || !s.name.empty());
  const bool e_line = e.kind == GridLineKind::Line && (e.value != 0 || !e.name.empty());
  span = 1;
  Span r;
  if (s_line && e_line) {
    r = definite_span(resolve_line(s, g, true), resolve_line(e, g, false));
  } else if (s_line) {
    int a = resolve_line(s, g, true);
    int b = a + 1;
    if (e.kind == GridLineKind::Span) b = e.name.empty() ? a + span_of(e) : named_span_end(e, g, a, true);
    r = definite_span(a, b);
  } else if (e_line) {
    int b = resolve_line(e, g, false);
    int a = b - 1;
    if (s.kind == GridLineKind::Span) a = s.name.empty() ? b - span_of(s) : named_span_end(s, g, b, false);
    r = definite_span(a, b);
  }
  if (r.definite) {
    span = r.length();
    return r;
  }
  if (s.kind == GridLineKind::Span) span = s.name.empty() ? span_of(s) : 1;
  else if (e.kind == GridLineKind::Span) span = e.name.empty() ? span_of(e) : 1;
  return {0, 0, false};
}

// Occupied cells, rows growing on demand.
struct Occupancy {
  int cols = 0;
  std::vector<bool> cells;
  int rows() const { return cols ? static_cast<int>(cells.size()) / cols : 0; }
  bool free(int r0, int r1, int c0, int c1) const {
    if (c0 < 0 || c1 > cols) return false;
    for (int r = r0; r < std::min(r1, rows()); ++r)
      for (int c = c0; c < c1; ++c)
        if (cells[static_cast<std::size_t>(r * cols + c)]) return false;
    return true;
  }
  void mark(int r0, int r1, int c0, int c1) {
    if (r1 > rows()) cells.resize(static_cast<std::size_t>(r1 * cols), false);
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c) cells[static_cast<std::size_t>(r * cols + c)] = true;
  }
};

struct Grid {
  TreeRef tree;
  NodeId node;
  const Style& style;
  const LayoutInput& in;
  Edges<float> pb;
  Size<float> pb_sum;
  Size<Opt> known, lo, hi, inner;
  std::vector<GridItem> items;
  std::vector<Track> cols, rows;
  float col_gap = 0, row_gap = 0;
  int col_offset = 0, row_offset = 0;  // implicit tracks before the explicit grid
  bool any_absolute = false;
  bool laid_out = false;  // a child request laid out part of the subtree in full

  Grid(TreeRef t, NodeId n, const LayoutInput& i) : tree(t), node(n), style(t.style(n)), in(i) {}

  void determine_sizes() {
    const ContainerBox box = container_box(style, in);
    pb = box.pb;
    pb_sum = box.pb_sum;
    known = box.known;
    lo = box.lo;
    hi = box.hi;
    inner = {minus(known.width, pb_sum.width), minus(known.height, pb_sum.height)};
  }

  // "Grid GridItem Placement Algorithm".
  void place_items(const AxisGrid& cg, const AxisGrid& rg) {
    const bool column_flow = style.grid_auto_flow == GridAutoFlow::Column || style.grid_auto_flow == GridAutoFlow::ColumnDense;
    const bool dense = style.grid_auto_flow == GridAutoFlow::RowDense || style.grid_auto_flow == GridAutoFlow::ColumnDense;
    const Opt pw = inner.width;
    for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) {
      NodeId c = tree.child(node, i);
      const Style& s = tree.style(c);
      if (s.display == Display::None) {
        hide_child(tree, c);
        continue;
      }
      if (s.position == Position::Absolute) {
        any_absolute = true;
        continue;
      }
      GridItem it;
      it.node = c;
      it.col = resolve_placement(s.grid_column, cg, it.col_span);
      it.row = resolve_placement(s.grid_row, rg, it.row_span);
      it.margin = {resolve_margin(s.margin.left, pw), resolve_margin(s.margin.right, pw),
                   resolve_margin(s.margin.top, pw), resolve_margin(s.margin.bottom, pw)};
      it.ratio = ratio(s);
      it.justify = s.justify_self.set() ? s.justify_self : style.justify_items;
      it.align = s.align_self.set() ? s.align_self : style.align_items;
      it.position = s.position;
      it.inset = s.inset;
      it.scroll_x = is_scroll_container(s.overflow_x);
      it.scroll_y = is_scroll_container(s.overflow_y);
      it.min_size = own_sizes(s, {std::nullopt, std::nullopt}).min;
      Edges<float> ipb = add(padding(s, pw), border(s, pw));
      Size<float> g = scrollbar_gutter(s);
      it.pb = {horizontal(ipb) + g.width, vertical(ipb) + g.height};
      items.push_back(it);
    }
    // Work in the flow's own axes: "major" is the axis auto-placement walks first.
    auto major = [&](GridItem& it) -> Span& { return column_flow ? it.row : it.col; };
    auto minor = [&](GridItem& it) -> Span& { return column_flow ? it.col : it.row; };
    auto major_span = [&](GridItem& it) { return column_flow ? it.row_span : it.col_span; };
    auto minor_span = [&](GridItem& it) { return column_flow ? it.col_span : it.row_span; };
    const int major_explicit = column_flow ? rg.explicit_count() : cg.explicit_count();
    const int minor_explicit = column_flow ? cg.explicit_count() : rg.explicit_count();

    // Track indices from 0: implicit tracks before the explicit grid shift everything.
    int min_col = 1, min_row = 1;
    for (GridItem& it : items) {
      if (it.col.definite) min_col = std::min(min_col, it.col.start);
      if (it.row.definite) min_row = std::min(min_row, it.row.start);
    }
    col_offset = 1 - min_col;
    row_offset = 1 - min_row;
    for (GridItem& it : items) {
      if (it.col.definite) { it.col.start += col_offset - 1; it.col.end += col_offset - 1; }
      if (it.row.definite) { it.row.start += row_offset - 1; it.row.end += row_offset - 1; }
    }
    const int major_shift = column_flow ? row_offset : col_offset;
    int max_major = major_explicit + major_shift;
    for (GridItem& it : items) {
      if (major(it).definite) max_major = std::max(max_major, major(it).end);
      else max_major = std::max(max_major, major_span(it));
    }
    Occupancy occ;
    occ.cols = std::max(max_major, 1);  // lines and spans are clamped, so this stays small
    // 1. Items with both axes definite.
    for (GridItem& it : items)
      if (major(it).definite && minor(it).definite)
        occ.mark(minor(it).start, minor(it).end, major(it).start, major(it).end);
    // 2. Items locked to a minor track ("a given row" in row flow).
    std::vector<int> row_cursor;
    for (GridItem& it : items) {
      if (!minor(it).definite || major(it).definite) continue;
      int r = minor(it).start;
      if (static_cast<int>(row_cursor.size()) <= r) row_cursor.resize(static_cast<std::size_t>(r + 1), 0);
      int c = dense ? 0 : row_cursor[static_cast<std::size_t>(r)];
      int span = std::min(major_span(it), occ.cols);
      while (c + span <= occ.cols && !occ.free(minor(it).start, minor(it).end, c, c + span)) ++c;
      if (c + span > occ.cols) {  // no room: widen the grid
        c = occ.cols;
        Occupancy wider;
        wider.cols = occ.cols + span;
        wider.cells.assign(static_cast<std::size_t>(occ.rows() * wider.cols), false);
        for (int rr = 0; rr < occ.rows(); ++rr)
          for (int cc = 0; cc < occ.cols; ++cc)
            wider.cells[static_cast<std::size_t>(rr * wider.cols + cc)] = occ.cells[static_cast<std::size_t>(rr * occ.cols + cc)];
        occ = std::move(wider);
      }
      major(it) = {c, c + span, true};
      occ.mark(minor(it).start, minor(it).end, c, c + span);
      row_cursor[static_cast<std::size_t>(r)] = c + span;
    }
    // 4. The rest, with the auto-placement cursor.
    int cur_r = 0, cur_c = 0;
    for (GridItem& it : items) {
      if (minor(it).definite) continue;
      int rs = std::min(minor_span(it), LIMIT);
      if (dense) { cur_r = 0; cur_c = 0; }
      if (major(it).definite) {
        int c = major(it).start;
        if (!dense && c < cur_c) ++cur_r;
        cur_c = c;
        while (!occ.free(cur_r, cur_r + rs, major(it).start, major(it).end)) ++cur_r;
        minor(it) = {cur_r, cur_r + rs, true};
      } else {
        int span = std::min(major_span(it), occ.cols);
        for (;;) {
          if (cur_c + span > occ.cols) { cur_c = 0; ++cur_r; continue; }
          if (occ.free(cur_r, cur_r + rs, cur_c, cur_c + span)) break;
          ++cur_c;
        }
        major(it) = {cur_c, cur_c + span, true};
        minor(it) = {cur_r, cur_r + rs, true};
      }
      occ.mark(minor(it).start, minor(it).end, major(it).start, major(it).end);
      if (!dense) cur_c = major(it).end;
    }
    const int minor_shift = column_flow ? col_offset : row_offset;
    int minor_count = std::max(occ.rows(), minor_explicit + minor_shift);
    for (GridItem& it : items) minor_count = std::max(minor_count, minor(it).end);
    int major_count = occ.cols;
    for (GridItem& it : items) major_count = std::max(major_count, major(it).end);
    make_tracks(cg, cols, col_offset, column_flow ? minor_count : major_count);
    make_tracks(rg, rows, row_offset, column_flow ? major_count : minor_count);
    collapse_empty_auto_fit(cols, true);
    collapse_empty_auto_fit(rows, false);
  }

  void collapse_empty_auto_fit(std::vector<Track>& tracks, bool columns) {
    std::vector<bool> used(tracks.size(), false);
    for (const GridItem& it : items) {
      const Span& sp = columns ? it.col : it.row;
      for (int k = std::max(sp.start, 0); k < sp.end && k < static_cast<int>(tracks.size()); ++k)
        used[static_cast<std::size_t>(k)] = true;
    }
    for (std::size_t k = 0; k < tracks.size(); ++k)
      if (tracks[k].auto_fit && !used[k]) {
        tracks[k].collapsed = true;
        tracks[k].size = TrackSize::of(Breadth::length(0));
      }
  }

  static int open_tracks(const std::vector<Track>& tracks) {
    int n = 0;
    for (const Track& t : tracks) n += !t.collapsed;
    return n;
  }

  void make_tracks(const AxisGrid& g, std::vector<Track>& out, int before, int total) {
    out.clear();
    const auto& autos = g.auto_tracks;
    const int n_auto = static_cast<int>(autos.size());
    for (int i = 0; i < total; ++i) {
      Track t;
      int e = i - before;
      if (e >= 0 && e < g.explicit_count()) {
        t.size = g.explicit_tracks[static_cast<std::size_t>(e)];
        t.auto_fit = e < static_cast<int>(g.auto_fit.size()) && g.auto_fit[static_cast<std::size_t>(e)];
      }
      else if (n_auto == 0) t.size = TrackSize{};
      else if (e >= g.explicit_count()) t.size = autos[static_cast<std::size_t>((e - g.explicit_count()) % n_auto)];
      else t.size = autos[static_cast<std::size_t>(((e % n_auto) + n_auto) % n_auto)];
      out.push_back(t);
    }
  }


  // An item's outer size on one axis for a content size (with its baseline shim in rows).
  float contribution(const GridItem& it, bool columns, AvailableSpace a) {
    const float margins = columns ? or_zero(it.margin.left) + or_zero(it.margin.right)
                                  : or_zero(it.margin.top) + or_zero(it.margin.bottom);
    Size<Opt> k;
    Size<AvailableSpace> av{a, AvailableSpace::max_content()};
    if (!columns) {
      float w = std::max(it.area.width - or_zero(it.margin.left) - or_zero(it.margin.right), 0.0f);
      k.width = w;
      av = {AvailableSpace::definite(w), a};
    }
    // Percentages of an item resolve against its grid area, which is not sized yet.
    LayoutInput q = size_query(k, {std::nullopt, std::nullopt}, av, SizingMode::InherentSize,
                               columns ? RequestedAxis::Horizontal : RequestedAxis::Vertical);
    Size<float> r = child_layout(tree, it.node, q, laid_out).size;
    return (columns ? r.width : r.height) + margins + (columns ? 0.0f : it.shim);
  }

  // Content contributions of an item on one axis (outer sizes), each measured when first
  // asked: most tracks need only one of them.
  class Contributions {
   public:
    Contributions(Grid& g, const GridItem& it, bool columns, AvailableSpace constraint)
        : g_(&g), it_(&it), columns_(columns), constraint_(constraint) {}
    float min_content() const {
      if (!min_) min_ = g_->contribution(*it_, columns_, AvailableSpace::min_content());
      return *min_;
    }
    float max_content() const {
      if (!max_) max_ = g_->contribution(*it_, columns_, AvailableSpace::max_content());
      return *max_;
    }
    // The minimum contribution: an explicit minimum size, else the content size the sizing
    // constraint asks for (nothing for a scroll container).
    float minimum() const {
      const GridItem& it = *it_;
      Opt min = columns_ ? it.min_size.width : it.min_size.height;
      const float margins = columns_ ? or_zero(it.margin.left) + or_zero(it.margin.right)
                                     : or_zero(it.margin.top) + or_zero(it.margin.bottom);
      const float shim = columns_ ? 0.0f : it.shim;
      if (min) return *min + margins + shim;
      if (columns_ ? it.scroll_x : it.scroll_y) return (columns_ ? it.pb.width : it.pb.height) + margins + shim;
      return constraint_.kind == AvailableKind::MaxContent ? max_content() : min_content();
    }

   private:
    Grid* g_;
    const GridItem* it_;
    bool columns_;
    AvailableSpace constraint_;
    mutable Opt min_, max_;
  };

  static bool intrinsic_min(const TrackSize& t) {
    return t.min.kind == BreadthKind::Auto || t.min.kind == BreadthKind::MinContent ||
           t.min.kind == BreadthKind::MaxContent || t.min.kind == BreadthKind::Fr ||
           t.min.kind == BreadthKind::FitContent;
  }
  static bool flexible(const TrackSize& t) { return t.max.kind == BreadthKind::Fr; }
  static float fr(const TrackSize& t) { return nonneg(t.max.value); }

  // "Track Sizing Algorithm" for one axis.
  void size_tracks(std::vector<Track>& tracks, bool columns, Opt space, AvailableSpace constraint, float gap,
                   Align content_alignment) {
    const Opt ref = space;
    for (Track& t : tracks) {
      bool ok;
      TrackSize ts = t.size;
      if (ts.min.kind == BreadthKind::Percent && !ref) ts.min = Breadth::automatic();
      if (ts.max.kind == BreadthKind::Percent && !ref) ts.max = Breadth::automatic();
      if (ts.min.kind == BreadthKind::Fr) ts.min = Breadth::automatic();
      t.size = ts;
      t.base = breadth_fixed(ts.min, ref, ok);
      float lim = breadth_fixed(ts.max, ref, ok);
      t.limit = ok ? std::max(lim, t.base) : INFINITY;
    }
    const int n = static_cast<int>(tracks.size());
    auto span_of = [&](const GridItem& it) { return columns ? it.col : it.row; };
    auto gaps_in = [&](const Span& sp) { return gap * static_cast<float>(sp.length() - 1); };
    std::vector<Contributions> contrib;
    contrib.reserve(items.size());
    for (const GridItem& it : items) contrib.emplace_back(*this, it, columns, constraint);
    auto get = [&](std::size_t i) -> const Contributions& { return contrib[i]; };
    // Items of span 1 on non-flexible tracks.
    for (std::size_t i = 0; i < items.size(); ++i) {
      Span sp = span_of(items[i]);
      if (sp.length() != 1 || sp.start >= n) continue;
      Track& t = tracks[static_cast<std::size_t>(sp.start)];
      if (flexible(t.size) && t.size.min.kind != BreadthKind::Auto) continue;
      bool intrinsic_any = intrinsic_min(t.size) || (t.limit == INFINITY);
      if (!intrinsic_any) continue;
      const Contributions& c = get(i);
      switch (t.size.min.kind) {
        case BreadthKind::MinContent: t.base = std::max(t.base, c.min_content()); break;
        case BreadthKind::MaxContent: t.base = std::max(t.base, c.max_content()); break;
        case BreadthKind::Auto: t.base = std::max(t.base, c.minimum()); break;
        default: break;
      }
      if (flexible(t.size)) continue;
      float want = -1;
      switch (t.size.max.kind) {
        case BreadthKind::MinContent: want = c.min_content(); break;
        case BreadthKind::MaxContent:
        case BreadthKind::Auto: want = c.max_content(); break;
        case BreadthKind::FitContent: {
          float limit = t.size.max.fit_percent ? (ref ? t.size.max.value * *ref : INFINITY) : t.size.max.value;
          want = std::min(c.max_content(), std::max(nonneg(limit), c.min_content()));
          break;
        }
        default: break;
      }
      if (want >= 0) t.limit = t.limit == INFINITY ? want : std::max(t.limit, want);
    }
    for (Track& t : tracks) if (t.limit != INFINITY) t.limit = std::max(t.limit, t.base);
    // Items spanning several tracks, by growing span; then items crossing flexible tracks.
    std::vector<std::size_t> multi;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (span_of(items[i]).length() > 1 && span_of(items[i]).end <= n) multi.push_back(i);
    std::stable_sort(multi.begin(), multi.end(), [&](std::size_t a, std::size_t b) {
      return span_of(items[a]).length() < span_of(items[b]).length();
    });
    for (bool flex_pass : {false, true}) {
      for (std::size_t i : multi) {
        Span sp = span_of(items[i]);
        bool crosses = false;
        for (int k = sp.start; k < sp.end; ++k) crosses |= flexible(tracks[static_cast<std::size_t>(k)].size);
        if (crosses != flex_pass) continue;
        const Contributions& c = get(i);
        float base_sum = gaps_in(sp);
        std::vector<Track*> grow;
        for (int k = sp.start; k < sp.end; ++k) {
          Track& t = tracks[static_cast<std::size_t>(k)];
          base_sum += t.base;
          if (flex_pass ? flexible(t.size) : intrinsic_min(t.size)) grow.push_back(&t);
        }
        float extra = c.minimum() - base_sum;
        if (extra > 0 && !grow.empty())
          for (Track* t : grow) t->base += extra / static_cast<float>(grow.size());
        if (flex_pass) continue;
        float limit_sum = gaps_in(sp);
        std::vector<Track*> grow_limit;
        for (int k = sp.start; k < sp.end; ++k) {
          Track& t = tracks[static_cast<std::size_t>(k)];
          limit_sum += t.limit == INFINITY ? t.base : t.limit;
          if (t.limit == INFINITY || t.size.max.kind == BreadthKind::MaxContent ||
              t.size.max.kind == BreadthKind::Auto || t.size.max.kind == BreadthKind::MinContent)
            grow_limit.push_back(&t);
        }
        float more = c.max_content() - limit_sum;
        for (Track* t : grow_limit) {
          float cur = t->limit == INFINITY ? t->base : t->limit;
          t->limit = cur + (more > 0 ? more / static_cast<float>(grow_limit.size()) : 0);
        }
      }
    }
    for (Track& t : tracks) {
      if (t.limit == INFINITY) t.limit = t.base;
      t.limit = std::max(t.limit, t.base);
    }
    float gaps = gap * static_cast<float>(std::max(open_tracks(tracks) - 1, 0));
    auto used = [&] {
      float sum = gaps;
      for (const Track& t : tracks) sum += t.base;
      return sum;
    };
    // Maximize tracks.
    if (space) {
      for (int round = 0; round < n + 1; ++round) {
        float free = *space - used();
        if (free <= 0) break;
        int growable = 0;
        for (const Track& t : tracks) growable += !flexible(t.size) && t.base < t.limit;
        if (!growable) break;
        float share = free / static_cast<float>(growable);
        for (Track& t : tracks)
          if (!flexible(t.size) && t.base < t.limit) t.base = std::min(t.limit, t.base + share);
      }
    } else if (constraint.kind != AvailableKind::MinContent) {
      for (Track& t : tracks) if (!flexible(t.size)) t.base = t.limit;
    }
    // Expand flexible tracks.
    bool any_flex = false;
    for (const Track& t : tracks) any_flex |= flexible(t.size);
    if (any_flex) {
      float size = 0;
      if (space) {
        std::vector<bool> inflexible(static_cast<std::size_t>(n), false);
        for (int round = 0; round < n + 1; ++round) {
          float leftover = *space - gaps, flex_sum = 0;
          for (int k = 0; k < n; ++k) {
            const Track& t = tracks[static_cast<std::size_t>(k)];
            if (flexible(t.size) && !inflexible[static_cast<std::size_t>(k)]) flex_sum += fr(t.size);
            else leftover -= t.base;
          }
          size = leftover / std::max(flex_sum, 1.0f);
          bool changed = false;
          for (int k = 0; k < n; ++k) {
            const Track& t = tracks[static_cast<std::size_t>(k)];
            if (flexible(t.size) && !inflexible[static_cast<std::size_t>(k)] && t.base > size * fr(t.size)) {
              inflexible[static_cast<std::size_t>(k)] = true;
              changed = true;
            }
          }
          if (!changed) break;
        }
      } else if (constraint.kind != AvailableKind::MinContent) {
        for (const Track& t : tracks)
          if (flexible(t.size)) size = std::max(size, fr(t.size) > 1 ? t.base / fr(t.size) : t.base);
        for (std::size_t i = 0; i < items.size(); ++i) {
          Span sp = span_of(items[i]);
          if (sp.end > n) continue;
          float flex_sum = 0, fixed = gaps_in(sp);
          for (int k = sp.start; k < sp.end; ++k) {
            const Track& t = tracks[static_cast<std::size_t>(k)];
            if (flexible(t.size)) flex_sum += fr(t.size);
            else fixed += t.base;
          }
          if (flex_sum > 0) size = std::max(size, (get(i).max_content() - fixed) / std::max(flex_sum, 1.0f));
        }
      }
      for (Track& t : tracks)
        if (flexible(t.size)) t.base = std::max(t.base, size * fr(t.size));
    }
    // Stretch auto tracks.
    std::uint8_t k = content_alignment.keyword;
    if (space && (k == 0 || k == content_align::STRETCH)) {
      float free = *space - used();
      int autos = 0;
      for (const Track& t : tracks) autos += t.size.max.kind == BreadthKind::Auto;
      if (free > 0 && autos)
        for (Track& t : tracks)
          if (t.size.max.kind == BreadthKind::Auto) t.base += free / static_cast<float>(autos);
    }
  }

  // Places tracks with justify-/align-content; collapsed tracks take no gutter.
  void position_tracks(std::vector<Track>& tracks, float inner_size, float gap, Align a, float start) {
    const int open = open_tracks(tracks);
    float sum = sum_tracks(tracks, gap);
    align::Distribution d = align::distribute(a, inner_size - sum, open, false, content_align::START);
    float pos = start + d.first;
    bool first = true;
    for (Track& t : tracks) {
      if (t.collapsed) {
        t.offset = first ? pos : pos - gap - d.between;
        continue;
      }
      first = false;
      t.offset = pos;
      pos += t.base + gap + d.between;
    }
  }

  // The size of the tracks an item spans, with the gutters between them.
  static float area_size(const std::vector<Track>& tracks, const Span& sp) {
    if (sp.end <= sp.start || tracks.empty()) return 0;
    const Track& a = tracks[static_cast<std::size_t>(sp.start)];
    const Track& b = tracks[static_cast<std::size_t>(std::min<int>(sp.end, static_cast<int>(tracks.size())) - 1)];
    return b.offset + b.base - a.offset;
  }

  float sum_tracks(const std::vector<Track>& tracks, float gap) const {
    float s = gap * static_cast<float>(std::max(open_tracks(tracks) - 1, 0));
    for (const Track& t : tracks) s += t.base;
    return s;
  }

  // Absolutely positioned children on grid lines: their grid area is the containing block;
  // an auto line, or one outside the grid, is the padding edge.
  void lay_out_placed_absolute(const AxisGrid& cg, const AxisGrid& rg, Size<float> box) {
    const Edges<float> b = border(style, in.parent_size.width);
    const Size<float> g = scrollbar_gutter(style);
    const float x0 = b.left, y0 = b.top;
    const float x1 = box.width - b.right - g.width, y1 = box.height - b.bottom - g.height;
    auto edge = [](const std::vector<Track>& tracks, int line, int offset, float lo, float hi, bool is_start,
                   bool known) {
      int k = line - 1 + offset;  // track index starting at this line
      if (!known || k < 0 || k > static_cast<int>(tracks.size())) return is_start ? lo : hi;
      if (k == static_cast<int>(tracks.size())) {
        const Track& t = tracks.back();
        return t.offset + t.base;
      }
      return tracks[static_cast<std::size_t>(k)].offset;
    };
    for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) {
      NodeId c = tree.child(node, i);
      const Style& s = tree.style(c);
      if (s.position != Position::Absolute || s.display == Display::None || !absolute::placed_by_grid(style, s))
        continue;
      int span;
      auto line_of = [&](const GridPlacement& p, const AxisGrid& ag, bool start, bool& known) {
        GridPlacement q = p;
        if (start) q.end = GridLine::automatic();
        else q.start = GridLine::automatic();
        const GridLine& l = start ? p.start : p.end;
        known = l.kind == GridLineKind::Line && (l.value != 0 || !l.name.empty());
        if (!known) return 0;
        Span sp = resolve_placement(q, ag, span);
        return start ? sp.start : sp.end;
      };
      bool ks, ke;
      int cs = line_of(s.grid_column, cg, true, ks), ce = line_of(s.grid_column, cg, false, ke);
      float left = cols.empty() ? x0 : edge(cols, cs, col_offset, x0, x1, true, ks);
      float right = cols.empty() ? x1 : edge(cols, ce, col_offset, x0, x1, false, ke);
      int rs = line_of(s.grid_row, rg, true, ks), re = line_of(s.grid_row, rg, false, ke);
      float top = rows.empty() ? y0 : edge(rows, rs, row_offset, y0, y1, true, ks);
      float bottom = rows.empty() ? y1 : edge(rows, re, row_offset, y0, y1, false, ke);
      absolute::lay_out(tree, c, {left, top}, {std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)},
                        {left, top});
    }
  }

  static bool stretches(Align a, Opt m0, Opt m1) {
    return (a.keyword == 0 || a.keyword == item_align::STRETCH) && m0 && m1;
  }

  // An item's border box in its grid area; without an area height (rows not sized yet) it
  // takes its content height.
  Size<float> item_size(const GridItem& it, const Style& s, OptSize area) {
    OwnSizes own = own_sizes(s, area);
    Size<Opt> size{clamp(own.size.width, own.min.width, own.max.width),
                   clamp(own.size.height, own.min.height, own.max.height)};
    const Edges<float> mz{or_zero(it.margin.left), or_zero(it.margin.right), or_zero(it.margin.top),
                          or_zero(it.margin.bottom)};
    const float area_w = *area.width;
    if (!size.width && !(it.ratio && size.height) && stretches(it.justify, it.margin.left, it.margin.right))
      size.width = std::max(clamp(area_w - horizontal(mz), own.min.width, own.max.width), it.pb.width);
    size = with_ratio(size, it.ratio);
    if (!size.width) {
      LayoutInput q = size_query({std::nullopt, size.height}, area,
                                 {AvailableSpace::definite(std::max(area_w - horizontal(mz), 0.0f)),
                                  area.height ? AvailableSpace::definite(*area.height) : AvailableSpace::max_content()},
                                 SizingMode::InherentSize, RequestedAxis::Horizontal);
      size.width = child_layout(tree, it.node, q, laid_out).size.width;
    }
    if (!size.height && area.height && stretches(it.align, it.margin.top, it.margin.bottom))
      size.height = std::max(clamp(*area.height - vertical(mz), own.min.height, own.max.height), it.pb.height);
    size = with_ratio(size, it.ratio);
    if (!size.height) {
      LayoutInput q = size_query({size.width, std::nullopt}, area,
                                 {AvailableSpace::definite(*size.width),
                                  area.height ? AvailableSpace::definite(std::max(*area.height - vertical(mz), 0.0f))
                                              : AvailableSpace::max_content()},
                                 SizingMode::InherentSize, RequestedAxis::Vertical);
      size.height = child_layout(tree, it.node, q, laid_out).size.height;
    }
    return {*size.width, *size.height};
  }

  // "Baseline Alignment": items aligned to baseline share one baseline per start row. Their
  // shims (the space that aligns them) count in the row sizes.
  void determine_baselines() {
    std::map<int, float> shared;
    for (GridItem& it : items) {
      it.in_baseline = it.align.keyword == item_align::BASELINE && it.margin.top && it.margin.bottom;
      if (!it.in_baseline) continue;
      const OptSize area{it.area.width, std::nullopt};
      const Size<float> size = item_size(it, tree.style(it.node), area);
      it.baseline_size = size;
      LayoutInput q = full_layout({size.width, size.height}, area,
                                  {AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)});
      const float b = child_layout(tree, it.node, q, laid_out).first_baseline;
      it.baseline = *it.margin.top + (std::isnan(b) ? size.height : b);
      auto [at, fresh] = shared.try_emplace(it.row.start, it.baseline);
      if (!fresh) at->second = std::max(at->second, it.baseline);
    }
    for (GridItem& it : items)
      if (it.in_baseline) it.shim = shared[it.row.start] - it.baseline;
  }

  // The container's first baseline: that of its first row's baseline-aligned items, else of
  // the first item of its first row.
  float first_baseline() const {
    const GridItem* best = nullptr;
    for (const GridItem& it : items) {
      if (!best || it.row.start < best->row.start) {
        best = &it;
        continue;
      }
      if (it.row.start > best->row.start || best->in_baseline) continue;
      if (it.in_baseline || it.col.start < best->col.start) best = &it;
    }
    return best ? best->placed_baseline : std::numeric_limits<float>::quiet_NaN();
  }

  void write_detail(GridDetail& d) const {
    auto tracks = [](const std::vector<Track>& from, std::vector<GridTrack>& to) {
      to.clear();
      for (const Track& t : from) to.push_back({t.offset, t.collapsed ? 0.0f : t.base});
    };
    tracks(cols, d.columns);
    tracks(rows, d.rows);
    auto index = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    d.explicit_column_start = index(col_offset);
    d.explicit_row_start = index(row_offset);
    d.items.clear();
    for (const GridItem& it : items)
      d.items.push_back({it.node, index(it.col.start), index(it.col.end), index(it.row.start), index(it.row.end)});
  }

  LayoutOutput run() {
    determine_sizes();
    if (in.run_mode == RunMode::ComputeSize && known.width && known.height)
      return LayoutOutput::of_size({*known.width, *known.height});
    const Edges<float> m = margin_or_zero(style, in.parent_size.width);
    AvailableSpace aw = sane(in.available_space.width), ah = sane(in.available_space.height);
    aw = shrink(aw, horizontal(m) + pb_sum.width);
    ah = shrink(ah, vertical(m) + pb_sum.height);
    if (in.sizing_mode == SizingMode::InherentSize && !inner.width) {
      if (style.width.kind == DimKind::MaxContent) aw = AvailableSpace::max_content();
      if (style.width.kind == DimKind::MinContent) aw = AvailableSpace::min_content();
    }
    col_gap = resolve_nonneg(style.column_gap, inner.width);
    row_gap = resolve_nonneg(style.row_gap, inner.height);

    int area_rows = 0, area_cols = 0;
    auto areas = parse_areas(style.grid_template_areas, area_rows, area_cols);
    Opt max_w = minus(hi.width, pb_sum.width), max_h = minus(hi.height, pb_sum.height);
    AxisGrid cg = expand(style.grid_template_columns, style.grid_auto_columns, inner.width, max_w, col_gap);
    AxisGrid rg = expand(style.grid_template_rows, style.grid_auto_rows, inner.height, max_h, row_gap);
    while (cg.explicit_count() < area_cols) cg.explicit_tracks.push_back(cg.auto_tracks.empty() ? TrackSize{} : cg.auto_tracks[0]);
    while (rg.explicit_count() < area_rows) rg.explicit_tracks.push_back(rg.auto_tracks.empty() ? TrackSize{} : rg.auto_tracks[0]);
    for (auto& [name, a] : areas) {
      add_names(cg, {name + "-start"}, a.col_start + 1);
      add_names(cg, {name + "-end"}, a.col_end + 1);
      add_names(rg, {name + "-start"}, a.row_start + 1);
      add_names(rg, {name + "-end"}, a.row_end + 1);
    }
    for (AxisGrid* g : {&cg, &rg})
      for (auto& [name, lines] : g->names) std::sort(lines.begin(), lines.end());
    place_items(cg, rg);

    // Columns.
    float width;
    if (inner.width) {
      size_tracks(cols, true, inner.width, aw, col_gap, style.justify_content);
      width = *known.width;
    } else {
      size_tracks(cols, true, std::nullopt, aw.is_definite() ? AvailableSpace::max_content() : aw, col_gap,
                  style.justify_content);
      float w = sum_tracks(cols, col_gap) + pb_sum.width;
      if (aw.is_definite()) w = std::min(w, aw.value + pb_sum.width);
      width = std::max(clamp(w, lo.width, hi.width), pb_sum.width);
      if (aw.is_definite() || lo.width || hi.width)
        size_tracks(cols, true, width - pb_sum.width, AvailableSpace::definite(width - pb_sum.width), col_gap,
                    style.justify_content);
    }
    if (in.run_mode == RunMode::ComputeSize && in.axis == RequestedAxis::Horizontal) {
      LayoutOutput sized = LayoutOutput::of_size({width, known.height.value_or(0)});
      sized.laid_out_descendants = laid_out;
      return sized;
    }
    const float inner_w = width - pb_sum.width;
    position_tracks(cols, inner_w, col_gap, style.justify_content, pb.left);
    for (GridItem& it : items) it.area.width = area_size(cols, it.col);
    determine_baselines();

    // Rows.
    float height;
    if (inner.height) {
      size_tracks(rows, false, inner.height, ah, row_gap, style.align_content);
      height = *known.height;
    } else {
      size_tracks(rows, false, std::nullopt, ah.is_definite() ? AvailableSpace::max_content() : ah, row_gap,
                  style.align_content);
      float h = sum_tracks(rows, row_gap) + pb_sum.height;
      height = std::max(clamp(h, lo.height, hi.height), pb_sum.height);
      if (lo.height || hi.height)
        size_tracks(rows, false, height - pb_sum.height, AvailableSpace::definite(height - pb_sum.height), row_gap,
                    style.align_content);
    }
    LayoutOutput out;
    out.size = {width, height};
    if (in.run_mode == RunMode::ComputeSize) {
      out.laid_out_descendants = laid_out;
      return out;
    }
    // A percentage row gap of an auto height counts as 0 for sizing and resolves against the
    // height found for placing the rows.
    if (!inner.height) row_gap = resolve_nonneg(style.row_gap, height - pb_sum.height);
    position_tracks(rows, height - pb_sum.height, row_gap, style.align_content, pb.top);
    for (GridItem& it : items) it.area.height = area_size(rows, it.row);

    Size<float> content_end{0, 0};
    for (GridItem& it : items) {
      const Style& s = tree.style(it.node);
      const Point origin{cols.empty() ? pb.left : cols[static_cast<std::size_t>(it.col.start)].offset,
                         rows.empty() ? pb.top : rows[static_cast<std::size_t>(it.row.start)].offset};
      OptSize area{it.area.width, it.area.height};
      Edges<float> mz{or_zero(it.margin.left), or_zero(it.margin.right), or_zero(it.margin.top), or_zero(it.margin.bottom)};
      const Size<float> sized = item_size(it, s, area);
      // A baseline-aligned item laid out at the size its baseline was found in is asked the
      // same question again, which its cache answers.
      const bool same_box = it.in_baseline && sized == it.baseline_size;
      LayoutInput q = full_layout({sized.width, sized.height}, same_box ? OptSize{it.area.width, std::nullopt} : area,
                                  {AvailableSpace::definite(sized.width), AvailableSpace::definite(sized.height)});
      LayoutOutput child = tree.compute_child_layout(it.node, q);
      auto place = [&](Align a, Opt m0, Opt m1, float space, float sz, float& mstart, float& mend) {
        float free = space - sz - mstart - mend;
        if (!m0 || !m1) {
          if (!m0 && !m1) mstart += std::max(free, 0.0f) / 2;
          else if (!m0) mstart += std::max(free, 0.0f);
          return mstart;
        }
        std::uint8_t k = a.keyword;
        if (k == item_align::BASELINE || k == item_align::STRETCH || k == 0) k = item_align::START;
        return mstart + align::item_offset(k, a.safety, space - mstart - mend, sz, false);
      };
      float ml = mz.left, mr = mz.right, mt = mz.top, mb = mz.bottom;
      float x = place(it.justify, it.margin.left, it.margin.right, it.area.width, child.size.width, ml, mr);
      float y = it.in_baseline ? it.shim + mt
                               : place(it.align, it.margin.top, it.margin.bottom, it.area.height, child.size.height, mt, mb);
      Point at{origin.x + x, origin.y + y};
      if (it.position == Position::Relative) {
        Opt left = resolve_inset(it.inset.left, area.width), right = resolve_inset(it.inset.right, area.width);
        Opt top = resolve_inset(it.inset.top, area.height), bottom = resolve_inset(it.inset.bottom, area.height);
        at.x += left ? *left : right ? -*right : 0.0f;
        at.y += top ? *top : bottom ? -*bottom : 0.0f;
      }
      Layout lay;
      lay.location = at;
      lay.size = child.size;
      lay.content_size = child.content_size;
      lay.margin = mz;
      lay.padding = padding(s, area.width);
      lay.border = border(s, area.width);
      lay.scrollbar_size = scrollbar_gutter(s);
      tree.set_unrounded_layout(it.node, lay);
      lift_candidates(out, child, at);
      content_end.width = std::max(content_end.width, at.x + child.size.width + mz.right);
      content_end.height = std::max(content_end.height, at.y + child.size.height + mz.bottom);
      // Relative offsets move the box, not the container's baseline.
      it.placed_baseline = origin.y + y + (std::isnan(child.first_baseline) ? child.size.height : child.first_baseline);
    }
    out.first_baseline = first_baseline();
    out.content_size = {std::max(content_end.width, width), std::max(content_end.height, height)};
    if (any_absolute) lay_out_placed_absolute(cg, rg, {width, height});
    if (GridDetail* d = tree.grid_detail_slot(node)) write_detail(*d);
    return out;
  }
};

}  // namespace

LayoutOutput compute_grid_layout(TreeRef tree, NodeId node, const LayoutInput& in) {
  Grid g(tree, node, in);
  return g.run();
}

}  // namespace flexgrid
