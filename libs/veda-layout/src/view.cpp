#include <veda_layout/view.hpp>
#include <veda_layout/stack.hpp>

#include <base/panic.hpp>

#include <cmath>
#include <utility>

namespace veda_layout::view {
namespace {

void round_length(flexgrid::Dim& d) {
  if (d.kind == flexgrid::DimKind::Length) d.value = std::floor(d.value + 0.5f);
}

// A leaf's measure context: the view and the leaf's node index.
struct LeafContext {
  LayoutStoreView* view;
  std::uint32_t node;
};

flexgrid::Size<float> measure_leaf(const void* context, flexgrid::OptSize known,
                                   flexgrid::Size<flexgrid::AvailableSpace> available) {
  const auto* c = static_cast<const LeafContext*>(context);
  if (!c->view->measure) return {0, 0};
  return c->view->measure(c->node, known, available);
}

bool single_line_column(const style::CompactStyle& s) { return s.snap_children() && (s.flow & 0xF) == 1; }

}  // namespace

flexgrid::Style flex_child_style(const flexgrid::Style& style, bool snap) {
  flexgrid::Style s = style;
  if (!snap || s.position == flexgrid::Position::Absolute || s.display == flexgrid::Display::None) return s;
  round_length(s.height);
  round_length(s.min_height);
  round_length(s.max_height);
  return s;
}

LayoutStoreView::LayoutStoreView(store::LayoutStore& store_, float scale_, MeasureFn measure_)
    : store(store_), scale(scale_), measure(std::move(measure_)) {
  decoded_.assign(store.slots.size(), 0);
  snapped_.assign(store.slots.size(), 0);
}

std::uint32_t LayoutStoreView::checked(flexgrid::NodeId n) const {
  if (n >= store.slots.size() || n >= decoded_.size()) base::panic("layout view: slot index out of range");
  return static_cast<std::uint32_t>(n);
}

std::size_t LayoutStoreView::child_count(flexgrid::NodeId n) const { return store.slot(checked(n)).child_count(); }

flexgrid::NodeId LayoutStoreView::child(flexgrid::NodeId n, std::size_t i) const {
  const store::RetainedSlot& s = store.slot(checked(n));
  if (i >= s.child_count() || std::size_t{s.first_child} + i >= store.children.size())
    base::panic("layout view: children run out of range");
  return store.children[s.first_child + i];
}

std::uint32_t LayoutStoreView::keep_style(flexgrid::Style style) {
  if (kept_ % CHUNK == 0) chunks_.push_back(std::make_unique<flexgrid::Style[]>(CHUNK));
  chunks_.back()[kept_ % CHUNK] = std::move(style);
  return kept_++;
}

const flexgrid::Style& LayoutStoreView::kept_style(std::uint32_t at) const { return chunks_[at / CHUNK][at % CHUNK]; }

const flexgrid::Style& LayoutStoreView::style(flexgrid::NodeId n) {
  const std::uint32_t s = checked(n);
  if (decoded_[s] == 0) decoded_[s] = keep_style(style::to_style(store.slots[s].style)) + 1;
  return kept_style(decoded_[s] - 1);
}

const flexgrid::Style& LayoutStoreView::flex_item_style(flexgrid::NodeId n) {
  const flexgrid::Style& plain = style(n);
  if (!snap) return plain;
  const std::uint32_t s = static_cast<std::uint32_t>(n);
  if (snapped_[s] == 0) snapped_[s] = keep_style(flex_child_style(plain, true)) + 1;
  return kept_style(snapped_[s] - 1);
}

void LayoutStoreView::restyled(std::uint32_t slot) {
  // The old decoding stays in place for references still held; the next ask decodes anew.
  const std::uint32_t s = checked(slot);
  decoded_[s] = snapped_[s] = 0;
}

flexgrid::LayoutOutput LayoutStoreView::compute_child_layout(flexgrid::NodeId n, const flexgrid::LayoutInput& in) {
  const std::uint32_t s = checked(n);
  // A container's snapping never reaches its grandchildren.
  const bool saved = std::exchange(snap, false);
  flexgrid::LayoutOutput out;
  if (auto hit = store.slots[s].cache.get(in)) {
    out = std::move(*hit);
  } else {
    ++computed;
    out = compute_child_layout_inner(*this, s, in);
    if (in.run_mode != flexgrid::RunMode::PerformHiddenLayout && style(s).display != flexgrid::Display::None)
      store.slots[s].cache.store(in, out);
  }
  snap = saved;
  return out;
}

void LayoutStoreView::set_unrounded_layout(flexgrid::NodeId n, const flexgrid::Layout& l) {
  store.slots[checked(n)].set_layout(l);
}

flexgrid::GridDetail* LayoutStoreView::grid_detail_slot(flexgrid::NodeId n) {
  auto& detail = store.slots[checked(n)].grid_detail;
  if (!detail) detail = std::make_unique<store::GridDetail>();
  return detail.get();
}

void LayoutStoreView::compute_root(std::uint32_t root, flexgrid::Size<flexgrid::AvailableSpace> available) {
  checked(root);
  flexgrid::compute_root_layout(*this, root, available);
}

flexgrid::LayoutOutput compute_child_layout_inner(LayoutStoreView& view, std::uint32_t slot,
                                                  const flexgrid::LayoutInput& in) {
  store::RetainedSlot& s = view.store.slot_mut(slot);
  const flexgrid::Style& style = view.style(slot);
  // 1. Hidden: zero results and empty caches for the whole subtree.
  if (in.run_mode == flexgrid::RunMode::PerformHiddenLayout || style.display == flexgrid::Display::None) {
    s.cache.clear();
    s.result = {};
    const bool saved = std::exchange(view.snap, false);
    flexgrid::compute_hidden_layout(flexgrid::tree_ref(view), slot);
    view.snap = saved;
    return {};
  }
  // 2. A leaf, measured through the runtime when it has a measure function.
  if (s.child_count() == 0) {
    LeafContext context{&view, view.store.node_index.at(slot)};
    flexgrid::MeasureRef measure;
    if (s.child_word & store::RetainedSlot::MEASURED) measure = {&context, measure_leaf};
    return flexgrid::compute_leaf_layout(in, style, measure);
  }
  // 3. A container; deep trees continue on a fresh stack segment.
  flexgrid::LayoutOutput out;
  const bool snaps = single_line_column(s.style);
  stack::maybe_grow(stack::RED_ZONE, stack::SEGMENT, [&] {
    const flexgrid::TreeRef tree = flexgrid::tree_ref(view);
    switch (style.display) {
      case flexgrid::Display::Block:
      case flexgrid::Display::FlowRoot: out = flexgrid::compute_block_layout(tree, slot, in); break;
      case flexgrid::Display::Grid: out = flexgrid::compute_grid_layout(tree, slot, in); break;
      case flexgrid::Display::Flex:
        view.snap = snaps;
        out = flexgrid::compute_flexbox_layout(tree, slot, in);
        view.snap = false;
        break;
      default: base::panic("layout view: display outside the engine's values");
    }
    if (in.run_mode == flexgrid::RunMode::PerformLayout) flexgrid::compute_out_of_flow_layout(tree, slot, in, out);
  });
  return out;
}

}  // namespace veda_layout::view
