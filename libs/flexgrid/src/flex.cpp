// Flex layout: the steps of "Flex Layout Algorithm", "Resolving Flexible Lengths" and
// "Automatic Minimum Size of Flex Items" of CSS Flexible Box Layout.
#include <vector>

#include "align.hpp"
#include "sizing.hpp"

namespace flexgrid {

using namespace sizing;

namespace {

struct Item {
  NodeId node = 0;
  std::uint8_t align_self = item_align::STRETCH;
  std::uint8_t align_safety = 0;
  float grow = 0, shrink = 0;
  Size<Opt> size, min, max;
  Opt ratio;
  Edges<Opt> margin_auto;  // none where auto
  Edges<float> margin;     // auto as 0 until distributed
  Edges<float> pb;
  Edges<Dim> inset;
  Position position = Position::Relative;
  bool cross_auto = true;
  Opt basis;  // definite flex basis, border box

  float base = 0, hypothetical = 0, min_main = 0, max_main = 0;
  // The automatic minimum size is measured only when asked for: until then min_main is the
  // padding and border, and base_covers_min says whether the base size is at least the real
  // minimum (which it is when it came from the item's own size or its max-content size).
  bool min_pending = false, base_covers_min = false;
  Opt min_cross;  // the cross size the minimum is measured with
  float min_contribution = 0, max_contribution = 0;  // outer, for an intrinsic main size
  float target = 0, violation = 0;
  bool frozen = false;
  float cross = 0, target_cross = 0;
  bool cross_definite = false;  // from its style, its ratio or a stretch; else from content
  float baseline = 0;
  float offset_main = 0, offset_cross = 0;
};

struct Line {
  std::size_t begin = 0, end = 0;
  float cross = 0, offset = 0;
};

struct Axis {
  bool row;
  template <class T> T& main(Size<T>& s) const { return row ? s.width : s.height; }
  template <class T> T& cross(Size<T>& s) const { return row ? s.height : s.width; }
  template <class T> const T& main(const Size<T>& s) const { return row ? s.width : s.height; }
  template <class T> const T& cross(const Size<T>& s) const { return row ? s.height : s.width; }
  template <class T> Size<T> size(T main, T cross) const { return row ? Size<T>{main, cross} : Size<T>{cross, main}; }
  float main_start(const Edges<float>& e) const { return row ? e.left : e.top; }
  float main_end(const Edges<float>& e) const { return row ? e.right : e.bottom; }
  float cross_start(const Edges<float>& e) const { return row ? e.top : e.left; }
  float cross_end(const Edges<float>& e) const { return row ? e.bottom : e.right; }
  float main_sum(const Edges<float>& e) const { return main_start(e) + main_end(e); }
  float cross_sum(const Edges<float>& e) const { return cross_start(e) + cross_end(e); }
  Opt main_start(const Edges<Opt>& e) const { return row ? e.left : e.top; }
  Opt main_end(const Edges<Opt>& e) const { return row ? e.right : e.bottom; }
  Opt cross_start(const Edges<Opt>& e) const { return row ? e.top : e.left; }
  Opt cross_end(const Edges<Opt>& e) const { return row ? e.bottom : e.right; }
  RequestedAxis main_axis() const { return row ? RequestedAxis::Horizontal : RequestedAxis::Vertical; }
  RequestedAxis cross_axis() const { return row ? RequestedAxis::Vertical : RequestedAxis::Horizontal; }
};

struct Flex {
  TreeRef tree;
  NodeId node;
  const Style& style;
  const LayoutInput& in;
  Axis ax;
  bool main_reverse = false, wrap = false, wrap_reverse = false;
  Edges<float> pb;
  Size<float> pb_sum;
  Size<Opt> known;       // container border box
  Size<Opt> inner;       // container content box, where definite
  Size<AvailableSpace> avail;  // for the content box
  Size<Opt> lo, hi;      // container min / max
  float main_gap = 0, cross_gap = 0;
  std::vector<Item> items;
  std::vector<Line> lines;
  float inner_main = 0, inner_cross = 0;
  bool laid_out = false;  // a child request laid out part of the subtree in full

