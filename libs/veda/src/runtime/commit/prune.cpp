#include <veda/runtime/commit/prune.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/core.hpp>
#include <dovu_diradi/scene.hpp>

#include <utility>

namespace veda::runtime::commit::prune {

using types::Node;

namespace {

using Looks = flatten::HandlerLooks;

// flatten::looks_noted, for a node known to hold a handler set.
bool noted(const Node& n) { return n.looks_of == n.handlers.get() && (n.looks & Looks::OPAQUE_LOOKS) == 0; }

void note_looks(types::TreeFacts& f, std::uint32_t looks, std::uint32_t at) {
  f.visibility_watched |= (looks & Looks::VISIBLE) != 0;
  f.live_rects |= (looks & Looks::LIVE_SOURCE) != 0;
  f.rects_watched |= (looks & (Looks::LAYOUT | Looks::SCREEN_RECT)) != 0;
  if ((looks & Looks::SCROLL_WATCH) != 0) f.scroll_watches.push_back(at);
  if ((looks & Looks::AT_BOTTOM) != 0) f.at_bottom.push_back(at);
}

void note_set(types::TreeFacts& f, const el::handler_set::Handlers& h, std::uint32_t at) {
  f.visibility_watched |= static_cast<bool>(h.on_visible);
  f.live_rects |= h.live_source != nullptr;
  f.rects_watched |= static_cast<bool>(h.on_layout) || static_cast<bool>(h.on_screen_rect);
  if (h.scroll_watch) f.scroll_watches.push_back(at);
  if (h.at_bottom) f.at_bottom.push_back(at);
}

// What the summary takes of a node's handlers; the looks flatten noted answer without
// opening the set.
void summarise_handlers(types::TreeSummary& s, types::TreeFacts* facts, const Node& n, std::uint32_t at) {
  if (noted(n)) {
    const std::uint32_t looks = n.looks;
    if ((looks & Looks::WATCHES_LAYOUT) != 0) s.watchers = 1;
    if ((looks & Looks::HOVER_DELAY) != 0) s.hover_delays = 1;
    if (facts != nullptr) note_looks(*facts, looks, at);
    return;
  }
  const auto& h = *n.handlers;
  if (h.on_layout || h.on_screen_rect || h.on_drawn_layout) s.watchers = 1;
  if (h.hover_enter_delay != 0 || h.hover_leave_delay != 0) s.hover_delays = 1;
  if (facts != nullptr) note_set(*facts, h, at);
}

}  // namespace

bool interaction_look(const Node& n) {
  // An absent box reads as all zero: no look of its own.
  if (n.visual.shared) {
    const auto& b = *n.visual.shared;
    if (b.hover_color.a > 0 || b.hover_with_focus || b.press_color.a > 0 || b.press_visual) return true;
  }
  // A press scale, from the looks flatten noted when they are of this set.
  if (!n.handlers) return false;
  return noted(n) ? (n.looks & Looks::HAS_PRESS_SCALE) != 0 : n.handlers->press_scale.has_value();
}

void clear_handler_facts(types::TreeFacts& f) {
  f.scroll_watches.clear();
  f.at_bottom.clear();
  f.visibility_watched = f.live_rects = f.rects_watched = false;
}

void note_handlers(types::TreeFacts& f, const Node& n, std::uint32_t at) {
  if (!n.handlers) return;
  if (noted(n))
    note_looks(f, n.looks, at);
  else
    note_set(f, *n.handlers, at);
}

namespace {

// The pass, with the facts taken or not; the count is read once, the writes cannot move it.
template <bool FACTS>
Summary summarise_over(const Node* const nodes, const std::size_t count, types::TreeFacts* facts) {
  Summary out;
  types::TreeSummary& s = out.summary;
  for (std::size_t i = 0; i < count; ++i) {
    const Node& n = nodes[i];
    if ((n.el_byte & (1u << 2)) != 0) s.paint_bit2 = 1;
    if ((n.el_byte & (1u << 4)) != 0) s.paint_bit4 = 1;
    if ((n.el_byte & (1u << 5)) != 0) s.paint_bit5 = 1;
    if (n.cold.present()) {
      if (n.cold->picture.present != 0) s.pictures = 1;
      if (n.cold->rare.looping) out.loops = true;
    }
    if (n.handlers) summarise_handlers(s, FACTS ? facts : nullptr, n, static_cast<std::uint32_t>(i));
    if (n.focus && n.focus->spare_value) s.focus_extra = 1;
    // Looks that follow focus ask for an interaction pass on every focus change.
    // An absent box reads as all zero.
    if (n.visual.shared && (n.visual.shared->hover_with_focus || n.visual.shared->hover_share)) s.focus_extra = 1;
    if (n.focus && n.focus->on_key_up) s.key_up = 1;
    if constexpr (FACTS)
      if (!facts->any_look) facts->any_look = interaction_look(n);
  }
  return out;
}

}  // namespace

Summary summarise(const std::vector<Node>& nodes, types::TreeFacts* facts) {
  if (facts == nullptr) return summarise_over<false>(nodes.data(), nodes.size(), nullptr);
  clear_handler_facts(*facts);
  facts->any_look = false;
  return summarise_over<true>(nodes.data(), nodes.size(), facts);
}

namespace {

// The node the list's key names, when its id is known and mounted in `nodes`.
const Node* named_node(const TreeState& tree, const std::vector<Node>& nodes, std::string_view key) {
  const auto id = tree.path_ids.find(key);
  if (id == tree.path_ids.end()) return nullptr;
  const auto at = tree.index.get(id->second);
  if (!at || *at >= nodes.size() || nodes[*at].id != id->second) return nullptr;
  return &nodes[*at];
}

}  // namespace

void drop_lists_turned_plain(VirtualLists& lists, const TreeState& tree, const std::vector<Node>& nodes) {
  std::erase_if(lists, [&](const auto& e) {
    const Node* n = named_node(tree, nodes, e.first);
    return n != nullptr && n->virtual_list == 0;
  });
}

void keep_mounted_lists(VirtualLists& lists, const TreeState& tree) {
  std::erase_if(lists, [&](const auto& e) {
    const Node* n = named_node(tree, tree.nodes, e.first);
    return n == nullptr || n->virtual_list == 0;
  });
}

std::vector<std::string_view> path_chain(std::string_view path) {
  std::vector<std::string_view> out;
  out.push_back(path);
  for (std::size_t cut = path.rfind('/'); cut != std::string_view::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
    out.push_back(path.substr(0, cut));
  }
  return out;
}

}  // namespace veda::runtime::commit::prune

