#include <veda_layout/view.hpp>
#include <veda_layout/stack.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <bit>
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

// Only a container of many children records its steps: the algorithm's cost and the replay's
// memory both grow with them, and the few such containers hold most of a long list. A smaller
// one records once it is laid out again after a change below it, which a container on the
// path of a text edited every frame is.
constexpr std::uint32_t REPLAY_MIN_CHILDREN = 32;
constexpr std::uint32_t REPLAY_AGAIN_CHILDREN = 2;
// Containers holding replays past which a smaller one starts none, so that the replays of
// paths changed long ago cannot add up to the tree's size.
constexpr std::size_t REPLAY_AGAIN_MAX = 64;

// Whether a container's layout is worth recording for a replay.
bool records(const store::LayoutStore& store, std::uint32_t s, std::uint32_t count) {
  if (count >= REPLAY_MIN_CHILDREN) return true;
  if (count < REPLAY_AGAIN_CHILDREN) return false;
  if (store.replays.contains(s)) return true;
  // Emptied after it held answers.
  const cache::CompactCache& c = store.slots[s].cache;
  return c.is_empty() && c.generation >= 2 && store.replays.size() < REPLAY_AGAIN_MAX;
}

bool same_float(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_opt(std::optional<float> a, std::optional<float> b) {
  return a.has_value() == b.has_value() && (!a || same_float(*a, *b));
}

bool same_space(flexgrid::AvailableSpace a, flexgrid::AvailableSpace b) {
  return a.kind == b.kind && same_float(a.value, b.value);
}

bool same_input(const flexgrid::LayoutInput& a, const flexgrid::LayoutInput& b) {
  return same_opt(a.known_dimensions.width, b.known_dimensions.width) &&
         same_opt(a.known_dimensions.height, b.known_dimensions.height) &&
         same_opt(a.parent_size.width, b.parent_size.width) && same_opt(a.parent_size.height, b.parent_size.height) &&
         same_space(a.available_space.width, b.available_space.width) &&
         same_space(a.available_space.height, b.available_space.height) && a.sizing_mode == b.sizing_mode &&
         a.run_mode == b.run_mode && a.axis == b.axis && a.margin_top_collapsible == b.margin_top_collapsible &&
         a.margin_bottom_collapsible == b.margin_bottom_collapsible && a.indefinite_for_gaps == b.indefinite_for_gaps;
}

bool same_margin(flexgrid::CollapsibleMargin a, flexgrid::CollapsibleMargin b) {
  return same_float(a.positive, b.positive) && same_float(a.negative, b.negative);
}

store::ReplayStep::Answer answer_of(const flexgrid::LayoutOutput& o) {
  return {o.size, o.content_size, o.first_baseline, o.top_margin, o.bottom_margin, o.margins_can_collapse_through,
          o.laid_out_descendants};
}

// Bit for bit: a baseline of none is a NaN.
bool same_output(const flexgrid::LayoutOutput& a, const store::ReplayStep::Answer& b) {
  return same_float(a.size.width, b.size.width) && same_float(a.size.height, b.size.height) &&
         same_float(a.content_size.width, b.content_size.width) &&
         same_float(a.content_size.height, b.content_size.height) && same_float(a.first_baseline, b.first_baseline) &&
         same_margin(a.top_margin, b.top_margin) && same_margin(a.bottom_margin, b.bottom_margin) &&
         a.margins_can_collapse_through == b.margins_can_collapse_through &&
         a.laid_out_descendants == b.laid_out_descendants && a.out_of_flow.empty();
}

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
    if (replay(s, in, out))
      ++replayed;
    else
      out = recorded_layout(s, in);
    if (in.run_mode != flexgrid::RunMode::PerformHiddenLayout && style(s).display != flexgrid::Display::None)
      store.slots[s].cache.store(in, out);
  }
  snap = saved;
  if (recording_ != nullptr && recording_->ok) {
    if (out.out_of_flow.empty())
      recording_->replay->steps.push_back({s, false, in, answer_of(out), {}});
    else
      recording_->ok = false;
  }
  return out;
}