  Flex(TreeRef t, NodeId n, const Style& s, const LayoutInput& i, Axis a)
      : tree(t), node(n), style(s), in(i), ax(a) {}

  float outer_main(const Item& it, float v) const { return v + ax.main_sum(it.margin); }
  float outer_cross(const Item& it, float v) const { return v + ax.cross_sum(it.margin); }

  // Step 1-2: the container's own sizes and the space its items may take.
  void determine_available_space() {
    const ContainerBox box = container_box(style, in);
    pb = box.pb;
    pb_sum = box.pb_sum;
    known = box.known;
    lo = box.lo;
    hi = box.hi;
    const Opt pw = in.parent_size.width;
    const Edges<float> m = margin_or_zero(style, pw);
    inner = {minus(known.width, pb_sum.width), minus(known.height, pb_sum.height)};
    auto space = [&](Opt inner_known, AvailableSpace a, float margin_sum, float pb_axis, Opt max) {
      if (inner_known) return AvailableSpace::definite(*inner_known);
      a = sane(a);
      if (a.is_definite()) {
        float v = a.value - margin_sum;
        if (max) v = std::min(v, *max);
        return AvailableSpace::definite(std::max(v - pb_axis, 0.0f));
      }
      return a;
    };
    avail = {space(inner.width, in.available_space.width, horizontal(m), pb_sum.width, hi.width),
             space(inner.height, in.available_space.height, vertical(m), pb_sum.height, hi.height)};
    if (in.sizing_mode == SizingMode::InherentSize) {
      if (style.width.kind == DimKind::MaxContent && !inner.width) avail.width = AvailableSpace::max_content();
      if (style.width.kind == DimKind::MinContent && !inner.width) avail.width = AvailableSpace::min_content();
    }
    Size<Opt> gap_basis = inner;
    if (in.indefinite_for_gaps & 1) gap_basis.width = std::nullopt;
    if (in.indefinite_for_gaps & 2) gap_basis.height = std::nullopt;
    main_gap = resolve_nonneg(ax.row ? style.column_gap : style.row_gap, ax.main(gap_basis));
    cross_gap = resolve_nonneg(ax.row ? style.row_gap : style.column_gap, ax.cross(gap_basis));
  }

  // Step 3 (generate flex items): in-flow children; hidden ones are zeroed.
  void generate_items() {
    std::size_t n = tree.child_count(node);
    items.reserve(n);
    const Opt pw = inner.width;
    for (std::size_t i = 0; i < n; ++i) {
      NodeId c = tree.child(node, i);
      const Style& s = tree.flex_item_style(c);
      if (s.display == Display::None) {
        hide_child(tree, c);
        continue;
      }
      if (s.position == Position::Absolute) continue;
      Item it;
      it.node = c;
      Align a = s.align_self.set() ? s.align_self : style.align_items;
      it.align_self = a.keyword ? a.keyword : item_align::STRETCH;
      it.align_safety = a.safety;
      it.grow = nonneg(s.flex_grow);
      it.shrink = nonneg(s.flex_shrink);
      OwnSizes own = own_sizes(s, inner);
      it.size = own.size;
      it.min = own.min;
      it.max = own.max;
      it.ratio = ratio(s);
      it.margin_auto = {resolve_margin(s.margin.left, pw), resolve_margin(s.margin.right, pw),
                        resolve_margin(s.margin.top, pw), resolve_margin(s.margin.bottom, pw)};
      it.margin = {or_zero(it.margin_auto.left), or_zero(it.margin_auto.right),
                   or_zero(it.margin_auto.top), or_zero(it.margin_auto.bottom)};
      Size<float> gutter = scrollbar_gutter(s);
      it.pb = add(padding(s, pw), border(s, pw));
      it.pb.right += gutter.width;
      it.pb.bottom += gutter.height;
      it.inset = s.inset;
      it.position = s.position;
      it.cross_auto = ax.row ? s.height.is_auto() : s.width.is_auto();
      if (s.flex_basis.kind == DimKind::Length || s.flex_basis.kind == DimKind::Percent)
        it.basis = resolve_size(s.flex_basis, ax.main(inner));
      items.push_back(it);
    }
  }

