// Absolutely positioned boxes: CSS 2.1 10.3.7 and 10.6.4 against the padding box of the
// containing block, static positions in flex containers ("as the sole flex item") and the
// root entry.
#include "absolute.hpp"
#include "align.hpp"
#include "sizing.hpp"

namespace flexgrid {

using namespace sizing;

namespace {

struct ContainingBlock {
  Point origin;
  Size<float> size;
};

ContainingBlock padding_box(const Style& s, Size<float> border_box, Opt ref_width) {
  Edges<float> b = border(s, ref_width);
  Size<float> gutter = scrollbar_gutter(s);
  return {{b.left, b.top},
          {std::max(border_box.width - horizontal(b) - gutter.width, 0.0f),
           std::max(border_box.height - vertical(b) - gutter.height, 0.0f)}};
}

// Where a static-position box would sit in its flex parent as its only item.
Point flex_static_offset(const Style& parent, const Style& child, Size<float> content, Size<float> box) {
  const bool row = parent.flex_direction == FlexDirection::Row || parent.flex_direction == FlexDirection::RowReverse;
  const bool reverse = parent.flex_direction == FlexDirection::RowReverse ||
                       parent.flex_direction == FlexDirection::ColumnReverse;
  float main_space = row ? content.width : content.height;
  float main_size = row ? box.width : box.height;
  float cross_space = row ? content.height : content.width;
  float cross_size = row ? box.height : box.width;
  std::uint8_t j = parent.justify_content.keyword;
  float main = 0;
  if (j == content_align::CENTER || j == content_align::SPACE_AROUND || j == content_align::SPACE_EVENLY)
    main = (main_space - main_size) / 2;
  else if (j == content_align::FLEX_END || (j == content_align::END && !reverse) ||
           (j == content_align::START && reverse))
    main = main_space - main_size;
  if (reverse) main = main_space - main_size - main;
  const Align self = child.align_self.set() ? child.align_self : parent.align_items;
  float cross = align::item_offset(self.keyword, self.safety, cross_space, cross_size, false);
  if (parent.flex_wrap == FlexWrap::WrapReverse) cross = cross_space - cross_size - cross;
  return row ? Point{main, cross} : Point{cross, main};
}

// Lays out one absolutely positioned box; returns its location in the containing block's
// coordinates (the containing box's border box).
// `parent_offset` is where the box's parent sits in the containing box: locations are kept
// relative to the parent.
void layout_absolute(TreeRef tree, NodeId node, const ContainingBlock& cb, Point static_pos,
                     Point parent_offset, const Style* flex_parent = nullptr,
                     Size<float> parent_content = {}) {
  const Style& s = tree.style(node);
  const OptSize cbs{cb.size.width, cb.size.height};
  Opt left = resolve_inset(s.inset.left, cbs.width), right = resolve_inset(s.inset.right, cbs.width);
  Opt top = resolve_inset(s.inset.top, cbs.height), bottom = resolve_inset(s.inset.bottom, cbs.height);
  Edges<Opt> m{resolve_margin(s.margin.left, cbs.width), resolve_margin(s.margin.right, cbs.width),
               resolve_margin(s.margin.top, cbs.width), resolve_margin(s.margin.bottom, cbs.width)};
  Edges<float> mz{or_zero(m.left), or_zero(m.right), or_zero(m.top), or_zero(m.bottom)};
  OwnSizes own = own_sizes(s, cbs);
  Edges<float> pbe = add(padding(s, cbs.width), border(s, cbs.width));
  Size<float> g = scrollbar_gutter(s);
  Size<float> pb{horizontal(pbe) + g.width, vertical(pbe) + g.height};
  const Opt ar = ratio(s);

  Size<Opt> size{clamp(own.size.width, own.min.width, own.max.width),
                 clamp(own.size.height, own.min.height, own.max.height)};
  if (!size.width && left && right)
    size.width = std::max(clamp(cb.size.width - *left - *right - horizontal(mz), own.min.width, own.max.width), pb.width);
  if (!size.height && top && bottom)
    size.height = std::max(clamp(cb.size.height - *top - *bottom - vertical(mz), own.min.height, own.max.height), pb.height);
  size = with_ratio(size, ar);
  if (!size.width || !size.height) {
    float room_w = cb.size.width - or_zero(left) - or_zero(right) - horizontal(mz);
    float room_h = cb.size.height - or_zero(top) - or_zero(bottom) - vertical(mz);
    LayoutInput q = size_query({size.width, size.height}, cbs,
                               {AvailableSpace::definite(std::max(room_w, 0.0f)),
                                AvailableSpace::definite(std::max(room_h, 0.0f))},
                               SizingMode::InherentSize, RequestedAxis::Both);
    Size<float> measured = tree.compute_child_layout(node, q).size;
    if (!size.width) size.width = measured.width;
    if (!size.height) size.height = measured.height;
  }
  const Size<float> box{*size.width, *size.height};
  LayoutInput q = full_layout({box.width, box.height}, cbs,
                              {AvailableSpace::definite(box.width), AvailableSpace::definite(box.height)});
  LayoutOutput out = tree.compute_child_layout(node, q);

  // Auto margins share the leftover space when both insets hold.
  if (left && right) {
    float free = cb.size.width - *left - *right - box.width - horizontal(mz);
    if (!m.left && !m.right) mz.left = mz.right = free > 0 ? free / 2 : 0;
    else if (!m.left) mz.left = free;
    else if (!m.right) mz.right = free;
  }
  if (top && bottom) {
    float free = cb.size.height - *top - *bottom - box.height - vertical(mz);
    if (!m.top && !m.bottom) mz.top = mz.bottom = free > 0 ? free / 2 : 0;
    else if (!m.top) mz.top = free;
    else if (!m.bottom) mz.bottom = free;
  }
  Point st = static_pos;
  if (flex_parent && ((!left && !right) || (!top && !bottom))) {
    Point off = flex_static_offset(*flex_parent, s, parent_content,
                                   {box.width + horizontal(mz), box.height + vertical(mz)});
    st = {static_pos.x + off.x, static_pos.y + off.y};
  }
  Point at;
  if (left) at.x = cb.origin.x + *left + mz.left;
  else if (right) at.x = cb.origin.x + cb.size.width - *right - mz.right - box.width;
  else at.x = st.x + mz.left;
  if (top) at.y = cb.origin.y + *top + mz.top;
  else if (bottom) at.y = cb.origin.y + cb.size.height - *bottom - mz.bottom - box.height;
  else at.y = st.y + mz.top;

  Layout lay;
  lay.size = out.size;
  lay.content_size = out.content_size;
  lay.margin = mz;
  lay.padding = padding(s, cbs.width);
  lay.border = border(s, cbs.width);
  lay.scrollbar_size = g;
  lay.location = {at.x - parent_offset.x, at.y - parent_offset.y};
  tree.set_unrounded_layout(node, lay);
}

void lay_out_candidates(TreeRef tree, const ContainingBlock& cb,
                        const std::vector<OutOfFlowCandidate>& candidates) {
  for (const OutOfFlowCandidate& c : candidates) {
    Point st{c.parent_offset.x + c.static_position.x, c.parent_offset.y + c.static_position.y};
    const Style& parent = tree.style(c.parent);
    layout_absolute(tree, c.node, cb, st, c.parent_offset, parent.display == Display::Flex ? &parent : nullptr,
                    c.parent_content);
  }
}

}  // namespace

namespace absolute {

void lay_out(TreeRef tree, NodeId node, Point origin, Size<float> size, Point static_position) {
  layout_absolute(tree, node, {origin, size}, static_position, {0, 0});
}

bool placed_by_grid(const Style& container, const Style& child) {
  return container.display == Display::Grid && container.position != Position::Static &&
         (!child.grid_row.is_auto() || !child.grid_column.is_auto());
}

}  // namespace absolute

void compute_out_of_flow_layout(TreeRef tree, NodeId node, const LayoutInput& in, LayoutOutput& out) {
  const Style& style = tree.style(node);
  const Edges<float> pb = add(padding(style, in.parent_size.width), border(style, in.parent_size.width));
  const Size<float> g = scrollbar_gutter(style);
  // In a grid, auto lines of an absolutely positioned child are the padding edges.
  const Point content_origin = style.display == Display::Grid
                                   ? Point{pb.left - padding(style, in.parent_size.width).left,
                                           pb.top - padding(style, in.parent_size.width).top}
                                   : Point{pb.left, pb.top};
  const Size<float> content{std::max(out.size.width - horizontal(pb) - g.width, 0.0f),
                            std::max(out.size.height - vertical(pb) - g.height, 0.0f)};
  const bool flex = style.display == Display::Flex;
  const bool containing = style.position != Position::Static;
  const ContainingBlock cb = padding_box(style, out.size, in.parent_size.width);
  std::vector<OutOfFlowCandidate> handed = std::move(out.out_of_flow);
  out.out_of_flow.clear();
  for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) {
    NodeId c = tree.child(node, i);
    const Style& s = tree.style(c);
    if (s.position != Position::Absolute || s.display == Display::None) continue;
    if (absolute::placed_by_grid(style, s)) continue;
    // A block container records its children's static positions as it lays them out.
    Point static_position = content_origin;
    auto own = std::find_if(handed.begin(), handed.end(), [&](const OutOfFlowCandidate& h) {
      return h.node == c && h.parent == node && h.parent_offset == Point{};
    });
    if (own != handed.end()) {
      static_position = own->static_position;
      handed.erase(own);
    }
    if (containing) {
      layout_absolute(tree, c, cb, static_position, {0, 0}, flex ? &style : nullptr, content);
    } else {
      out.out_of_flow.push_back({c, node, {0, 0}, static_position, content});
    }
  }
  if (!containing) {
    out.out_of_flow.insert(out.out_of_flow.begin(), handed.begin(), handed.end());
    return;
  }
  lay_out_candidates(tree, cb, handed);
}

