// Block layout: CSS 2.1 widths (10.3.3) and heights (10.6.3) of block-level boxes in normal
// flow, and "Collapsing margins" (8.3.1).
#include <vector>

#include "sizing.hpp"

namespace flexgrid {

using namespace sizing;

namespace {

// A block container's children may collapse margins with it and each other. Every request to
// a child says so, so that its cache keeps one request mode.
void collapsible(LayoutInput& q) {
  q.margin_top_collapsible = true;
  q.margin_bottom_collapsible = true;
}

struct Block {
  TreeRef tree;
  NodeId node;
  const Style& style;
  const LayoutInput& in;
  Edges<float> pb;
  Size<float> pb_sum;
  Size<Opt> known, lo, hi;
  float inner_width = 0;
  Opt inner_height;
  bool laid_out = false;  // a child request laid out part of the subtree in full

  void determine_sizes() {
    const ContainerBox box = container_box(style, in);
    pb = box.pb;
    pb_sum = box.pb_sum;
    known = box.known;
    lo = box.lo;
    hi = box.hi;
  }

  // The width of a block sized by its content (shrink-to-fit): its widest child.
  float content_width() {
    AvailableSpace a = sane(in.available_space.width);
    if (in.sizing_mode == SizingMode::InherentSize) {
      if (style.width.kind == DimKind::MaxContent) a = AvailableSpace::max_content();
      if (style.width.kind == DimKind::MinContent) a = AvailableSpace::min_content();
    }
    const Edges<float> m = margin_or_zero(style, in.parent_size.width);
    a = shrink(a, horizontal(m) + pb_sum.width);
    if (a.is_definite() && hi.width) a.value = std::min(a.value, std::max(*hi.width - pb_sum.width, 0.0f));
    float widest = 0;
    for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) {
      NodeId c = tree.child(node, i);
      const Style& s = tree.style(c);
      if (s.display == Display::None || s.position == Position::Absolute) continue;
      Edges<float> cm = margin_or_zero(s, std::nullopt);
      LayoutInput q = size_query({}, {std::nullopt, std::nullopt},
                                 {shrink(a, horizontal(cm)), AvailableSpace::max_content()},
                                 SizingMode::InherentSize, RequestedAxis::Horizontal);
      collapsible(q);
      widest = std::max(widest, child_layout(tree, c, q, laid_out).size.width + horizontal(cm));
    }
    float w = widest + pb_sum.width;
    if (a.is_definite() && in.sizing_mode == SizingMode::InherentSize &&
        style.width.kind == DimKind::FitContent)
      w = std::min(w, a.value + pb_sum.width);
    return std::max(clamp(w, lo.width, hi.width), pb_sum.width);
  }