  bool stretches_definitely(const Item& it) const {
    return !wrap && it.align_self == item_align::STRETCH && it.cross_auto &&
           ax.cross_start(it.margin_auto) && ax.cross_end(it.margin_auto) && ax.cross(inner);
  }

  // The item's known cross size before its main size is settled.
  Opt early_cross(const Item& it) const {
    if (Opt c = ax.cross(it.size)) return clamp(*c, ax.cross(it.min), ax.cross(it.max));
    if (stretches_definitely(it))
      return clamp(std::max(*ax.cross(inner) - ax.cross_sum(it.margin), 0.0f), ax.cross(it.min),
                   ax.cross(it.max));
    return std::nullopt;
  }

  // Content-sized items are asked in the inherent mode, as for their final layout, so that their
  // caches keep one mode; only the content size of an item with a definite main size needs the
  // content mode.
  float measure_main(const Item& it, Opt cross, AvailableSpace main_avail,
                     SizingMode mode = SizingMode::InherentSize) {
    AvailableSpace cross_avail = cross ? AvailableSpace::definite(*cross)
                                       : shrink(ax.cross(avail), ax.cross_sum(it.margin));
    Size<Opt> k = ax.size<Opt>(std::nullopt, cross);
    LayoutInput q = size_query(k, inner, ax.size(main_avail, cross_avail), mode, ax.main_axis());
    LayoutOutput o = child_layout(tree, it.node, q, laid_out);
    return ax.main(o.size);
  }

  // Step 3 (flex base size and hypothetical main size) with the automatic minimum size.
  void determine_base_sizes() {
    const bool intrinsic = intrinsic_main();
    for (Item& it : items) {
      Opt measured_max, measured_min;  // content measures this step made anyway
      Opt cross = early_cross(it);
      const float pb_main = ax.main_sum(it.pb);
      if (it.basis) it.base = *it.basis;
      else if (Opt m = ax.main(it.size)) it.base = *m;
      else if (it.ratio && cross) it.base = ax.row ? *cross * *it.ratio : *cross / *it.ratio;
      else {
        AvailableSpace a = ax.main(avail).kind == AvailableKind::MinContent
                               ? AvailableSpace::min_content()
                               : AvailableSpace::max_content();
        it.base = measure_main(it, cross, a);
        (a.kind == AvailableKind::MinContent ? measured_min : measured_max) = it.base;
        // The base size is the content's, before the item's own min and max apply: an answer
        // at one of them may have been clamped, so the content alone is asked for.
        const Opt lo = ax.main(it.min), hi = ax.main(it.max);
        if ((lo && *lo > pb_main && it.base <= *lo) || (hi && it.base >= *hi))
          it.base = measure_main(it, cross, a, SizingMode::ContentSize);
      }
      it.base = std::max(it.base, pb_main);

      it.max_main = ax.main(it.max).value_or(INFINITY);
      if (Opt m = ax.main(it.min)) {
        it.min_main = std::max(*m, pb_main);
      } else {
        const Style& s = tree.flex_item_style(it.node);
        Overflow o = ax.row ? s.overflow_x : s.overflow_y;
        it.min_main = pb_main;
        if (!is_scroll_container(o)) {
          it.min_pending = true;
          it.min_cross = cross;
          // The minimum is at most the min-content size, the item's own size and its ratio
          // size, so a base size taken from one of these (or from max-content) covers it.
          it.base_covers_min = !it.basis && (ax.main(it.size) || (it.ratio && cross) || measured_max);
          if (measured_min && !ax.main(it.size) && !(it.ratio && cross)) {
            it.min_main = std::max(std::min(*measured_min, it.max_main), pb_main);
            it.min_pending = false;
          } else if (!it.base_covers_min) {
            resolve_min(it);
          }
        }
      }
      it.hypothetical = clamp(it.base, it.min_main, it.max_main);
      if (intrinsic) determine_contributions(it, cross, measured_min, measured_max);
    }
  }

