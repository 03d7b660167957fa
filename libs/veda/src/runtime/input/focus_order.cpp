// Which elements take keyboard focus, and in which order Tab, focus groups and landmarks
// visit them. Read-only questions over the node store; none changes focus.
#include <veda/runtime/core.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <unordered_set>

namespace veda::runtime {
namespace {

constexpr std::array<std::string_view, 9> CONTROL_ROLES = {"tab",    "link",     "radio",    "button",  "switch",
                                                           "checkbox", "combobox", "treeitem", "gridcell"};

bool fo_control_role(std::string_view role) {
  return std::find(CONTROL_ROLES.begin(), CONTROL_ROLES.end(), role) != CONTROL_ROLES.end();
}

const el::focus::FocusSpec& fo_spec(const Node& n) {
  static const el::focus::FocusSpec DEFAULT;
  return n.focus ? *n.focus : DEFAULT;
}

bool fo_sized(const Node& n) { return n.rect[2] - n.rect[0] > 0 && n.rect[3] - n.rect[1] > 0; }

}  // namespace

bool RuntimeCore::control_focusable(std::size_t i) const {
  const Node& n = tree.nodes.at(i);
  return controls_take_focus && !fo_spec(n).refused && n.handlers && n.handlers->on_press && fo_control_role(n.role);
}

bool RuntimeCore::can_take_focus(std::size_t i) const {
  const Node& n = tree.nodes.at(i);
  return fo_spec(n).focusable || control_focusable(i) || static_cast<bool>(n.input);
}

bool RuntimeCore::can_focus(std::size_t i) const {
  if (!can_take_focus(i)) return false;
  const Node& n = tree.nodes[i];
  if (n.hidden != 0) return false;
  if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) return false;
  if (subtree_exiting(i)) return false;
  if (!fo_sized(n)) return false;
  return input::focus::node_visible(tree.nodes, i);
}

std::optional<std::size_t> RuntimeCore::focus_group(std::size_t i) const {
  for (auto a = tree.nodes.at(i).parent; a; a = tree.nodes[*a].parent) {
    const auto& spec = fo_spec(tree.nodes[*a]);
    if (spec.group) return a;
    if (spec.focusable || control_focusable(*a)) return std::nullopt;
  }
  return std::nullopt;
}

bool RuntimeCore::tab_stop_in(std::size_t i) const {
  if (fo_spec(tree.nodes.at(i)).tab_index < 0) return false;
  for (auto a = tree.nodes[i].parent; a; a = tree.nodes[*a].parent) {
    const auto& spec = fo_spec(tree.nodes[*a]);
    if (spec.group) return false;
    if (spec.focusable || control_focusable(*a)) return true;
  }
  return true;
}

std::vector<std::size_t> RuntimeCore::tab_order() const {
  const auto& nodes = tree.nodes;
  const auto& f = keyboard.focus.focus;
  const std::optional<std::string_view> focused =
      f.focused && f.path ? std::optional<std::string_view>(*f.path) : std::nullopt;
  // 1. Every reachable element that is not opted out of Tab, with its group.
  std::vector<std::pair<std::size_t, std::optional<std::size_t>>> collected;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (fo_spec(nodes[i]).tab_index >= 0 && can_focus(i)) collected.emplace_back(i, focus_group(i));
  // 2. One stop per group: the focused member, else the first selected one, else the first.
  std::vector<std::size_t> order;
  order.reserve(collected.size());
  for (std::size_t k = 0; k < collected.size(); ++k) {
    const auto [i, group] = collected[k];
    if (!group) {
      order.push_back(i);
      continue;
    }
    bool first_of_group = true;
    for (std::size_t j = 0; j < k && first_of_group; ++j) first_of_group = collected[j].second != group;
    if (!first_of_group) continue;
    std::optional<std::size_t> pick, selected;
    for (std::size_t j = k; j < collected.size(); ++j) {
      if (collected[j].second != group) continue;
      const std::size_t m = collected[j].first;
      if (focused && nodes[m].path == *focused) pick = m;
      if (!selected && fo_spec(nodes[m]).selected) selected = m;
    }
    order.push_back(pick ? *pick : selected ? *selected : i);
  }
  // 3. Positive tab indices first, ascending; the rest in tree order.
  const auto key = [&](std::size_t i) {
    const std::int32_t t = fo_spec(nodes[i]).tab_index;
    return t >= 1 ? t : INT32_MAX;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair{key(a), a} < std::pair{key(b), b};
  });
  return order;
}

std::vector<std::pair<std::size_t, std::size_t>> RuntimeCore::cycle_landmark(const std::vector<std::size_t>& order) const {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!input::focus::is_landmark(nodes, i) || nodes[i].hidden != 0 || subtree_exiting(i) || !fo_sized(nodes[i]))
      continue;
    if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) continue;
    for (const std::size_t stop : order)
      if (input::focus::path_inside(nodes, stop, i)) {
        pairs.emplace_back(i, stop);
        break;
      }
  }
  return pairs;
}

}  // namespace veda::runtime

