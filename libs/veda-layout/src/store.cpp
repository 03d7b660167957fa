#include <veda_layout/store.hpp>

#include <base/panic.hpp>

#include <algorithm>

namespace veda_layout::store {

void RetainedSlot::set_layout(const flexgrid::Layout& l) {
  result = {l.padding.left, l.padding.right, l.padding.top, l.padding.bottom,
            l.location.x,   l.location.y,    l.size.width,  l.size.height};
}

LayoutStore::LayoutStore() : LayoutStore(with_capacity(32)) {}

LayoutStore LayoutStore::with_capacity(std::size_t n) {
  LayoutStore s{Bare{}};
  s.slots.reserve(n);
  s.node_index.reserve(n);
  s.prev_children.reserve(n);
  s.children.reserve(n);
  s.key_map.reserve(n);
  s.build_stack.reserve(64);
  return s;
}

void LayoutStore::begin_pass() {
  std::swap(prev_children, children);
  children.clear();
  build_stack.clear();
  std::fill(node_index.begin(), node_index.end(), UNREACHED);
  live = key_map.size();
  reached = 0;
}

bool LayoutStore::run_differs(const std::vector<std::uint32_t>& old_runs, std::uint32_t first, std::uint32_t count,
                              std::uint32_t new_first, std::uint32_t new_count) const {
  if (count != new_count) return true;
  if (std::size_t{first} + count > old_runs.size()) base::panic("layout store: children run out of range");
  return !std::equal(old_runs.begin() + first, old_runs.begin() + first + count, children.begin() + new_first);
}

Synced LayoutStore::sync_node(std::uint64_t id, std::uint32_t node, style::CompactStyle style,
                              std::optional<std::uint64_t> measure_key, bool concealed, std::size_t stack_start,
                              bool children_changed) {
  if (stack_start > build_stack.size()) base::panic("layout store: build stack start out of range");
  // 1. The node's children, now at the end of this pass's runs.
  const auto new_first = static_cast<std::uint32_t>(children.size());
  const auto new_count = static_cast<std::uint32_t>(build_stack.size() - stack_start);
  children.insert(children.end(), build_stack.begin() + static_cast<std::ptrdiff_t>(stack_start), build_stack.end());
  build_stack.resize(stack_start);

  // 2. An id seen before keeps its slot.
  if (auto found = key_map.find(id); found != key_map.end()) {
    const std::uint32_t s = found->second;
    RetainedSlot& slot = slots.at(s);
    const bool first_reach = node_index.at(s) == UNREACHED;
    if (first_reach) ++reached;
    node_index[s] = node;

    const bool kids_changed = run_differs(first_reach ? prev_children : children, slot.first_child,
                                          slot.child_count(), new_first, new_count);
    const bool style_changed = (slot.style.cold || style.cold) ? !style::eq_cold(slot.style, style)
                                                               : !slot.style.hot_equal(style);
    if (style_changed) slot.style = std::move(style);

    const bool had_measure = (slot.child_word & RetainedSlot::MEASURED) != 0;
    const bool has_measure = measure_key.has_value();
    const std::uint64_t key = measure_key.value_or(0);
    const bool key_changed = key != slot.measure_key;
    const bool was_touched = (slot.child_word & RetainedSlot::TOUCHED) != 0;
    slot.first_child = new_first;
    slot.measure_key = key;

    bool clean = false;
    if (had_measure == has_measure) {
      clean = !style_changed && !kids_changed && !was_touched;
      if (has_measure) clean = clean && !concealed && !key_changed;
    }
    const bool dirty = children_changed || style_changed || kids_changed ||
                       (has_measure && (concealed || key_changed)) || had_measure != has_measure;
    if (dirty) slot.cache.clear();
    if (!clean && !was_touched) touched.push_back(s);
    slot.child_word = new_count | (clean ? 0 : RetainedSlot::TOUCHED) | (has_measure ? RetainedSlot::MEASURED : 0);
    return {s, dirty};
  }

  // 4. A new node: a freed slot when there is one, else a new one.
  RetainedSlot fresh;
  fresh.style = std::move(style);
  fresh.first_child = new_first;
  fresh.measure_key = measure_key.value_or(0);
  fresh.child_word = new_count | RetainedSlot::TOUCHED | (measure_key ? RetainedSlot::MEASURED : 0);
  std::uint32_t s;
  if (!free_list.empty()) {
    s = free_list.back();
    free_list.pop_back();
    slots.at(s) = std::move(fresh);
    node_index.at(s) = node;
  } else {
    s = static_cast<std::uint32_t>(slots.size());
    slots.push_back(std::move(fresh));
    node_index.push_back(node);
  }
  touched.push_back(s);
  key_map.emplace(id, s);
  return {s, true};
}

void LayoutStore::finish_flatten() {
  if (reached != live) {
    for (auto it = key_map.begin(); it != key_map.end();) {
      const std::uint32_t s = it->second;
      if (node_index.at(s) == UNREACHED) {
        slots[s] = RetainedSlot();
        free_list.push_back(s);
        it = key_map.erase(it);
      } else {
        ++it;
      }
    }
  }
  live = reached;
}

void LayoutStore::mark_all_dirty() {
  for (const auto& [id, s] : key_map) slots.at(s).cache.clear();
}

std::optional<std::uint32_t> LayoutStore::slot_of(std::uint64_t id) const {
  auto it = key_map.find(id);
  if (it == key_map.end()) return std::nullopt;
  return it->second;
}

const RetainedSlot& LayoutStore::slot(std::uint32_t index) const {
  if (index >= slots.size()) base::panic("layout store: slot index out of range");
  return slots[index];
}

RetainedSlot& LayoutStore::slot_mut(std::uint32_t index) {
  if (index >= slots.size()) base::panic("layout store: slot index out of range");
  return slots[index];
}

}  // namespace veda_layout::store