  // The automatic minimum size of an item ("Automatic Minimum Size of Flex Items").
  void resolve_min(Item& it) {
    if (!it.min_pending) return;
    it.min_pending = false;
    const Opt cross = it.min_cross;
    float content;
    if (it.ratio && cross) {
      content = ax.row ? *cross * *it.ratio : *cross / *it.ratio;
    } else {
      content = measure_main(it, cross, AvailableSpace::min_content(),
                             ax.main(it.size) ? SizingMode::ContentSize : SizingMode::InherentSize);
    }
    if (Opt m = ax.main(it.size)) content = std::min(content, *m);
    it.min_main = std::max(std::min(content, it.max_main), ax.main_sum(it.pb));
  }

  // A row container whose width comes from its items: browsers size it from their min- and
  // max-content contributions rather than from the flex algorithm (columns are sized by
  // layout, as below).
  bool intrinsic_main() const { return ax.row && !ax.main(known); }

  // An item's min- and max-content contributions. On a single line an item that may not flex
  // towards its contribution contributes its hypothetical main size instead.
  void determine_contributions(Item& it, Opt cross, Opt measured_min, Opt measured_max) {
    const AvailableKind kind = ax.main(avail).kind;
    auto contribution = [&](AvailableSpace a, Opt measured) {
      float c;
      if (Opt m = ax.main(it.size)) c = *m;
      else if (it.ratio && cross) c = ax.row ? *cross * *it.ratio : *cross / *it.ratio;
      else c = measured ? *measured : measure_main(it, cross, a);
      c = clamp(std::max(c, ax.main_sum(it.pb)), it.min_main, it.max_main);
      if (!wrap && ((c > it.hypothetical && it.grow == 0) || (c < it.hypothetical && it.shrink == 0)))
        c = it.hypothetical;
      return outer_main(it, c);
    };
    if (kind != AvailableKind::MaxContent)
      it.min_contribution = contribution(AvailableSpace::min_content(), measured_min);
    if (kind != AvailableKind::MinContent)
      it.max_contribution = contribution(AvailableSpace::max_content(), measured_max);
  }

  // Step 4 for a row container sized by its items: between its min- and max-content sizes,
  // as the available space allows.
  void determine_intrinsic_main_size() {
    const float gaps = main_gap * static_cast<float>(items.empty() ? 0 : items.size() - 1);
    float min_size = wrap ? 0 : gaps, max_size = gaps;
    for (const Item& it : items) {
      min_size = wrap ? std::max(min_size, it.min_contribution) : min_size + it.min_contribution;
      max_size += it.max_contribution;
    }
    const AvailableSpace a = ax.main(avail);
    float content = max_size;
    if (a.kind == AvailableKind::MinContent) content = min_size;
    if (a.is_definite()) content = std::max(min_size, std::min(max_size, a.value));
    const float pb_main = ax.main(pb_sum);
    inner_main = std::max(clamp(content + pb_main, ax.main(lo), ax.main(hi)), pb_main) - pb_main;
  }

  // Step 5: collect items into lines.
  void collect_lines() {
    lines.clear();
    if (!wrap || ax.main(avail).kind == AvailableKind::MaxContent || items.empty()) {
      lines.push_back({0, items.size()});
      return;
    }
    const bool every_item_own_line = ax.main(avail).kind == AvailableKind::MinContent;
    // A row sized by its items wraps at the size it took; a column of no definite height at its
    // maximum height, else not at all.
    float limit;
    if (intrinsic_main()) {
      limit = inner_main;
    } else if (Opt m = ax.main(inner)) {
      limit = *m;
    } else if (Opt m = ax.main(hi)) {
      limit = std::max(*m - ax.main(pb_sum), 0.0f);
    } else {
      lines.push_back({0, items.size()});
      return;
    }
    std::size_t begin = 0;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      float outer = outer_main(items[i], items[i].hypothetical);
      if (i > begin && (every_item_own_line || used + main_gap + outer > limit)) {
        lines.push_back({begin, i});
        begin = i;
        used = 0;
      }
      used += (i > begin ? main_gap : 0) + outer;
    }
    lines.push_back({begin, items.size()});
  }