void compute_root_layout(TreeRef tree, NodeId root, Size<AvailableSpace> available) {
  available = {sane(available.width), sane(available.height)};
  const Style& s = tree.style(root);
  OptSize parent{available.width.as_definite(), available.height.as_definite()};
  LayoutInput in = full_layout({}, parent, available);
  Edges<float> m = margin_or_zero(s, parent.width);
  if ((s.display == Display::Block || s.display == Display::FlowRoot) && s.width.is_auto() && parent.width) {
    OwnSizes own = own_sizes(s, parent);
    in.known_dimensions.width = clamp(std::max(*parent.width - horizontal(m), 0.0f), own.min.width, own.max.width);
  }
  LayoutOutput out = tree.compute_child_layout(root, in);
  if (!out.out_of_flow.empty()) {
    const ContainingBlock cb = padding_box(s, out.size, parent.width);
    lay_out_candidates(tree, cb, out.out_of_flow);
  }
  Layout lay;
  lay.location = {m.left, m.top};
  lay.size = out.size;
  lay.content_size = out.content_size;
  lay.margin = m;
  lay.padding = padding(s, parent.width);
  lay.border = border(s, parent.width);
  lay.scrollbar_size = scrollbar_gutter(s);
  tree.set_unrounded_layout(root, lay);
}

}  // namespace flexgrid
