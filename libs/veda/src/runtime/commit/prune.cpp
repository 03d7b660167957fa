#include <veda/runtime/commit/prune.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <rizo_zozod/pixels.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/core.hpp>
#include <dovu_diradi/scene.hpp>
#include <base/panic.hpp>

#include <bit>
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

std::uint32_t share_of(const Node& n) {
  std::uint32_t m = 0;
  if ((n.el_byte & (1u << 2)) != 0) m |= share::PAINT_BIT2;
  if ((n.el_byte & (1u << 4)) != 0) m |= share::PAINT_BIT4;
  if ((n.el_byte & (1u << 5)) != 0) m |= share::PAINT_BIT5;
  if (n.cold.present()) {
    const auto& c = *n.cold;
    if (c.picture.present != 0) m |= share::PICTURES;
    if (c.rare.looping) m |= share::LOOPS;
    if (c.rare.matched && !c.rare.matched->empty()) m |= share::MATCHED;
    if (!c.rare.live.empty()) m |= share::LIVE;
    if (c.rare.sticky) m |= share::STICKY_ANY;
    if (c.rare.sticky && c.rare.sticky->edge != 255) m |= share::STICKY;
    if (c.hold) m |= share::HOLDS;
  }
  if (n.handlers && noted(n)) {
    const std::uint32_t looks = n.looks;
    if ((looks & Looks::WATCHES_LAYOUT) != 0) m |= share::WATCHERS;
    if ((looks & Looks::HOVER_DELAY) != 0) m |= share::HOVER_DELAYS;
    if ((looks & Looks::VISIBLE) != 0) m |= share::VISIBILITY;
    if ((looks & Looks::LIVE_SOURCE) != 0) m |= share::LIVE_RECTS;
    if ((looks & (Looks::LAYOUT | Looks::SCREEN_RECT)) != 0) m |= share::RECTS_WATCHED;
    if ((looks & (Looks::SCROLL_WATCH | Looks::AT_BOTTOM)) != 0) m |= share::LISTED;
  } else if (n.handlers) {
    const auto& h = *n.handlers;
    if (h.on_layout || h.on_screen_rect || h.on_drawn_layout) m |= share::WATCHERS;
    if (h.hover_enter_delay != 0 || h.hover_leave_delay != 0) m |= share::HOVER_DELAYS;
    if (h.on_visible) m |= share::VISIBILITY;
    if (h.live_source != nullptr) m |= share::LIVE_RECTS;
    if (h.on_layout || h.on_screen_rect) m |= share::RECTS_WATCHED;
    if (h.scroll_watch || h.at_bottom) m |= share::LISTED;
    if (h.modal) m |= share::MODAL;  // a modal set has opaque looks: never noted
  }
  if (n.focus && n.focus->spare_value) m |= share::FOCUS_EXTRA;
  // Looks that follow focus ask for an interaction pass on every focus change.
  // An absent box reads as all zero.
  if (n.visual.shared && (n.visual.shared->hover_with_focus || n.visual.shared->hover_share)) m |= share::FOCUS_EXTRA;
  if (n.focus && n.focus->on_key_up) m |= share::KEY_UP;
  if (interaction_look(n)) m |= share::ANY_LOOK;
  // Flatten noted a live text, so the text record need not be read for it.
  const bool live_text = n.live_text != 0 ? n.live_text == 2 : n.text && n.text->cold->live;
  if (live_text || (n.visual.cold.present() && n.visual.cold->pixels && n.visual.cold->pixels->source))
    m |= share::LIVE;
  if (n.text && n.text->reveal >= 0) m |= share::REVEALS;
  if (n.visual.cold.present()) {
    const auto& vc = *n.visual.cold;
    if (vc.cache_layer) m |= share::CACHE_LAYER;
    if (vc.z != 0 || vc.raise) m |= share::STACKED;
  }
  return m;
}

bool tallied(const types::TreeFacts& f, std::uint32_t bit) {
  return f.tally[static_cast<std::size_t>(std::countr_zero(bit))] != 0;
}

