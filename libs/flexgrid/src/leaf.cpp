// A node without children: its own sizes, else its measured content plus padding and border.
#include "sizing.hpp"

namespace flexgrid {

using namespace sizing;

LayoutOutput compute_leaf_layout(const LayoutInput& in, const Style& style, MeasureRef measure) {
  const OptSize parent = in.parent_size;
  const Edges<float> pb = add(padding(style, parent.width), border(style, parent.width));
  const Size<float> gutter = scrollbar_gutter(style);
  const Size<float> pb_sum{horizontal(pb) + gutter.width, vertical(pb) + gutter.height};
  const Opt ar = ratio(style);

  Size<Opt> known{sane(in.known_dimensions.width), sane(in.known_dimensions.height)};
  Size<Opt> lo, hi;
  Size<AvailableSpace> avail{sane(in.available_space.width), sane(in.available_space.height)};
  if (in.sizing_mode == SizingMode::InherentSize) {
    OwnSizes own = own_sizes(style, parent);
    lo = own.min;
    hi = own.max;
    known.width = first(known.width, clamp(own.size.width, lo.width, hi.width));
    known.height = first(known.height, clamp(own.size.height, lo.height, hi.height));
    known = with_ratio(known, ar);
    if (style.width.kind == DimKind::MaxContent) avail.width = AvailableSpace::max_content();
    if (style.width.kind == DimKind::MinContent) avail.width = AvailableSpace::min_content();
  }

  auto finish = [&](Size<float> s) {
    s.width = std::max(clamp(s.width, lo.width, hi.width), pb_sum.width);
    s.height = std::max(clamp(s.height, lo.height, hi.height), pb_sum.height);
    LayoutOutput out = LayoutOutput::of_size(s);
    out.content_size = s;
    return out;
  };

  if (known.width && known.height) return finish({*known.width, *known.height});

  const Edges<float> m = margin_or_zero(style, parent.width);
  Size<AvailableSpace> content_avail{
      known.width ? AvailableSpace::definite(std::max(*known.width - pb_sum.width, 0.0f))
                  : shrink(avail.width, horizontal(m) + pb_sum.width),
      known.height ? AvailableSpace::definite(std::max(*known.height - pb_sum.height, 0.0f))
                   : shrink(avail.height, vertical(m) + pb_sum.height)};
  Size<float> content{0, 0};
  if (measure) {
    OptSize content_known{minus(known.width, pb_sum.width), minus(known.height, pb_sum.height)};
    content = measure(content_known, content_avail);
    content.width = nonneg(content.width);
    content.height = nonneg(content.height);
    // Content wider than the maximum (or narrower than the minimum) is laid out again at the
    // width it will take, which its height depends on.
    if (!known.width) {
      const float w = content.width + pb_sum.width;
      const float held = std::max(clamp(w, lo.width, hi.width), pb_sum.width);
      if (held != w) {
        known.width = held;
        content_known.width = held - pb_sum.width;
        content_avail.width = AvailableSpace::definite(held - pb_sum.width);
        content = measure(content_known, content_avail);
        content.width = nonneg(content.width);
        content.height = nonneg(content.height);
      }
    }
  }
  Size<Opt> size{first(known.width, content.width + pb_sum.width),
                 first(known.height, content.height + pb_sum.height)};
  // Content-sized on one axis with a ratio: the other axis follows the ratio.
  if (ar && known.width && !known.height) size.height = *known.width / *ar;
  if (ar && known.height && !known.width) size.width = *known.height * *ar;
  LayoutOutput out = finish({*size.width, *size.height});
  out.content_size = {content.width + pb_sum.width, content.height + pb_sum.height};
  return out;
}

void compute_hidden_layout(TreeRef tree, NodeId node) {
  for (std::size_t i = 0, n = tree.child_count(node); i < n; ++i) hide_child(tree, tree.child(node, i));
}

LayoutOutput compute_cached_layout(TreeRef tree, NodeId node, const LayoutInput& in, Cache* cache,
                                   MeasureRef measure) {
  if (in.run_mode == RunMode::PerformHiddenLayout) {
    if (cache) cache->clear();
    compute_hidden_layout(tree, node);
    return {};
  }
  if (cache)
    if (auto hit = cache->get(in)) return std::move(*hit);
  const Style& style = tree.style(node);
  LayoutOutput out;
  if (style.display == Display::None) {
    if (cache) cache->clear();
    compute_hidden_layout(tree, node);
    return out;
  }
  if (tree.child_count(node) == 0) {
    out = compute_leaf_layout(in, style, measure);
  } else {
    switch (style.display) {
      case Display::Block:
      case Display::FlowRoot: out = compute_block_layout(tree, node, in); break;
      case Display::Grid: out = compute_grid_layout(tree, node, in); break;
      default: out = compute_flexbox_layout(tree, node, in); break;
    }
    if (in.run_mode == RunMode::PerformLayout) compute_out_of_flow_layout(tree, node, in, out);
  }
  if (cache) cache->store(in, out);
  return out;
}

}  // namespace flexgrid
