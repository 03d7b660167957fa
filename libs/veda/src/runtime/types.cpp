#include <veda/runtime/types.hpp>

#include <base/panic.hpp>
#include <dovu_diradi/curve.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/flight.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <string>

namespace veda::runtime::types {

NodeCold::NodeCold() = default;
NodeCold::NodeCold(const NodeCold&) = default;
NodeCold& NodeCold::operator=(const NodeCold&) = default;
NodeCold::~NodeCold() = default;

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

bool Node::named(std::string_view name) const {
  if (path == name) return true;
  std::optional<std::string_view> k;
  if (key) k = *key;
  return flight::selects(name, path, k);
}

Node Node::moved_stub(const Node& node) {
  Node stub;
  stub.parent = node.parent;
  stub.id = node.id;
  stub.layout = node.layout;
  stub.rect = node.rect;
  stub.local = node.local;
  stub.padding = node.padding;
  stub.motion = node.motion;
  stub.still = node.still;
  stub.still_barrier = node.still_barrier;
  stub.rtl = node.rtl;
  stub.direction_set = node.direction_set;
  stub.no_mirror = node.no_mirror;
  stub.zoom_animated = node.zoom_animated;
  stub.motion_mark = node.motion_mark;
  stub.moved = 1;
  return stub;
}

void Node::clear_run_layout() {
  if (!cold->run_layout) return;
  cold.deref_mut().run_layout.reset();
}

std::uint32_t next_epoch() {
  // Each thread takes the counter in blocks, so a flatten pays no atomic per node; a thread
  // that alone draws from the counter extends its block and keeps its epochs consecutive.
  static std::atomic<std::uint32_t> counter{0};
  constexpr std::uint32_t BLOCK = 1024;
  thread_local std::uint32_t last = 0, end = 0;
  if (last == end) {
    std::uint32_t expected = end;
    if (end != 0 && counter.compare_exchange_strong(expected, end + BLOCK)) {
      end += BLOCK;
    } else {
      last = counter.fetch_add(BLOCK);
      end = last + BLOCK;
    }
  }
  return ++last;
}

std::optional<std::size_t> NodeIndex::get(NodeId id) const {
  if (!direct.empty()) {
    const auto& [slot_id, position] = direct[id & (direct.size() - 1)];
    if (slot_id == id && position != EMPTY) return position;
  }
  if (overflow.empty()) return std::nullopt;
  auto it = overflow.find(id);
  if (it == overflow.end()) return std::nullopt;
  return it->second;
}

void NodeIndex::insert(NodeId id, std::size_t position) {
  if (direct.empty()) direct.assign(1, {0, EMPTY});
  auto& slot = direct[id & (direct.size() - 1)];
  if (slot.second == EMPTY || slot.first == id) {
    slot = {id, position};
  } else {
    overflow.insert_or_assign(id, position);
  }
}

void NodeIndex::rebuild(const std::vector<Node>& nodes) {
  direct.assign(std::bit_ceil(std::max<std::size_t>(nodes.size(), 1)), {0, EMPTY});
  overflow.clear();
  // insert's rule, with the table known to be there.
  const std::size_t mask = direct.size() - 1, count = nodes.size();
  std::pair<NodeId, std::size_t>* const table = direct.data();
  const Node* const node = nodes.data();
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId id = node[i].id;
    auto& slot = table[id & mask];
    if (slot.second == EMPTY || slot.first == id)
      slot = {id, i};
    else
      overflow.insert_or_assign(id, i);
  }
}

std::vector<Node> TreeState::take_idle_spare() {
  std::vector<Node> out = std::move(spare);
  spare.clear();
  if (out.data() != idle_spare || out.size() != idle_spare_size) out.clear();
  idle_spare = nullptr;
  idle_spare_size = 0;
  return out;
}

void TreeState::keep_idle_spare(std::vector<Node> idle) {
  spare = std::move(idle);
  idle_spare = spare.data();
  idle_spare_size = spare.size();
}

