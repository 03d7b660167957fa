#include <veda/a11y/update.hpp>

#include <veda/a11y/node.hpp>
#include <veda/a11y/text/long_field.hpp>
#include <veda/el/input.hpp>
#include <veda/runtime/core.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <veda_layout/hash.hpp>

#include <algorithm>
#include <bit>

namespace veda::a11y::tree {

namespace {

using veda_layout::hash::fx_add;

std::uint64_t signature_hash(std::string_view s) { return fx_add(veda_layout::hash::FxStr{}(s), s.size()); }
std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::optional<std::size_t> focused_node(const runtime::RuntimeCore& core) {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  for (std::size_t i = 0; i < core.tree.nodes.size(); ++i)
    if (core.tree.nodes[i].path == *f.path) return i;
  return std::nullopt;
}

bool usable(const runtime::RuntimeCore& core) { return core.a11y_tree && !core.tree.nodes.empty(); }

}  // namespace

Signature signature(const runtime::RuntimeCore& core) {
  Signature s;
  s.tree_version = core.commit.commits;
  // A wrapping sum, so the table's order does not matter.
  for (const auto& [id, state] : core.scroll.states)
    s.scroll_checksum += (id * 0x9E3779B97F4A7C15ULL) ^
                         (std::uint64_t{float_bits(static_cast<float>(state.offset_x))} << 32) ^
                         float_bits(static_cast<float>(state.offset_y));
  for (const auto& n : core.tree.nodes) {
    if (!n.text_layout) continue;
    if (n.input) {
      // The layout's cache key, else its object: a new layout replaces the old whenever the
      // field's laid-out text changes.
      const auto identity = n.text_key != 0 ? n.text_key : reinterpret_cast<std::uintptr_t>(n.text_layout.get());
      s.input_layout = fx_add(s.input_layout, identity);
    }
    if (!n.text_layout->is_whole()) s.paragraphs = fx_add(s.paragraphs, n.id);
  }
  if (const auto& f = core.keyboard.focus.focus; f.focused && f.path) s.focus = signature_hash(*f.path);
  if (core.host.title.state != runtime::window_requests::Title::State::None) s.title = signature_hash(core.host.title.text);
  s.width = float_bits(core.viewport[0]);
  s.height = float_bits(core.viewport[1]);
  s.scale = float_bits(core.scale);
  s.announcements = core.a11y_announcement.counter;
  s.frame_state = 0;  // the runtime's frame state byte, until it lands
  return s;
}

std::optional<axtree::TreeUpdate> a11y_update(runtime::RuntimeCore& core) {
  if (!usable(core)) return std::nullopt;
  auto& t = *core.a11y_tree;
  const Signature now = signature(core);
  if (!t.full_rebuild) {
    if (!t.announcement_held && now == t.signature) return std::nullopt;
    // The runtime has no light-update veto yet: scrolling alone takes the light path, except
    // while an announcement waits, which only a full update sends.
    if (!t.announcement_held && now.same_but_scroll(t.signature)) {
      return a11y_scrolled(core, now);
    }
  }

  const WalkResult walk = a11y_walk(core);
  const bool full = t.full_rebuild;
  const bool hold = full && core.clock - core.a11y_announcement.posted_at < 0.5;
  std::vector<std::uint8_t> changed(walk.slots.size(), 0);
  for (std::size_t s = 0; s < walk.slots.size(); ++s) {
    const auto it = t.sent.find(walk.slots[s].id);
    changed[s] = full || (s == 0 && t.announcement_held) || it == t.sent.end() || it->second.hash != walk.slots[s].hash;
  }
  auto built = a11y_build(core, walk, changed, t.fallback_title, hold);
  // Long fields: a box whose print is unchanged stays as it was sent.
  std::vector<axtree::NodeId> kept_boxes;
  for (const auto& f : walk.long_fields) {
    const axtree::NodeId box = element_id(core.tree.nodes[f.index].id) + LINE_BOX;
    if (const auto it = t.sent.find(box); !full && it != t.sent.end() && it->second.hash == f.print) {
      kept_boxes.push_back(box);
      continue;
    }
    for (auto& [id, rec] : text::long_field::a11y_build_lines_box(core, f.index, long_field_view(f.walk)))
      built.push_back({id, std::move(rec), f.print});
  }
  if (hold) core.frame_requested = true;

  const std::uint32_t generation = t.generation + 1;
  t.generation = generation;
  t.signature = now;
  t.full_rebuild = false;
  t.announcement_held = hold;
  for (const auto& slot : walk.slots)
    if (auto it = t.sent.find(slot.id); it != t.sent.end()) it->second.generation = generation;

  axtree::TreeUpdate update;
  update.nodes.reserve(built.size());
  for (auto& b : built) {
    auto& sent = t.sent[b.id];
    sent.node = b.node;
    sent.hash = b.hash;
    sent.generation = generation;
    update.nodes.emplace_back(b.id, std::move(b.node));
  }
  // Synthetic children of unchanged records live on with them.
  for (std::size_t s = 0; s < walk.slots.size(); ++s) {
    if (changed[s]) continue;
    const auto it = t.sent.find(walk.slots[s].id);
    if (it == t.sent.end()) continue;
    for (axtree::NodeId child : it->second.node.children)
      if ((child & 0xFFFF) != 0 || child == ANNOUNCEMENT || child == TOOLTIP)
        if (auto c = t.sent.find(child); c != t.sent.end()) c->second.generation = generation;
  }
  for (axtree::NodeId box : kept_boxes) {
    auto it = t.sent.find(box);
    it->second.generation = generation;
    for (axtree::NodeId line : it->second.node.children)
      if (auto c = t.sent.find(line); c != t.sent.end()) c->second.generation = generation;
  }
  std::erase_if(t.sent, [&](const auto& entry) { return entry.second.generation != generation; });

  t.scroll_containers = walk.scroll_containers;
  t.long_fields.clear();
  for (const auto& f : walk.long_fields) t.long_fields.push_back(f.index);

  if (full) update.tree = a11y_info();
  update.focus = walk.focus;
  return update;
}

std::optional<axtree::TreeUpdate> a11y_scrolled(runtime::RuntimeCore& core, const Signature& now) {
  auto& t = *core.a11y_tree;
  axtree::TreeUpdate update;
  for (const auto& [index, walk] : t.scroll_containers) {
    if (index >= core.tree.nodes.size()) continue;
    const auto role = node::a11y_role(core, index);
    if (!role) continue;
    const axtree::NodeId id = element_id(core.tree.nodes[index].id);
    const auto it = t.sent.find(id);
    if (it == t.sent.end()) continue;
    axtree::Node rec = node::a11y_node(core, index, *role, walk);
    rec.children = it->second.node.children;
    if (it->second.node.size_of_set) rec.size_of_set = it->second.node.size_of_set;
    if (it->second.node.position_in_set && !rec.position_in_set) rec.position_in_set = it->second.node.position_in_set;
    // The next full update rebuilds the slot with fresh data either way.
    ++it->second.hash;
    if (rec == it->second.node) continue;
    it->second.node = rec;
    update.nodes.emplace_back(id, std::move(rec));
  }
  // Long fields whose shown band moved: the box and its lines again, lines it no longer
  // lists forgotten.
  for (const std::size_t index : t.long_fields) {
    if (index >= core.tree.nodes.size()) continue;
    if (!core.tree.nodes[index].input || !text::long_field::a11y_uses_long_field(core, index)) continue;
    const axtree::NodeId id = element_id(core.tree.nodes[index].id);
    if (id == 0 || !t.sent.contains(id)) continue;
    const auto view = long_field_view(walk_of(core, index));
    const std::uint64_t print = text::long_field::a11y_lines_box_print(core, index, view);
    const axtree::NodeId box = id + LINE_BOX;
    const auto old = t.sent.find(box);
    if (old != t.sent.end() && old->second.hash == print) continue;
    auto records = text::long_field::a11y_build_lines_box(core, index, view);
    if (old != t.sent.end()) {
      for (axtree::NodeId line : old->second.node.children)
        if (std::none_of(records.begin(), records.end(), [&](const auto& r) { return r.first == line; }))
          t.sent.erase(line);
    }
    for (auto& [rid, rec] : records) {
      t.sent[rid] = Sent{rec, print, t.generation};
      update.nodes.emplace_back(rid, std::move(rec));
    }
  }
  update.focus = ROOT;
  if (const auto at = focused_node(core)) {
    const axtree::NodeId id = element_id(core.tree.nodes[*at].id);
    if (t.sent.contains(id)) update.focus = id;
  }
  t.signature = now;
  return update;
}

}  // namespace veda::a11y::tree
