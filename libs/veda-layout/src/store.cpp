#include <veda_layout/store.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cstring>

namespace veda_layout::store {

void RetainedSlot::set_layout(const flexgrid::Layout& l) {
  result = {l.padding.left, l.padding.right, l.padding.top, l.padding.bottom,
            l.location.x,   l.location.y,    l.size.width,  l.size.height};
}

void LayoutStore::set_result(std::uint32_t slot, const std::array<float, 8>& result) {
  std::array<float, 8>& at = slots[slot].result;
  // Bit for bit: a zero's sign reaches the boxes placed from it.
  if (std::memcmp(at.data(), result.data(), sizeof at) == 0) return;
  at = result;
  if (moved_all) return;
  if (moved.size() >= slots.size()) {
    moved_all = true;
    moved.clear();
    return;
  }
  moved.push_back(slot);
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
                              bool children_changed, std::uint32_t hint) {
  if (stack_start > build_stack.size()) base::panic("layout store: build stack start out of range");
  // 1. The node's children, now at the end of this pass's runs.
  const auto new_first = static_cast<std::uint32_t>(children.size());
  const auto new_count = static_cast<std::uint32_t>(build_stack.size() - stack_start);
  children.insert(children.end(), build_stack.begin() + static_cast<std::ptrdiff_t>(stack_start), build_stack.end());
  build_stack.resize(stack_start);

  // 2. An id seen before keeps its slot.
  std::uint32_t seen = UNREACHED;
  if (id != 0 && hint < slots.size() && slots[hint].id == id) {
    seen = hint;
  } else if (auto found = key_map.find(id); found != key_map.end()) {
    seen = found->second;
  }
  if (seen != UNREACHED) {
    const std::uint32_t s = seen;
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
  fresh.id = id;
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

void LayoutStore::reuse_run(std::uint32_t s, std::uint32_t node) {
  if (s >= slots.size()) base::panic("layout store: slot index out of range");
  if (node_index[s] == UNREACHED) ++reached;
  node_index[s] = node;
  RetainedSlot& slot = slots[s];
  const std::uint32_t count = slot.child_count();
  if (std::size_t{slot.first_child} + count > prev_children.size())
    base::panic("layout store: children run out of range");
  const auto new_first = static_cast<std::uint32_t>(children.size());
  children.insert(children.end(), prev_children.begin() + slot.first_child,
                  prev_children.begin() + slot.first_child + count);
  slot.first_child = new_first;
}

void LayoutStore::rekey_and_reuse_batch(std::span<const Rekey> batch, std::uint32_t first_node) {
  for (const Rekey& r : batch)
    if (r.slot >= slots.size()) base::panic("layout store: batch slot out of range");
  for (const Rekey& r : batch) key_map.erase(r.old_id);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Rekey& r = batch[i];
    if (auto found = key_map.find(r.new_id); found != key_map.end() && found->second != r.slot) {
      const std::uint32_t stale = found->second;
      key_map.erase(found);
      slots.at(stale) = RetainedSlot();
      // A stale slot reached earlier in this pass would be counted twice otherwise.
      if (node_index.at(stale) != UNREACHED && reached > 0) --reached;
      node_index[stale] = UNREACHED;
      free_list.push_back(stale);
      if (live > 0) --live;
    }
    key_map[r.new_id] = r.slot;
    slots[r.slot].id = r.new_id;
    reuse_slot(r.slot, first_node + static_cast<std::uint32_t>(i));
  }
}

void LayoutStore::compact_with_root(std::uint32_t& root,
                                    const std::function<void(std::uint32_t node, std::uint32_t slot)>& set_handle) {
  // 1. The touched list ends with the commit.
  for (std::uint32_t s : touched)
    if (s < slots.size()) slots[s].child_word &= ~RetainedSlot::TOUCHED;
  touched.clear();
  // The committed nodes now hold every slot's box.
  moved.clear();
  moved_all = false;
  // 2. Only a store far larger than its live keys is renumbered.
  const std::size_t keys = key_map.size();
  if (slots.capacity() <= 64 || slots.capacity() < 4 * keys) return;
  // 3. Live slots move to dense new indices; cached outputs and replays name old slots, so
  // they go.
  replays.clear();
  const std::size_t cap = std::max<std::size_t>(32, 2 * keys);
  std::vector<RetainedSlot> fresh;
  fresh.reserve(cap);
  std::vector<std::uint32_t> fresh_index;
  fresh_index.reserve(cap);
  std::vector<std::uint32_t> remap(slots.size(), UNREACHED);
  for (auto& [id, s] : key_map) {
    const auto n = static_cast<std::uint32_t>(fresh.size());
    remap.at(s) = n;
    fresh.push_back(std::move(slots[s]));
    fresh.back().cache.clear();
    const std::uint32_t node = node_index.at(s);
    fresh_index.push_back(node);
    if (node != UNREACHED) set_handle(node, n);
    s = n;
  }
  // 4. The root and this pass's children runs follow.
  if (root < remap.size() && remap[root] != UNREACHED) root = remap[root];
  for (std::uint32_t& c : children)
    if (c < remap.size() && remap[c] != UNREACHED) c = remap[c];
  // 5. The other arrays give back their room.
  slots = std::move(fresh);
  node_index = std::move(fresh_index);
  free_list.clear();
  key_map.rehash(0);
  key_map.reserve(cap);
  if (children.capacity() > std::max(cap, children.size())) {
    std::vector<std::uint32_t> c;
    c.reserve(std::max(cap, children.size()));
    c.assign(children.begin(), children.end());
    children = std::move(c);
  }
  prev_children = std::vector<std::uint32_t>();
  prev_children.reserve(cap);
  if (build_stack.capacity() > 64) {
    std::vector<std::uint32_t> b;
    b.reserve(std::max<std::size_t>(64, build_stack.size()));
    b.assign(build_stack.begin(), build_stack.end());
    build_stack = std::move(b);
  }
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
  replays.clear();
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