  float line_main_sum(const Line& l, bool targets) const {
    float sum = 0;
    for (std::size_t i = l.begin; i < l.end; ++i)
      sum += outer_main(items[i], targets ? items[i].target : items[i].hypothetical);
    return sum + main_gap * static_cast<float>(l.end - l.begin > 0 ? l.end - l.begin - 1 : 0);
  }

  // Step 4: the container's main size.
  void determine_main_size() {
    const float pb_main = ax.main(pb_sum);
    if (Opt k = ax.main(known)) {
      inner_main = *k - pb_main;
      return;
    }
    // A column's height comes from its content, whatever room there is.
    float longest = 0;
    for (const Line& l : lines) longest = std::max(longest, line_main_sum(l, false));
    float outer = clamp(longest + pb_main, ax.main(lo), ax.main(hi));
    inner_main = std::max(outer, pb_main) - pb_main;
  }

  // "Resolving Flexible Lengths", for one line.
  void resolve_flexible_lengths(const Line& l) {
    const float hyp_sum = line_main_sum(l, false);
    const bool growing = hyp_sum < inner_main;
    const float gaps = main_gap * static_cast<float>(l.end - l.begin - 1);
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      it.target = it.hypothetical;
      it.frozen = (growing ? it.grow == 0 : it.shrink == 0) ||
                  (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical);
    }
    auto free_space = [&] {
      float used = gaps;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        used += outer_main(it, it.frozen ? it.target : it.base);
      }
      return inner_main - used;
    };
    const float initial_free = free_space();
    for (int round = 0; round <= static_cast<int>(l.end - l.begin); ++round) {
      float factors = 0, scaled = 0;
      bool any = false;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled += it.shrink * (it.base - ax.main_sum(it.pb));
      }
      if (!any) break;
      float free = free_space();
      if (factors < 1 && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
      float total_violation = 0;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        float t = it.base;
        if (growing && factors > 0) t = it.base + free * (it.grow / factors);
        if (!growing && scaled > 0) t = it.base + free * (it.shrink * (it.base - ax.main_sum(it.pb)) / scaled);
        // Below its base size (or a base below its minimum) the item needs its real minimum.
        if (it.min_pending && (t < it.base || !it.base_covers_min)) resolve_min(it);
        float c = clamp(t, it.min_main, it.max_main);
        it.violation = c - t;
        it.target = c;
        total_violation += it.violation;
      }
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
            (total_violation < 0 && it.violation < 0))
          it.frozen = true;
      }
    }
  }

  // Steps 7-8: hypothetical cross sizes and baselines.
  void determine_cross_sizes() {
    for (Item& it : items) {
      Opt cross = ax.cross(it.size);
      if (!cross && it.ratio) cross = ax.row ? it.target / *it.ratio : it.target * *it.ratio;
      it.cross_definite = true;
      if (cross) {
        it.cross = clamp(*cross, ax.cross(it.min), ax.cross(it.max));
      } else if (stretches_definitely(it)) {
        it.cross = *early_cross(it);
      } else {
        it.cross_definite = false;
        AvailableSpace ca = shrink(ax.cross(avail), ax.cross_sum(it.margin));
        OptSize known_main;
        ax.main(known_main) = it.target;
        LayoutInput q = size_query(known_main, inner,
                                   ax.size(AvailableSpace::definite(it.target), ca),
                                   SizingMode::InherentSize, ax.cross_axis());
        float c = ax.cross(child_layout(tree, it.node, q, laid_out).size);
        it.cross = clamp(c, ax.cross(it.min), ax.cross(it.max));
      }
      it.cross = std::max(it.cross, ax.cross_sum(it.pb));
    }
    if (!ax.row) return;
    for (Item& it : items) {
      if (it.align_self != item_align::BASELINE) continue;
      LayoutInput q = full_layout({it.target, it.cross}, inner,
                                  {AvailableSpace::definite(it.target), AvailableSpace::definite(it.cross)});
      float b = child_layout(tree, it.node, q, laid_out).first_baseline;
      it.baseline = it.margin.top + (std::isnan(b) ? it.cross : b);
    }
  }

  bool baseline_item(const Item& it) const {
    return ax.row && it.align_self == item_align::BASELINE && ax.cross_start(it.margin_auto) &&
           ax.cross_end(it.margin_auto);
  }

  // Step 8-9: line cross sizes, stretched by align-content.
  void determine_line_cross_sizes() {
    if (lines.size() == 1 && ax.cross(inner) && !wrap) {
      lines[0].cross = *ax.cross(inner);
      return;
    }
    for (Line& l : lines) {
      float largest = 0, above = 0, below = 0;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        float outer = outer_cross(it, it.cross);
        if (baseline_item(it)) {
          above = std::max(above, it.baseline);
          below = std::max(below, outer - it.baseline);
        } else {
          largest = std::max(largest, outer);
        }
      }
      l.cross = std::max(largest, above + below);
    }
    if (lines.size() == 1 && !wrap) {
      const float pbc = ax.cross(pb_sum);
      lines[0].cross = clamp(lines[0].cross, minus(ax.cross(lo), pbc), minus(ax.cross(hi), pbc));
    }
  }

  void determine_container_cross_size() {
    const float pbc = ax.cross(pb_sum);
    if (Opt k = ax.cross(known)) {
      inner_cross = *k - pbc;
      return;
    }
    float sum = 0;
    for (const Line& l : lines) sum += l.cross;
    sum += cross_gap * static_cast<float>(lines.size() - 1);
    inner_cross = std::max(clamp(sum + pbc, ax.cross(lo), ax.cross(hi)), pbc) - pbc;
  }

  void stretch_lines() {
    std::uint8_t k = style.align_content.keyword;
    if (!wrap || (k != 0 && k != content_align::STRETCH)) return;
    float sum = cross_gap * static_cast<float>(lines.size() - 1);
    for (const Line& l : lines) sum += l.cross;
    float extra = inner_cross - sum;
    if (extra <= 0) return;
    for (Line& l : lines) l.cross += extra / static_cast<float>(lines.size());
  }

  // Step 11: used cross sizes of stretched items.
  void determine_used_cross_sizes() {
    for (const Line& l : lines)
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        it.target_cross = it.cross;
        if (it.align_self == item_align::STRETCH && it.cross_auto && ax.cross_start(it.margin_auto) &&
            ax.cross_end(it.margin_auto)) {
          it.cross_definite = true;
          it.target_cross = std::max(clamp(l.cross - ax.cross_sum(it.margin), ax.cross(it.min),
                                           ax.cross(it.max)),
                                     ax.cross_sum(it.pb));
        }
      }
  }

  // Step 12: main-axis alignment with auto margins and justify-content.
  void distribute_main_space(const Line& l) {
    float free = inner_main - line_main_sum(l, true);
    int autos = 0;
    for (std::size_t i = l.begin; i < l.end; ++i)
      autos += !ax.main_start(items[i].margin_auto) + !ax.main_end(items[i].margin_auto);
    align::Distribution d;
    if (autos > 0 && free > 0) {
      float each = free / static_cast<float>(autos);
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        float& ms = ax.row ? it.margin.left : it.margin.top;
        float& me = ax.row ? it.margin.right : it.margin.bottom;
        if (!ax.main_start(it.margin_auto)) ms = each;
        if (!ax.main_end(it.margin_auto)) me = each;
      }
    } else {
      d = align::distribute(style.justify_content, free, static_cast<int>(l.end - l.begin),
                            main_reverse, content_align::FLEX_START);
    }
    float pos = d.first;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      float ms = ax.main_start(it.margin);
      it.offset_main = pos + ms;
      pos += outer_main(it, it.target) + main_gap + d.between;
    }
  }

  // Steps 13-14: cross-axis auto margins and align-self.
  void align_in_line(const Line& l) {
    float max_baseline = 0;
    for (std::size_t i = l.begin; i < l.end; ++i)
      if (baseline_item(items[i])) max_baseline = std::max(max_baseline, items[i].baseline);
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      float free = l.cross - outer_cross(it, it.target_cross);
      Opt s = ax.cross_start(it.margin_auto), e = ax.cross_end(it.margin_auto);
      float& ms = ax.row ? it.margin.top : it.margin.left;
      float& me = ax.row ? it.margin.bottom : it.margin.right;
      if (!s || !e) {
        if (!s && !e) {
          ms = me = std::max(free, 0.0f) / 2;
          if (free < 0) me = free;
        } else if (!s) {
          ms = std::max(free, 0.0f);
        } else {
          me = std::max(free, 0.0f);
        }
        it.offset_cross = ms;
        continue;
      }
      float off = 0;
      if (baseline_item(it)) off = max_baseline - it.baseline;
      else {
        std::uint8_t k = it.align_self;
        if (wrap_reverse) {
          if (k == item_align::FLEX_START) k = item_align::FLEX_END;
          else if (k == item_align::FLEX_END) k = item_align::FLEX_START;
          else if (k == item_align::STRETCH || k == item_align::BASELINE) k = item_align::FLEX_END;
        }
        off = align::item_offset(k, it.align_safety, l.cross, outer_cross(it, it.target_cross), false);
        if (k == item_align::START || k == item_align::SELF_START) off = 0;
        if (k == item_align::END || k == item_align::SELF_END) off = l.cross - outer_cross(it, it.target_cross);
      }
      it.offset_cross = off + ms;
    }
  }

  // Step 16: align-content places the lines.
  void align_lines() {
    float sum = cross_gap * static_cast<float>(lines.size() - 1);
    for (const Line& l : lines) sum += l.cross;
    float free = inner_cross - sum;
    align::Distribution d;
    if (wrap) {
      Align a = style.align_content;
      if (a.keyword == content_align::STRETCH) a.keyword = content_align::FLEX_START;
      d = align::distribute(a, free, static_cast<int>(lines.size()), wrap_reverse, content_align::FLEX_START);
    }
    float pos = d.first;
    for (Line& l : lines) {
      l.offset = pos;
      pos += l.cross + cross_gap + d.between;
    }
  }

  LayoutOutput final_layout() {
    LayoutOutput out;
    const Edges<float> pad = padding(style, in.parent_size.width);
    Size<float> content_end{0, 0};
    bool have_baseline = false;
    // The container's baseline: that of the first line's first baseline-aligned item, else of
    // its first item.
    std::size_t baseline_from = lines.empty() ? 0 : lines[0].begin;
    if (!lines.empty())
      for (std::size_t i = lines[0].begin; i < lines[0].end; ++i)
        if (baseline_item(items[i])) {
          baseline_from = i;
          break;
        }
    for (const Line& l : lines) {
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        float main_pos = it.offset_main;
        if (main_reverse) main_pos = inner_main - it.offset_main - it.target;
        float cross_pos = l.offset + it.offset_cross;
        if (wrap_reverse) cross_pos = inner_cross - l.offset - l.cross + it.offset_cross;
        // A cross size that came from the item's content is not definite for its children's
        // percentages: the item sizes itself again in the room it was measured in, where it
        // comes to the same size.
        Size<Opt> k = ax.size<Opt>(it.target, it.cross_definite ? Opt(it.target_cross) : std::nullopt);
        // In a container of indefinite main size an item's main size is not definite for its
        // percentage gaps either: an unflexed item takes its content size again, and a flexed
        // flex container in a column keeps its height and resolves them as against an auto
        // one. (Widths are known by the time items are laid out, and a grid resolves its row
        // gaps against the height it is laid out at in any case.)
        bool gaps_indefinite = false;
        if (!ax.main(inner) && !ax.main(it.size)) {
          const Style& is = tree.flex_item_style(it.node);
          if ((ax.row ? is.column_gap : is.row_gap).kind == DimKind::Percent) {
            if (it.target == it.base && it.target == it.hypothetical) ax.main(k) = std::nullopt;
            else gaps_indefinite = !ax.row && is.display == Display::Flex;
          }
        }
        const AvailableSpace cross_room = it.cross_definite
                                              ? AvailableSpace::definite(it.target_cross)
                                              : shrink(ax.cross(avail), ax.cross_sum(it.margin));
        LayoutInput q = full_layout(k, inner, ax.size(AvailableSpace::definite(it.target), cross_room));
        if (gaps_indefinite) q.indefinite_for_gaps = 2;
        LayoutOutput child = tree.compute_child_layout(it.node, q);
        Point at{pb.left + (ax.row ? main_pos : cross_pos), pb.top + (ax.row ? cross_pos : main_pos)};
        if (it.position == Position::Relative) {
          Opt left = resolve_inset(it.inset.left, inner.width), right = resolve_inset(it.inset.right, inner.width);
          Opt top = resolve_inset(it.inset.top, inner.height), bottom = resolve_inset(it.inset.bottom, inner.height);
          at.x += left ? *left : right ? -*right : 0.0f;
          at.y += top ? *top : bottom ? -*bottom : 0.0f;
        }
        Layout lay;
        lay.location = at;
        lay.size = child.size;
        lay.content_size = child.content_size;
        lay.margin = it.margin;
        const Style& s = tree.flex_item_style(it.node);
        lay.padding = padding(s, inner.width);
        lay.border = border(s, inner.width);
        lay.scrollbar_size = scrollbar_gutter(s);
        tree.set_unrounded_layout(it.node, lay);
        lift_candidates(out, child, at);
        content_end.width = std::max(content_end.width, at.x + child.size.width + it.margin.right);
        content_end.height = std::max(content_end.height, at.y + child.size.height + it.margin.bottom);
        if (!have_baseline && i == baseline_from) {
          have_baseline = true;
          float b = child.first_baseline;
          out.first_baseline = at.y + (std::isnan(b) ? child.size.height : b);
        }
      }
    }
    out.size = ax.size(inner_main + ax.main(pb_sum), inner_cross + ax.cross(pb_sum));
    out.content_size = {std::max(content_end.width + pad.right, out.size.width),
                        std::max(content_end.height + pad.bottom, out.size.height)};
    return out;
  }
};

}  // namespace