bool LayoutStoreView::replay(std::uint32_t s, const flexgrid::LayoutInput& in, flexgrid::LayoutOutput& out) {
  if (store.replays.empty()) return false;
  const auto found = store.replays.find(s);
  if (found == store.replays.end()) return false;
  const store::RetainedSlot& slot = store.slots[s];
  const store::Replay* r = nullptr;
  for (const store::Replay& c : found->second.list)
    if (c.id != 0 && c.id == slot.id && same_input(c.in, in)) {
      r = &c;
      break;
    }
  if (r == nullptr || !same_float(r->scale, scale) || slot.style.cold || !slot.style.hot_equal(r->style)) return false;
  // The same children with the same styles: the algorithm asks what it asked before.
  const std::uint32_t count = slot.child_count();
  if (count != r->children.size() || std::size_t{slot.first_child} + count > store.children.size() ||
      !std::equal(r->children.begin(), r->children.end(), store.children.begin() + slot.first_child))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const style::CompactStyle& cs = store.slots[r->children[i]].style;
    if (cs.cold || !cs.hot_equal(r->child_styles[i])) return false;
  }
  // Steps are taken in their order; one different answer and the algorithm runs after all
  // (what was asked so far is cached by then).
  Recording* const outer = std::exchange(recording_, nullptr);
  bool same = true;
  for (const store::ReplayStep& step : r->steps) {
    if (step.place) {
      store.set_result(step.slot, step.result);
    } else if (step.cached && store.slots[step.slot].cache.generation == step.generation) {
      // A child whose cache did not change since gives the recorded answer, and a cache hit
      // writes nothing below it.
      ++untouched;
      continue;
    } else if (!same_output(compute_child_layout(step.slot, step.in), step.out)) {
      same = false;
      break;
    }
  }
  recording_ = outer;
  if (!same) return false;
  out = r->out;
  return true;
}

flexgrid::LayoutOutput LayoutStoreView::recorded_layout(std::uint32_t s, const flexgrid::LayoutInput& in) {
  Recording* const outer = std::exchange(recording_, nullptr);
  Recording own;
  store::Replay* target = nullptr;
  {
    const store::RetainedSlot& slot = store.slots[s];
    const std::uint32_t count = slot.child_count();
    if (in.run_mode != flexgrid::RunMode::PerformHiddenLayout && records(store, s, count) && !slot.style.cold &&
        slot.id != 0 && std::size_t{slot.first_child} + count <= store.children.size() &&
        style(s).display == flexgrid::Display::Flex) {
      const auto first = store.children.begin() + slot.first_child;
      const bool hot = std::none_of(first, first + count, [&](std::uint32_t c) { return !!store.slots[c].style.cold; });
      if (hot) {
        store::Replays& all = store.replays[s];
        for (store::Replay& c : all.list)
          if (same_input(c.in, in)) target = &c;
        if (target == nullptr && all.list.size() < store::Replays::MAX) target = &all.list.emplace_back();
        if (target == nullptr) {
          target = &all.list[all.next];
          all.next = static_cast<std::uint8_t>((all.next + 1) % store::Replays::MAX);
        }
        target->id = 0;
        target->scale = scale;
        target->in = in;
        target->style = slot.style;
        target->children.assign(first, first + count);
        target->child_styles.clear();
        for (auto c = first; c != first + count; ++c) target->child_styles.push_back(store.slots[*c].style);
        target->steps.clear();
        own.replay = target;
        recording_ = &own;
      }
    }
  }
  flexgrid::LayoutOutput out = compute_child_layout_inner(*this, s, in);
  recording_ = outer;
  if (target != nullptr && own.ok && out.out_of_flow.empty()) {
    target->out = out;
    target->id = store.slots[s].id;
    for (store::ReplayStep& step : target->steps) {
      if (step.place) continue;
      cache::CompactCache& c = store.slots[step.slot].cache;
      const auto hit = c.get(step.in);
      step.cached = hit && same_output(*hit, step.out);
      step.generation = c.generation;
    }
  }
  return out;
}

void LayoutStoreView::set_unrounded_layout(flexgrid::NodeId n, const flexgrid::Layout& l) {
  const std::uint32_t s = checked(n);
  store.set_result(s, {l.padding.left, l.padding.right, l.padding.top, l.padding.bottom, l.location.x, l.location.y,
                      l.size.width, l.size.height});
  if (recording_ != nullptr && recording_->ok)
    recording_->replay->steps.push_back({s, true, {}, {}, store.slots[s].result});
}

flexgrid::GridDetail* LayoutStoreView::grid_detail_slot(flexgrid::NodeId n) {
  if (recording_ != nullptr) recording_->ok = false;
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
    view.store.set_result(slot, {});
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