namespace veda::runtime {

bool RuntimeCore::prune_detached_tables(bool prune_paths) {
  // 1. The tree summary, and the handler facts of the same pass.
  commit::prune::Summary s = commit::prune::summarise(tree.nodes, &tree_facts);
  tree_facts.handlers_for = tree_facts.looks_for = tree_stamp();
  if (scroll.pending || !scroll.requests.keeps.empty() || !scroll.requests.reveals.empty()) s.summary.positioned = 1;
  tree.summary = s.summary;
  tree.fade_summary = s.fade;

  auto detached = [this](NodeId id) { return !scene.contains(id); };
  // 2, 3. Paint's per-node tables.
  if (tree.summary.paint_bit4 != 0) std::erase_if(paint.caches, [&](const auto& e) { return detached(e.first); });
  else paint.caches.clear();
  std::erase_if(paint.placements, [&](const auto& e) { return detached(e.first); });
  // 4. The motion state's per-node data.
  motion.prune_detached(scene, tree.index, 64);
  // 5. Scroll states of nodes the scene let go.
  std::erase_if(scroll.states, [&](const auto& e) { return detached(e.first); });
  // 6. Virtual lists whose node is gone or no longer hosts one.
  if (!commit.virtual_lists.empty()) commit::prune::keep_mounted_lists(commit.virtual_lists, tree);
  // 7. Path ids.
  if (prune_paths && tree.path_ids.size() > tree.nodes.size()) prune_path_ids();
  // 8. The modal scope index.
  keyboard.modal = input::focus::ModalScope::build(tree.nodes, *this);
  return s.loops;
}

void RuntimeCore::prune_path_ids() {
  std::erase_if(tree.path_ids, [this](const auto& e) {
    const NodeId id = e.second;
    const auto at = tree.index.get(id);
    const bool mounted = at && *at < tree.nodes.size() && tree.nodes[*at].id == id;
    return !(mounted || scroll.states.contains(id) || motion.grow_tracks.contains(id) || motion.stacks.contains(id) ||
             motion.reveals.contains(id));
  });
}

}  // namespace veda::runtime