LayoutOutput compute_flexbox_layout(TreeRef tree, NodeId node, const LayoutInput& in) {
  const Style& style = tree.style(node);
  FlexDirection dir = style.flex_direction;
  Flex f(tree, node, style, in, Axis{dir == FlexDirection::Row || dir == FlexDirection::RowReverse});
  f.main_reverse = dir == FlexDirection::RowReverse || dir == FlexDirection::ColumnReverse;
  f.wrap = style.flex_wrap == FlexWrap::Wrap || style.flex_wrap == FlexWrap::WrapReverse;
  f.wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
  f.determine_available_space();
  if (in.run_mode == RunMode::ComputeSize && f.known.width && f.known.height)
    return LayoutOutput::of_size({*f.known.width, *f.known.height});
  f.generate_items();
  f.determine_base_sizes();
  if (f.intrinsic_main()) {
    f.determine_intrinsic_main_size();
    f.collect_lines();
  } else {
    f.collect_lines();
    f.determine_main_size();
  }
  for (const Line& l : f.lines) f.resolve_flexible_lengths(l);
  f.determine_cross_sizes();
  f.determine_line_cross_sizes();
  f.determine_container_cross_size();
  f.stretch_lines();
  f.determine_used_cross_sizes();
  if (in.run_mode == RunMode::ComputeSize) {
    LayoutOutput out = LayoutOutput::of_size(f.ax.size(f.inner_main + f.ax.main(f.pb_sum), f.inner_cross + f.ax.cross(f.pb_sum)));
    out.laid_out_descendants = f.laid_out;
    return out;
  }
  for (const Line& l : f.lines) f.distribute_main_space(l);
  for (const Line& l : f.lines) f.align_in_line(l);
  f.align_lines();
  return f.final_layout();
}

}  // namespace flexgrid