namespace {

using Tally = decltype(types::TreeFacts::tally);
static_assert(share::BITS <= std::tuple_size_v<Tally>);

void count_share(Tally& tally, std::uint32_t m, std::int32_t by) {
  for (; m != 0; m &= m - 1) tally[static_cast<std::size_t>(std::countr_zero(m))] += static_cast<std::uint32_t>(by);
}

Summary summary_from(const types::TreeFacts& f) {
  Summary out;
  types::TreeSummary& s = out.summary;
  const auto has = [&](std::uint32_t bit) -> std::uint8_t { return tallied(f, bit) ? 1 : 0; };
  s.paint_bit2 = has(share::PAINT_BIT2);
  s.paint_bit4 = has(share::PAINT_BIT4);
  s.paint_bit5 = has(share::PAINT_BIT5);
  s.pictures = has(share::PICTURES);
  s.watchers = has(share::WATCHERS);
  s.hover_delays = has(share::HOVER_DELAYS);
  s.focus_extra = has(share::FOCUS_EXTRA);
  s.key_up = has(share::KEY_UP);
  out.loops = has(share::LOOPS) != 0;
  return out;
}

// The pass, with the facts taken or not; the count is read once, the writes cannot move it.
// Most nodes give nothing, and only a node that gives something is counted bit by bit.
Summary summarise_over(const Node* const nodes, const std::size_t count, types::TreeFacts& facts, bool lists) {
  facts.tally = {};
  for (std::size_t i = 0; i < count; ++i) {
    const Node& n = nodes[i];
    const std::uint32_t m = share_of(n);
    if (m == 0) continue;
    count_share(facts.tally, m, 1);
    if (lists && (m & share::LISTED) != 0) note_handlers(facts, n, static_cast<std::uint32_t>(i));
  }
  return summary_from(facts);
}

void take_facts(types::TreeFacts& f) {
  f.visibility_watched = tallied(f, share::VISIBILITY);
  f.live_rects = tallied(f, share::LIVE_RECTS);
  f.rects_watched = tallied(f, share::RECTS_WATCHED);
  f.any_look = tallied(f, share::ANY_LOOK);
}

}  // namespace

Summary summarise(const std::vector<Node>& nodes, types::TreeFacts* facts) {
  if (facts == nullptr) {
    types::TreeFacts scratch;
    return summarise_over(nodes.data(), nodes.size(), scratch, false);
  }
  clear_handler_facts(*facts);
  Summary out = summarise_over(nodes.data(), nodes.size(), *facts, true);
  take_facts(*facts);
  return out;
}

Summary summary_of_tally(types::TreeFacts& facts) {
  take_facts(facts);
  return summary_from(facts);
}

bool follow_tally(types::TreeFacts& facts, std::span<const Node> old_nodes, std::span<const Node> nodes,
                  std::span<const memo_reuse::ReuseSpan> kept, std::size_t most) {
  const std::size_t count = nodes.size();
  if (count != old_nodes.size()) return false;
  Tally tally = facts.tally;
  std::size_t rebuilt = 0;
  const auto rebuild = [&](std::size_t from, std::size_t to) {
    rebuilt += to - from;
    if (rebuilt > most) return false;
    for (std::size_t i = from; i < to; ++i) {
      // The old node a rebuilt one replaced moved over whole; a stub here is some other case.
      if (old_nodes[i].moved != 0) return false;
      const std::uint32_t was = share_of(old_nodes[i]), is = share_of(nodes[i]);
      if (was == is) continue;
      if (((was | is) & share::LISTED) != 0) return false;
      count_share(tally, was, -1);
      count_share(tally, is, 1);
    }
    return true;
  };
  std::size_t at = 0;
  for (const memo_reuse::ReuseSpan& span : kept) {
    if (span.length == 0) continue;
    if (span.new_start != span.old_start || span.new_start < at || span.length > count - span.new_start) return false;
    if (!rebuild(at, span.new_start)) return false;
    at = span.new_start + span.length;
  }
  if (!rebuild(at, count)) return false;
  facts.tally = tally;
  return true;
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
  // 1. The tree summary, and the handler facts of the same pass; after a commit that moved
  // the tally to the tree it installed, from the tally, the index lists as they were.
  auto& facts = tree_facts;
  const bool followed = std::exchange(facts.tally_followed, false) && facts.tally_commits == commit.commits &&
                        facts.tally_generation == tree.generation && facts.tally_size == tree.nodes.size();
  commit::prune::Summary s =
      followed ? commit::prune::summary_of_tally(facts) : commit::prune::summarise(tree.nodes, &facts);
#ifndef NDEBUG
  if (followed) {
    types::TreeFacts full;
    const commit::prune::Summary whole = commit::prune::summarise(tree.nodes, &full);
    if (!(whole.summary == s.summary) || whole.loops != s.loops || full.tally != facts.tally ||
        full.scroll_watches != facts.scroll_watches || full.at_bottom != facts.at_bottom ||
        full.visibility_watched != facts.visibility_watched || full.live_rects != facts.live_rects ||
        full.rects_watched != facts.rects_watched || full.any_look != facts.any_look)
      base::panic("prune: the tally apply moved differs from a count of the tree");
  }
#endif
  facts.tally_commits = commit.commits;
  facts.tally_generation = tree.generation;
  facts.tally_size = tree.nodes.size();
  facts.handlers_for = facts.looks_for = tree_stamp();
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
  keyboard.modal = commit::prune::tallied(facts, commit::prune::share::MODAL)
                       ? input::focus::ModalScope::build(tree.nodes, *this)
                       : std::nullopt;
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