namespace veda::runtime::input::focus {

bool node_visible(const Nodes& nodes, std::size_t index) {
  for (std::optional<std::size_t> at = index; at; at = nodes.at(*at).parent) {
    const Node& n = nodes.at(*at);
    if (n.hidden != 0 || !(n.visual.opacity > 0)) return false;
  }
  return true;
}

bool node_shown(const Nodes& nodes, std::size_t index) {
  const Node& n = nodes.at(index);
  return n.rect[2] - n.rect[0] > 0 && n.rect[3] - n.rect[1] > 0 && node_visible(nodes, index);
}

bool is_landmark(const Nodes& nodes, std::size_t index) {
  const Node& n = nodes.at(index);
  static constexpr std::array<std::string_view, 6> ROLES = {"main",   "form",       "banner",
                                                            "search", "navigation", "complementary"};
  if (std::find(ROLES.begin(), ROLES.end(), n.role) != ROLES.end()) return true;
  if (n.role != "region" || !n.cold.present() || !n.cold->rare.label) return false;
  const std::string_view label = n.cold->rare.label->view();
  return label.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

std::optional<std::size_t> landmark_of(const Nodes& nodes, std::size_t index) {
  for (std::optional<std::size_t> at = index; at; at = nodes.at(*at).parent)
    if (is_landmark(nodes, *at)) return at;
  return std::nullopt;
}

bool path_inside(const Nodes& nodes, std::size_t inner, std::size_t outer) {
  const std::string_view in = nodes.at(inner).path, out = nodes.at(outer).path;
  if (out.empty() || in == out) return true;
  return in.size() > out.size() && in.starts_with(out) && in[out.size()] == '/';
}

std::optional<std::size_t> rescue(bool second, std::size_t lost, std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                  const RescueTest& first, const RescueTest& middle, const RescueTest& last) {
  const auto pass = [&](const RescueTest& test) -> std::optional<std::size_t> {
    if (!test) return std::nullopt;
    for (const auto [start, end] : ranges) {
      for (std::size_t i = lost + 1; i < end; ++i)
        if (auto hit = test(i)) return hit;
      for (std::size_t i = lost; i > start + 1;)
        if (auto hit = test(--i)) return hit;
      if (auto hit = test(start)) return hit;
    }
    return std::nullopt;
  };
  if (auto hit = pass(first)) return hit;
  if (second)
    if (auto hit = pass(middle)) return hit;
  return pass(last);
}

}  // namespace veda::runtime::input::focus

namespace veda::runtime::input::focus {
namespace {

bool mf_in_scene(const Nodes& nodes, const RuntimeCore& core, std::size_t i) {
  for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
    if (!core.scene.contains(nodes[*at].id)) return false;
  return true;
}

// The key of the element a node is anchored to: it belongs wherever that element does.
const std::string* mf_owner(const Node& n) {
  if (!n.cold.present() || !n.cold->rare.anchor) return nullptr;
  return &n.cold->rare.anchor->key;
}

}  // namespace

std::optional<ModalScope> ModalScope::build(const Nodes& nodes, const RuntimeCore& core) {
  // 1. The topmost modal: the last live one in tree order.
  std::optional<std::size_t> root;
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const Node& n = nodes[i];
    if (n.handlers && n.handlers->modal && !core.subtree_exiting(i) && mf_in_scene(nodes, core, i)) {
      root = i;
      break;
    }
  }
  if (!root) return std::nullopt;
  ModalScope scope;
  scope.root = *root;
  scope.mask.assign(nodes.size(), false);
  // Keys of the nodes already inside, so an owned node finds its owner without a scan.
  std::unordered_set<std::string_view> inside_keys;
  const auto take = [&](std::size_t i) {
    scope.mask[i] = true;
    if (nodes[i].key) inside_keys.insert(*nodes[i].key);
  };
  // 2. The modal and the window's caption bar.
  take(*root);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (n.key && *n.key == "veda-caption" && n.parent && nodes[*n.parent].key && *nodes[*n.parent].key == "veda-frame")
      take(i);
  }
  // 3. Children of what is inside, and what is owned by it, until nothing changes.
  std::vector<std::uint8_t> live(nodes.size(), 2);  // 2 unknown
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (scope.mask[j]) continue;
      const Node& n = nodes[j];
      const bool parent_in = n.parent && *n.parent < nodes.size() && scope.mask[*n.parent];
      const std::string* owner = mf_owner(n);
      const bool joins = parent_in || (owner && inside_keys.contains(*owner));
      if (!joins) continue;
      if (live[j] == 2) live[j] = !core.subtree_exiting(j) && mf_in_scene(nodes, core, j) ? 1 : 0;
      if (live[j] == 0) continue;
      take(j);
      changed = true;
    }
  }
  return scope;
}

}  // namespace veda::runtime::input::focus
