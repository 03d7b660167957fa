// Re-solving the committed tree for new layout inputs: the nodes move into a new array at
// their own indices, the layout store keeps every cache except along the root and secure
// texts, and nothing is rebuilt, flattened or synced.
#include <veda/runtime/commit/relayout.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>
#include <utility>

namespace veda::runtime::commit {
namespace {

using veda_layout::store::LayoutStore;
using veda_layout::store::RetainedSlot;

// Marks the node and its ancestors, stopping at the first one already marked.
void rl_mark_up(const std::vector<Node>& nodes, std::vector<std::uint8_t>& marks, std::size_t i) {
  for (std::optional<std::size_t> at = i; at && *at < marks.size(); at = nodes[*at].parent) {
    if (marks[*at] != 0) return;
    marks[*at] = 1;
  }
}

// The depth of a node counted from its root (0), or more than `limit` when deeper.
std::size_t rl_depth(const std::vector<Node>& nodes, std::size_t i, std::size_t limit) {
  std::size_t depth = 0;
  for (auto up = nodes.at(i).parent; up && depth <= limit; up = nodes.at(*up).parent) ++depth;
  return depth;
}

// Empties the slot's cache and its ancestors' up to the first ancestor already empty, so the
// solve measures them again.
void rl_empty_up(LayoutStore& store, const std::vector<Node>& nodes, std::size_t i) {
  store.slot_mut(nodes[i].layout).cache.clear();
  for (auto up = nodes[i].parent; up; up = nodes[*up].parent) {
    RetainedSlot& s = store.slot_mut(nodes[*up].layout);
    if (s.cache.is_empty()) break;
    s.cache.clear();
  }
}

}  // namespace

namespace relayout {

bool reusable(const Node& node) {
  if (!node.cold.present()) return true;
  const NodeCold& c = *node.cold;
  const bool fitted_anchor = c.rare.anchor && c.rare.anchor->fit;
  return !c.room && !fitted_anchor && !c.picture.present;
}

bool keeps_old(const Node& node) {
  if (node.input) return true;
  if (!node.text) return false;
  const el::text_spec::TextSpec& spec = *node.text;
  return spec.secure || (spec.paragraphs && spec.by_paragraph(true));
}

void build_relayout_spans(const std::vector<Node>& old_nodes, const std::vector<Node>& new_nodes,
                          const std::vector<std::string>& list_paths, const PathIds& path_ids,
                          const NodeIndex& index, std::vector<std::uint8_t>& marks,
                          std::vector<memo_reuse::ReuseSpan>& spans) {
  const std::size_t n = new_nodes.size();
  // 1. Nothing marked yet.
  marks.assign(n, 0);
  spans.clear();
  // 2. Virtual lists and their ancestors: their rows may change under them.
  for (const std::string& path : list_paths) {
    const auto id = path_ids.find(path);
    if (id == path_ids.end()) continue;
    const auto at = index.get(id->second);
    if (!at || *at >= n || new_nodes[*at].id != id->second) continue;
    rl_mark_up(new_nodes, marks, *at);
  }
  // 3. A moved node with children near the top of the tree is a span of its own, so apply
  // looks into the big runs below it; a cloned node and its ancestors are never one run.
  const std::size_t old_n = std::min(old_nodes.size(), n);
  for (std::size_t i = 0; i < old_n; ++i) {
    if (old_nodes[i].moved != 0) {
      const bool has_child = i + 1 < n && new_nodes[i + 1].parent == i;
      if (has_child && rl_depth(new_nodes, i, 2) <= 2) marks[i] = 1;
    } else {
      rl_mark_up(new_nodes, marks, i);
    }
  }
  // 4. One span per moved node left unmarked, covering its subtree, or per marked one alone.
  for (std::size_t i = 0; i < n;) {
    if (i >= old_n || old_nodes[i].moved == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (marks[i] == 0)
      while (end < n && new_nodes[end].parent && *new_nodes[end].parent >= i) ++end;
    spans.push_back({i, i, end - i, true, true});
    i = end;
  }
}

}  // namespace relayout

std::optional<Measured> Measurement::relayout(Measurement& m, rivi_rodu::TextSystem& text) {
  std::vector<Node>& old = m.tree->nodes;
  // Paths of the virtual lists, read before the nodes move out of the old array.
  std::vector<std::string> list_paths;
  for (const Node& o : old)
    if (o.virtual_list != 0 && !o.path.empty()) list_paths.push_back(o.path);
  // 2. The store leaves the commit state for the solve.
  LayoutStore store = std::exchange(m.state->layout, LayoutStore::with_capacity(0));
  // 3. Every node takes its own index in the new array; the old array keeps placeholders,
  // except for the nodes that must stay whole.
  std::vector<Node> nodes = std::move(m.tree->spare);
  nodes.clear();
  nodes.reserve(old.size());
  for (Node& o : old) {
    if (relayout::keeps_old(o)) {
      auto layout = std::move(o.text_layout);
      Node clone = o;
      clone.epoch = types::next_epoch();
      clone.elision.reset();
      if (layout && !layout->is_whole()) clone.text_layout = std::move(layout);
      clone.clear_run_layout();
      nodes.push_back(std::move(clone));
      continue;
    }
    Node stub = Node::moved_stub(o);
    Node moved = std::move(o);
    o = std::move(stub);
    moved.text_layout = {};
    moved.elision.reset();
    moved.clear_run_layout();
    nodes.push_back(std::move(moved));
  }
  // 5. Spans of the runs carried over.
  std::vector<std::uint8_t> marks;
  std::vector<memo_reuse::ReuseSpan> spans;
  relayout::build_relayout_spans(old, nodes, list_paths, m.tree->path_ids, *m.node_index, marks, spans);
  if (nodes.empty()) {
    // Nothing to solve: hand everything back and let the full build run.
    m.tree->spare = std::move(nodes);
    m.state->layout = std::move(store);
    return std::nullopt;
  }
  // 6. The root takes the new viewport; only its own cache is lost.
  const std::uint32_t root = nodes[0].layout;
  {
    RetainedSlot& slot = store.slot_mut(root);
    veda_layout::style::CompactStyle st = slot.style;
    st.set_width(flexgrid::Dim::length(m.viewport[0]));
    st.set_height(m.unbounded_height ? flexgrid::Dim::automatic() : flexgrid::Dim::length(m.viewport[1]));
    slot.style = std::move(st);
    if (!(slot.child_word & RetainedSlot::TOUCHED)) {
      slot.child_word |= RetainedSlot::TOUCHED;
      store.touched.push_back(root);
    }
    slot.cache.clear();
  }
  // 7. Secure text is never answered from a cache: it and its ancestors measure again.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].text && nodes[i].text->secure) rl_empty_up(store, nodes, i);
  // 8. The solve, with every text laid out at its final width.
  auto [solved, laid] = m.solve(text, std::move(store), root, std::move(nodes));
  // 9.-11. A virtual list left uncovered, or whose window would have to move, gives up.
  if (m.measure_virtuals(laid, false) || !m.windows_hold()) {
    memo_reuse::restore_moved_nodes(old, laid, spans, {});
    laid.clear();
    m.tree->spare = std::move(laid);
    m.state->layout = std::move(solved);
    return std::nullopt;
  }
  m.state->left_rows.clear();
  // 12. Success.
  Measured out = m.result(std::move(solved), std::move(laid));
  out.spans = std::move(spans);
  return out;
}

}  // namespace veda::runtime::commit