  LayoutOutput run() {
    determine_sizes();
    if (in.run_mode == RunMode::ComputeSize && known.width && known.height)
      return LayoutOutput::of_size({*known.width, *known.height});
    float width = known.width ? *known.width : content_width();
    if (in.run_mode == RunMode::ComputeSize && in.axis == RequestedAxis::Horizontal) {
      LayoutOutput out = LayoutOutput::of_size({width, known.height.value_or(0)});
      out.laid_out_descendants = laid_out;
      return out;
    }
    inner_width = width - pb_sum.width;
    inner_height = minus(known.height, pb_sum.height);

    const bool own_context = style.display == Display::FlowRoot ||
                             is_scroll_container(style.overflow_x) ||
                             is_scroll_container(style.overflow_y) ||
                             style.position == Position::Absolute;
    const Edges<float> own_margin = margin_or_zero(style, in.parent_size.width);
    const bool collapse_top = in.margin_top_collapsible && !own_context && pb.top == 0;
    const bool collapse_bottom = in.margin_bottom_collapsible && !own_context && pb.bottom == 0 &&
                                 !known.height && or_zero(lo.height) == 0;

    LayoutOutput out;
    const bool perform = in.run_mode == RunMode::PerformLayout;
    CollapsibleMargin pending;        // adjoining margins not yet placed
    CollapsibleMargin first_set;      // what collapses with our own top margin
    bool seen_box = false;            // an in-flow child that does not collapse through
    float y = 0;                      // content-box offset of the next child's border box
    bool have_baseline = false;
    float content_right = 0;

    for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) {
      NodeId c = tree.child(node, i);
      const Style& s = tree.style(c);
      if (s.display == Display::None) {
        if (perform) hide_child(tree, c);
        continue;
      }
      if (s.position == Position::Absolute) {
        // Its static position: where the next in-flow box would start.
        if (perform) out.out_of_flow.push_back({c, node, {0, 0}, {pb.left, pb.top + y + pending.resolve()}, {}});
        continue;
      }
      const Opt ref = inner_width;
      Edges<Opt> m{resolve_margin(s.margin.left, ref), resolve_margin(s.margin.right, ref),
                   resolve_margin(s.margin.top, ref), resolve_margin(s.margin.bottom, ref)};
      float ml = or_zero(m.left), mr = or_zero(m.right);
      // Width: stretched when auto, else its own.
      Opt child_width;
      const bool keyword = s.width.kind == DimKind::MaxContent || s.width.kind == DimKind::MinContent ||
                           s.width.kind == DimKind::FitContent;
      if (!keyword) {
        OwnSizes own = own_sizes(s, {inner_width, inner_height});
        if (!own.size.width) {
          Size<float> cpb{horizontal(add(padding(s, ref), border(s, ref))) + scrollbar_gutter(s).width, 0};
          child_width = std::max(clamp(inner_width - ml - mr, own.min.width, own.max.width), cpb.width);
        }
      }
      if (!child_width) {
        LayoutInput q = size_query({}, {inner_width, inner_height},
                                   {AvailableSpace::definite(std::max(inner_width - ml - mr, 0.0f)),
                                    AvailableSpace::max_content()},
                                   SizingMode::InherentSize, RequestedAxis::Horizontal);
        collapsible(q);
        child_width = child_layout(tree, c, q, laid_out).size.width;
      }
      // Auto horizontal margins centre or push the box; an over-constrained right margin yields.
      float free = inner_width - *child_width - ml - mr;
      if (!m.left && !m.right) ml = mr = std::max(free, 0.0f) / 2;
      else if (!m.left) ml = std::max(free, 0.0f);
      else if (!m.right) mr = std::max(free, 0.0f);
      else mr += free;

      LayoutInput q = full_layout({*child_width, std::nullopt}, {inner_width, inner_height},
                                  {AvailableSpace::definite(*child_width),
                                   inner_height ? AvailableSpace::definite(*inner_height)
                                                : sane(in.available_space.height)});
      q.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
      q.axis = RequestedAxis::Both;
      collapsible(q);
      LayoutOutput child = child_layout(tree, c, q, laid_out);
      const bool child_block =
          (s.display == Display::Block || s.display == Display::FlowRoot) && child.has_rare_parts();
      CollapsibleMargin top = CollapsibleMargin::of(or_zero(m.top));
      CollapsibleMargin bottom = CollapsibleMargin::of(or_zero(m.bottom));
      bool through = false;
      if (child_block || child.margins_can_collapse_through) {
        top = child.top_margin;
        bottom = child.bottom_margin;
        through = child.margins_can_collapse_through;
      }
      const bool zero_height = s.height.is_auto() || (s.height.kind == DimKind::Length && s.height.value == 0);
      if (!child_block && s.display == Display::Block && tree.child_count(c) == 0 &&
          child.size.height == 0 && zero_height)
        through = true;  // an empty box: its margins adjoin through it

      float child_y;
      if (through) {
        CollapsibleMargin all = pending.collapse(top).collapse(bottom);
        if (!seen_box && collapse_top) {
          first_set = first_set.collapse(all);
          child_y = y;
        } else {
          child_y = y + pending.collapse(top).resolve();
        }
        pending = all;
      } else {
        if (!seen_box && collapse_top) {
          first_set = first_set.collapse(pending).collapse(top);
          child_y = y;
        } else {
          child_y = y + pending.collapse(top).resolve();
        }
        seen_box = true;
        y = child_y + child.size.height;
        pending = bottom;
      }

      Point at{pb.left + ml, pb.top + child_y};
      if (s.position == Position::Relative) {
        Opt left = resolve_inset(s.inset.left, inner_width), right = resolve_inset(s.inset.right, inner_width);
        Opt tp = resolve_inset(s.inset.top, inner_height), bt = resolve_inset(s.inset.bottom, inner_height);
        at.x += left ? *left : right ? -*right : 0.0f;
        at.y += tp ? *tp : bt ? -*bt : 0.0f;
      }
      if (perform) {
        Layout lay;
        lay.location = at;
        lay.size = child.size;
        lay.content_size = child.content_size;
        lay.margin = {ml, mr, or_zero(m.top), or_zero(m.bottom)};
        lay.padding = padding(s, ref);
        lay.border = border(s, ref);
        lay.scrollbar_size = scrollbar_gutter(s);
        tree.set_unrounded_layout(c, lay);
        lift_candidates(out, child, at);
        content_right = std::max(content_right, at.x + child.size.width + mr);
        if (!have_baseline && !std::isnan(child.first_baseline)) {
          have_baseline = true;
          out.first_baseline = at.y + child.first_baseline;
        }
      }
    }

    const bool zero_height = !known.height || *known.height == 0;
    const bool collapse_through = collapse_top && in.margin_bottom_collapsible && pb.bottom == 0 &&
                                  !seen_box && zero_height && or_zero(lo.height) == 0;
    float content_height = y;
    // Margins of children that collapsed through into our top margin are not inside us.
    const bool pending_went_out_top = !seen_box && collapse_top;
    if (!collapse_bottom && !pending_went_out_top) content_height += pending.resolve();
    float height = known.height ? *known.height
                                : std::max(clamp(content_height + pb_sum.height, lo.height, hi.height),
                                           pb_sum.height);
    out.size = {width, height};
    out.content_size = {std::max(content_right + pb.right, width), std::max(y + pb_sum.height, height)};
    CollapsibleMargin own_top = CollapsibleMargin::of(own_margin.top);
    CollapsibleMargin own_bottom = CollapsibleMargin::of(own_margin.bottom);
    if (collapse_through && height == 0) {
      out.margins_can_collapse_through = true;
      CollapsibleMargin all = own_top.collapse(first_set).collapse(pending).collapse(own_bottom);
      out.top_margin = all;
      out.bottom_margin = all;
    } else {
      out.top_margin = collapse_top ? own_top.collapse(first_set) : own_top;
      out.bottom_margin = collapse_bottom && seen_box ? own_bottom.collapse(pending) : own_bottom;
    }
    out.laid_out_descendants = !perform && laid_out;
    // Margins only matter to a block parent that may collapse them.
    if (!in.margin_top_collapsible && !in.margin_bottom_collapsible) {
      out.top_margin = {};
      out.bottom_margin = {};
      out.margins_can_collapse_through = false;
    }
    return out;
  }
};

}  // namespace

LayoutOutput compute_block_layout(TreeRef tree, NodeId node, const LayoutInput& in) {
  Block b{tree, node, tree.style(node), in, {}, {}, {}, {}, {}, 0, {}};
  return b.run();
}

}  // namespace flexgrid