std::size_t TreeState::subtree_end(std::size_t first) const {
  if (first >= nodes.size()) base::panic("subtree_end: position out of range");
  // A parent precedes its children and a live subtree is contiguous, so the node after the
  // run so far belongs to it exactly when its parent lies inside the run.
  std::size_t last = first;
  while (last + 1 < nodes.size()) {
    const std::optional<std::size_t>& p = nodes[last + 1].parent;
    if (!p || *p < first || *p > last) break;
    ++last;
  }
  return last;
}

std::optional<std::size_t> TreeState::index_of_path(std::string_view path) const {
  if (path_ids.empty()) return std::nullopt;
  auto it = path_ids.find(path);
  if (it == path_ids.end()) return std::nullopt;
  std::optional<std::size_t> position = index.get(it->second);
  if (!position || *position >= nodes.size() || nodes[*position].path != path) return std::nullopt;
  return position;
}

std::optional<std::string> TreeState::key_path(std::string_view key) const {
  for (const Node& n : nodes)
    if (n.key && *n.key == key) return n.path;
  return std::nullopt;
}

namespace {

bool keyed(const Node& n, std::string_view key) { return n.key && *n.key == key; }

// A decimal unsigned 32-bit number with an optional leading "+".
bool is_u32_text(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  return true;
}

bool is_stage_key(const std::optional<std::string>& key) {
  if (!key) return false;
  std::string_view k = *key;
  if (k == "playground-closed" || k == "playground-margin") return true;
  constexpr std::string_view STAGE = "playground-stage-";
  return k.starts_with(STAGE) && is_u32_text(k.substr(STAGE.size()));
}

}  // namespace

void TreeState::find_app_root() {
  if (playground) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (!n.parent || keyed(n, "playground-margin") || *n.parent >= nodes.size()) continue;
      if (is_stage_key(nodes[*n.parent].key)) {
        app_root = i;
        return;
      }
    }
  }
  // The window frame wraps the app's root; a frame with no child has no root inside it.
  app_root = nodes.size() > 1 && keyed(nodes[0], "veda-frame") ? 1 : 0;
}

namespace {

bool draws_nothing(const Node& n) {
  if (n.text || n.input || n.cold.present()) return false;
  if (n.focus && n.focus->focusable) return false;
  const el::visual::Visual& v = n.visual;
  const el::visual::VisualBox& box = v.box();
  if (v.background.a != 0 || box.hover_color.a != 0 || box.press_color.a != 0) return false;
  const el::visual::VisualCold& c = *v.cold;
  const bool gradient = static_cast<bool>(c.two_stop_gradient) || static_cast<bool>(c.stop_gradient);
  if (box.border_width != 0 && (box.border_color.a != 0 || gradient)) return false;
  const bool image = static_cast<bool>(c.pixels) || static_cast<bool>(c.video);
  const bool clip = c.clip_radius || c.clip_corners || c.clip_fade;
  return c.shadows.empty() && !gradient && !image && !c.shape && c.backdrop_blur == 0 && !clip &&
         c.icon == nullptr;
}

}  // namespace

std::unordered_set<std::string> TreeState::blank_leaves() const {
  std::vector<bool> is_parent(nodes.size(), false);
  for (const Node& n : nodes)
    if (n.parent && *n.parent < nodes.size()) is_parent[*n.parent] = true;
  std::unordered_set<std::string> out;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!is_parent[i] && draws_nothing(nodes[i])) out.insert(nodes[i].path);
  return out;
}

NodeId TreeState::resolve_id(std::string_view path) {
  auto it = path_ids.find(path);
  if (it != path_ids.end()) return it->second;
  const NodeId id = next_id++;
  path_ids.emplace(std::string(path), id);
  return id;
}

void TreeState::assign_ids_and_index() {
  for (Node& n : nodes)
    if (n.id == 0) n.id = resolve_id(n.path);
  index.rebuild(nodes);
}

}  // namespace veda::runtime::types
