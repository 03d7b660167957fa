// Which elements take keyboard focus, and in which order Tab, focus groups and landmarks
// visit them. Read-only questions over the node store; none changes focus.
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/paging.hpp>
#include <veda/runtime/selection/phase.hpp>
#include <veda/runtime/selection/virtual_selection.hpp>

#include <veda/el/clipboard/content.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/el/states.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "key_cancel.hpp"
#include "key_names.hpp"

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

// The eligibility rules over any node list, so focus after commit can ask them of the tree
// a commit is about to install.
bool fo_control(const RuntimeCore& core, const std::vector<Node>& nodes, std::size_t i) {
  const Node& n = nodes.at(i);
  return core.controls_take_focus && !fo_spec(n).refused && n.handlers && n.handlers->on_press &&
         fo_control_role(n.role);
}

bool fo_take_focus(const RuntimeCore& core, const std::vector<Node>& nodes, std::size_t i) {
  const Node& n = nodes.at(i);
  return fo_spec(n).focusable || fo_control(core, nodes, i) || static_cast<bool>(n.input);
}

std::optional<std::size_t> fo_group(const RuntimeCore& core, const std::vector<Node>& nodes, std::size_t i) {
  for (auto a = nodes.at(i).parent; a; a = nodes[*a].parent) {
    const auto& spec = fo_spec(nodes[*a]);
    if (spec.group) return a;
    if (spec.focusable || fo_control(core, nodes, *a)) return std::nullopt;
  }
  return std::nullopt;
}

bool fo_tab_stop(const RuntimeCore& core, const std::vector<Node>& nodes, std::size_t i) {
  if (fo_spec(nodes.at(i)).tab_index < 0) return false;
  for (auto a = nodes[i].parent; a; a = nodes[*a].parent) {
    const auto& spec = fo_spec(nodes[*a]);
    if (spec.group) return false;
    if (spec.focusable || fo_control(core, nodes, *a)) return true;
  }
  return true;
}

}  // namespace

bool RuntimeCore::control_focusable(std::size_t i) const { return fo_control(*this, tree.nodes, i); }

bool RuntimeCore::can_take_focus(std::size_t i) const { return fo_take_focus(*this, tree.nodes, i); }

bool RuntimeCore::can_focus(std::size_t i) const {
  if (!can_take_focus(i)) return false;
  const Node& n = tree.nodes[i];
  if (n.hidden != 0) return false;
  if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) return false;
  if (subtree_exiting(i)) return false;
  if (!fo_sized(n)) return false;
  return input::focus::node_visible(tree.nodes, i);
}

std::optional<std::size_t> RuntimeCore::focus_group(std::size_t i) const { return fo_group(*this, tree.nodes, i); }

bool RuntimeCore::tab_stop_in(std::size_t i) const { return fo_tab_stop(*this, tree.nodes, i); }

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
    for (const auto& [start, end] : ranges) {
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
  // 3. Children of what is inside, and what is owned by it, until nothing changes. Parents
  // come before their children, so each node's chain is in the scene when its parent's is.
  // Likewise a node leaves with its parent, so one pass in tree order finds the live nodes
  // without walking a chain per node.
  const auto& mask = core.tree.exit_mask;
  const bool mask_fresh = &nodes == &core.tree.nodes && mask.generation == core.commit.store_generation &&
                          mask.count == nodes.size() && mask.flags.size() == nodes.size();
  std::vector<std::uint8_t> live(nodes.size(), 0);
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const auto parent = nodes[j].parent;
    if (parent && (*parent >= j || live[*parent] == 0)) continue;
    const auto phase = core.scene.phase(nodes[j].id);
    if (!phase || !core.scene.contains(nodes[j].id)) continue;
    const bool leaving = mask_fresh ? mask.flags[j] != 0 : phase->kind == dovu_diradi::scene::Phase::Kind::Leaving;
    live[j] = leaving ? 0 : 1;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (scope.mask[j]) continue;
      const Node& n = nodes[j];
      const bool parent_in = n.parent && *n.parent < nodes.size() && scope.mask[*n.parent];
      const std::string* owner = mf_owner(n);
      const bool joins = parent_in || (owner && inside_keys.contains(*owner));
      if (!joins) continue;
      if (live[j] == 0) continue;
      take(j);
      changed = true;
    }
  }
  return scope;
}

}  // namespace veda::runtime::input::focus

namespace veda::runtime {
namespace {

// A text input whose model says it holds focus.
bool fo_claims(const Node& n) { return n.input && n.input->edit && n.input->edit->focused; }

std::optional<std::size_t> fo_find_path(const std::vector<Node>& nodes, std::string_view path) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].path == path) return i;
  return std::nullopt;
}

bool fo_inside(std::string_view inner, std::string_view outer) {
  return outer.empty() || inner == outer ||
         (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

// The live model behind a field, when it is bound to one.
const dudo_veru::TextEdit* fo_model(const el::input::InputSpec& spec, states::States states) {
  return spec.on_edit ? (*spec.on_edit)(states) : nullptr;
}

// A detached field's snapshot is not rebuilt, so its live model answers when it has one.
bool fo_detached_claims(const el::input::InputSpec& spec, states::States states) {
  if (const auto* m = fo_model(spec, states)) return m->focused;
  return spec.edit && spec.edit->focused;
}

bool fo_detached_composing(const el::input::InputSpec& spec, states::States states) {
  if (const auto* m = fo_model(spec, states)) return m->is_composing();
  return spec.edit && spec.edit->is_composing();
}

bool fo_hidden_up(const std::vector<Node>& nodes, std::size_t i) {
  for (std::optional<std::size_t> at = i; at; at = nodes[*at].parent)
    if (nodes[*at].hidden != 0) return true;
  return false;
}

}  // namespace

std::optional<std::size_t> RuntimeCore::focus_fallback(std::size_t lost, const std::vector<Node>& next) const {
  const auto& old = tree.nodes;
  // Reused subtrees left placeholders without paths in the old tree: those map by id.
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::unordered_map<NodeId, std::size_t> by_id;
  for (std::size_t j = next.size(); j-- > 0;) {
    by_path[next[j].path] = j;
    by_id[next[j].id] = j;
  }
  const auto map = [&](std::size_t i) -> std::optional<std::size_t> {
    if (i >= old.size()) return std::nullopt;
    if (!old[i].path.empty()) {
      const auto it = by_path.find(old[i].path);
      return it == by_path.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
    const auto it = by_id.find(old[i].id);
    return it == by_id.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };
  // 1. The ancestors that still exist, innermost first.
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (auto a = old.at(lost).parent; a; a = old[*a].parent)
    if (map(*a)) ranges.emplace_back(*a, tree.subtree_end(*a) + 1);
  // 2.-3.
  const auto group = fo_group(*this, old, lost);
  const std::optional<std::size_t> new_group = group ? map(*group) : std::nullopt;
  const bool second = fo_spec(old[lost]).tab_index >= 0 && !group;
  const bool had_size = fo_sized(old[lost]);
  const auto usable = [&](std::size_t i) -> std::optional<std::size_t> {
    const auto j = map(i);
    if (!j || !fo_take_focus(*this, next, *j)) return std::nullopt;
    const Node& n = next[*j];
    const bool unsized = n.rect[2] - n.rect[0] == 0 && n.rect[3] - n.rect[1] == 0;
    const bool shown = input::focus::node_shown(next, *j) || (unsized && had_size && input::focus::node_visible(next, *j));
    return shown ? j : std::nullopt;
  };
  const auto same_group = [&](std::size_t i) -> std::optional<std::size_t> {
    const auto j = usable(i);
    if (!j || !new_group || fo_group(*this, next, *j) != new_group) return std::nullopt;
    return j;
  };
  const auto own_stop = [&](std::size_t i) -> std::optional<std::size_t> {
    const auto j = usable(i);
    return j && fo_tab_stop(*this, next, *j) ? j : std::nullopt;
  };
  return input::focus::rescue(second, lost, ranges, same_group, own_stop, usable);
}

std::optional<std::size_t> RuntimeCore::fallback_in_new(std::string_view lost, const std::vector<Node>& next) const {
  const auto eligible = [&](std::size_t j) { return fo_take_focus(*this, next, j) && input::focus::node_shown(next, j); };
  if (const auto at = fo_find_path(next, lost); at && !fo_take_focus(*this, next, *at)) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (auto a = next[*at].parent; a; a = next[*a].parent) {
      std::size_t end = *a + 1;
      while (end < next.size() && fo_inside(next[end].path, next[*a].path)) ++end;
      ranges.emplace_back(*a, end);
    }
    const auto group = fo_group(*this, next, *at);
    const auto test = [&](std::size_t j) -> std::optional<std::size_t> {
      return eligible(j) ? std::optional<std::size_t>(j) : std::nullopt;
    };
    const auto same_group = [&](std::size_t j) -> std::optional<std::size_t> {
      return eligible(j) && group && fo_group(*this, next, j) == group ? std::optional<std::size_t>(j) : std::nullopt;
    };
    const auto own_stop = [&](std::size_t j) -> std::optional<std::size_t> {
      return eligible(j) && fo_tab_stop(*this, next, j) ? std::optional<std::size_t>(j) : std::nullopt;
    };
    return input::focus::rescue(fo_tab_stop(*this, next, *at), *at, ranges, same_group, own_stop, test);
  }
  // The nearest ancestor path that still names a node, or its first usable descendant.
  std::string_view path = lost;
  while (!path.empty()) {
    const auto cut = path.rfind('/');
    if (cut == std::string_view::npos) return std::nullopt;
    path = path.substr(0, cut);
    const auto a = fo_find_path(next, path);
    if (!a) continue;
    if (eligible(*a)) return a;
    for (std::size_t j = *a + 1; j < next.size() && fo_inside(next[j].path, path); ++j)
      if (eligible(j)) return j;
    return std::nullopt;
  }
  return std::nullopt;
}

bool RuntimeCore::sync_requested_focus(driver::AppDriver& driver, std::vector<Node>& next) {
  const auto& old = tree.nodes;
  auto& record = keyboard.focus;
  const auto& f = record.focus;
  // 1. Intake.
  const LatchedFocus pending = std::exchange(latched_focus, {});
  const bool blur = pending.kind == LatchedFocus::Kind::Blur;
  std::optional<LatchedFocus> request;
  bool retry = false;
  if (pending.kind == LatchedFocus::Kind::Path) {
    request = pending;
    retry = pending.request != 0;
  } else if (deferred_focus) {
    request = deferred_focus;
    retry = true;
  }
  if (blur) commit.focused_at_commit.reset();

  // 2. Fields that leave the tree holding, claiming or composing focus keep their snapshot;
  // one that remounts goes back to its node's own.
  const states::States states = driver.states();
  std::erase_if(detached_inputs, [&](const auto& e) { return fo_find_path(next, e.first).has_value(); });
  for (const Node& n : old) {
    if (!n.input || n.path.empty()) continue;
    const bool holds = f.focused && f.path == n.path;
    if (!holds && !fo_detached_claims(*n.input, states) && !fo_detached_composing(*n.input, states)) continue;
    if (!fo_find_path(next, n.path)) detached_inputs.insert_or_assign(n.path, n.input);
  }

  // 3. A closing pop-over hands focus back to the element it names.
  std::optional<std::size_t> returned;
  const std::optional<std::string_view> held =
      f.path ? std::optional<std::string_view>(*f.path) : std::nullopt;
  if (held)
    for (std::size_t i = old.size(); i-- > 0 && !returned;) {
      const Node& n = old[i];
      if (!n.focus || !n.focus->return_to || subtree_exiting(i) || !fo_inside(*held, n.path)) continue;
      if (fo_find_path(next, n.path)) continue;
      const std::string& key = *n.focus->return_to;
      for (std::size_t r = 0; r < next.size() && !returned; ++r) {
        if (next[r].key != key) continue;
        std::optional<std::size_t> any;
        for (std::size_t j = r; j < next.size() && fo_inside(next[j].path, next[r].path); ++j) {
          if (!fo_take_focus(*this, next, j) || !input::focus::node_shown(next, j)) continue;
          if (fo_spec(next[j]).selected) {
            returned = j;
            break;
          }
          if (!any) any = j;
        }
        if (!returned) returned = any;
        break;
      }
      break;
    }

  // 4. The request's element, or its first usable descendant.
  std::optional<std::size_t> requested;
  bool request_found = false;
  if (request)
    for (std::size_t r = 0; r < next.size(); ++r) {
      if (next[r].key != request->key || fo_hidden_up(next, r)) continue;
      request_found = true;
      for (std::size_t j = r; j < next.size() && fo_inside(next[j].path, next[r].path); ++j)
        if (fo_take_focus(*this, next, j) && input::focus::node_shown(next, j)) {
          requested = j;
          break;
        }
      // A group inside the element is entered where Tab enters it: at its selected member.
      if (requested && *requested != r)
        if (const auto g = fo_group(*this, next, *requested); g && *g >= r) {
          for (std::size_t j = *g + 1; j < next.size() && fo_inside(next[j].path, next[*g].path); ++j)
            if (fo_spec(next[j]).selected && fo_group(*this, next, j) == g && fo_take_focus(*this, next, j) &&
                input::focus::node_shown(next, j)) {
              requested = j;
              break;
            }
        }
      break;
    }

  // 5. A mounted field whose model claims focus, unless it is the field that claimed it before.
  // Only a text input claims: a tree without one is not walked for claims again.
  const bool next_inputs = std::any_of(next.begin(), next.end(), [](const Node& n) { return static_cast<bool>(n.input); });
  std::optional<std::size_t> claimed;
  for (std::size_t j = 0; j < next.size() && !claimed && next_inputs; ++j) {
    const Node& n = next[j];
    if (!fo_claims(n) || !input::focus::node_shown(next, j)) continue;
    if (f.focused && f.path && n.path == *f.path) continue;
    const auto before = fo_find_path(old, n.path);
    if (before && fo_claims(old[*before])) continue;
    claimed = j;
  }

  // 6. A detached field that claims focus, unless it is the focused one or a claiming
  // mounted field under another path (same model); the smallest key wins.
  const auto claiming_detached = [&](bool skip_focused) -> std::optional<std::string> {
    for (const auto& [path, spec] : detached_inputs) {
      if (!fo_detached_claims(*spec, states)) continue;
      if (skip_focused && f.focused && f.path == path) continue;
      const auto* model = fo_model(*spec, states);
      bool same = false;
      for (std::size_t j = 0; j < next.size() && !same && next_inputs; ++j)
        if (fo_claims(next[j]))
          same = next[j].path == path || (model && fo_model(*next[j].input, states) == model);
      if (!same) return path;
    }
    return std::nullopt;
  };
  const std::optional<std::string> detached_claim = claimed ? std::nullopt : claiming_detached(true);

  // 7.-8. The target.
  std::optional<std::string> target;
  bool from_request = false;
  if (claimed)
    target = next[*claimed].path;
  else if (detached_claim)
    target = detached_claim;
  else if (requested) {
    target = next[*requested].path;
    from_request = true;
  } else if (returned)
    target = next[*returned].path;
  else if (!blur) {
    // A blur leaves no target; otherwise the focus stays, or goes to its nearest replacement.
    bool keep = false;
    if (f.focused && f.path)
      if (const auto j = fo_find_path(next, *f.path); j && input::focus::node_shown(next, *j)) {
        const Node& n = next[*j];
        // A text input takes focus by being one, so it keeps it too.
        keep = fo_take_focus(*this, next, *j) || fo_claims(n);
      }
    // A focused field whose row is not mounted keeps focus while its model claims it.
    if (!keep && f.focused && f.path)
      if (const auto d = detached_inputs.find(*f.path); d != detached_inputs.end())
        keep = fo_detached_claims(*d->second, states);
    if (keep)
      target = f.path;
    else {
      for (std::size_t j = 0; j < next.size() && !target && next_inputs; ++j)
        if (fo_claims(next[j]) && input::focus::node_shown(next, j)) target = next[j].path;
      if (!target) target = claiming_detached(false);
      std::optional<std::string> lost;
      if (!target) {
        if (f.focused)
          lost = f.path;
        else if (record.keyboard_visible && f.flag)
          lost = f.path ? f.path : f.anchor;
      }
      if (!target && lost) {
        if (const auto l = fo_find_path(old, *lost)) {
          const auto now = fo_find_path(next, *lost);
          const bool eligible_now = now && fo_take_focus(*this, next, *now);
          const bool blurred_plain = !f.focused && !old[*l].input;
          const bool in_modal = keyboard.modal && *l < keyboard.modal->mask.size() && keyboard.modal->mask[*l];
          if (!eligible_now && !blurred_plain && !in_modal)
            if (const auto j = focus_fallback(*l, next)) target = next[*j].path;
        } else if (const auto j = fallback_in_new(*lost, next)) {
          target = next[*j].path;
        }
      }
    }
  }

  // 9. Apply with the new tree in place.
  const bool ring = from_request ? request->flag : record.keyboard_visible;
  focus_moved_this_update = from_request;
  bool changed = false;
  tree.nodes.swap(next);
  ++tree.generation;
  if (target || f.focused) changed = set_focus_entry(driver, std::move(target), ring, false, true);
  tree.nodes.swap(next);
  ++tree.generation;

  // 11. A blur forgets where focus was, so no later commit brings it back.
  if (blur && !f.focused) {
    record.step(input::focus_machine::event::ForgetRestorable{});
    record.step(input::focus_machine::event::ForgetLast{});
  }
  if (pointer.press.held()) record.step(input::focus_machine::event::ForgetLast{});
  // Snapshots of fields that neither hold nor claim focus any more are let go.
  std::erase_if(detached_inputs, [&](const auto& e) {
    return !(f.focused && f.path == e.first) && !fo_detached_claims(*e.second, states) &&
           !fo_detached_composing(*e.second, states);
  });
  // 12.
  if (request && retry && !request_found)
    deferred_focus = request;
  else
    deferred_focus.reset();
  return changed;
}

}  // namespace veda::runtime

// Key routing: the fixed order in which a queued key press finds its consumer.
namespace veda::runtime {
namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;

bool kr_no_command(const Mods& m) { return !m.cmd && !m.alt && !m.ctrl && !m.logo; }

// Whether a key goes to the focused field's editor: not paging, Tab or function keys; a
// command only for select all, copy, cut, undo and the formatting chords the field takes;
// text typed with Control or Command only when it is one of the editor's bindings.
bool kr_field_takes(const KeyEvent& event, const dudo_veru::TextEdit* edit, dudo_veru::keys::Bindings bindings) {
  if (!edit) return false;
  // The Linux keys are the macOS keys they stand for, and the rest none of the field's.
  if (bindings == dudo_veru::keys::Bindings::Linux) {
    const auto mac = event.linux_as_macos();
    return mac && kr_field_takes(*mac, edit, dudo_veru::keys::Bindings::MacOS);
  }
  const Key& k = event.key;
  if (std::holds_alternative<Key::PageUp>(k.v) || std::holds_alternative<Key::PageDown>(k.v) ||
      std::holds_alternative<Key::Insert>(k.v) || std::holds_alternative<Key::PrintScreen>(k.v) ||
      std::holds_alternative<Key::ScrollLock>(k.v) || std::holds_alternative<Key::Pause>(k.v) ||
      std::holds_alternative<Key::Tab>(k.v) || std::holds_alternative<Key::Function>(k.v) ||
      std::holds_alternative<Key::ContextMenu>(k.v))
    return false;
  if (std::holds_alternative<Key::Command>(k.v)) {
    const auto c = event.edit_command();
    if (!c) return false;
    if (*c == U'a' || *c == U'c' || *c == U'x' || *c == U'z') return true;
    return (*c == U'b' || *c == U'i' || *c == U'u') && edit->format_chord(event).has_value();
  }
  if (std::holds_alternative<Key::Text>(k.v))
    return (!event.mods.ctrl && !event.mods.cmd) || event.control_binding().has_value();
  return true;
}

// Routing diagnostics, each given once per runtime.
constexpr std::uint8_t KR_WARNED_MEMBER = 1, KR_WARNED_DISMISS = 2;
bool kr_first_warning(input::focus_machine::KeyboardState& keyboard, std::uint8_t bit) {
  if (keyboard.warned & bit) return false;
  keyboard.warned |= bit;
  return true;
}

bool kr_navigation(const Key& k) {
  return std::holds_alternative<Key::Left>(k.v) || std::holds_alternative<Key::Right>(k.v) ||
         std::holds_alternative<Key::Up>(k.v) || std::holds_alternative<Key::Down>(k.v) ||
         std::holds_alternative<Key::Home>(k.v) || std::holds_alternative<Key::End>(k.v) ||
         std::holds_alternative<Key::PageUp>(k.v) || std::holds_alternative<Key::PageDown>(k.v) ||
         std::holds_alternative<Key::Tab>(k.v);
}

std::optional<std::string_view> kr_text(const Key& k) {
  if (const auto* t = std::get_if<Key::Text>(&k.v)) return t->text.view();
  return std::nullopt;
}

bool kr_blank(std::string_view s) { return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

std::string kr_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The debug form of a key in log lines; typed text stays out of the log.
std::string kr_name(const Key& k) { return input::key_names::debug_name(k); }

// How many links the node's text carries: the sub-items Tab visits inside it.
std::size_t kr_links(const Node& n) {
  return n.text && n.text->cold.present() ? n.text->cold->links.size() : 0;
}

bool kr_vertical_group(std::string_view role) {
  return role == "menu" || role == "listbox" || role == "list" || role == "tree";
}

// An adjustable element's keys: arrows and paging keys step it, Home and End take it to an
// end. True skips the rest of traversal; `consumed` says a handler took the key.
bool kr_step_key(RuntimeCore& core, driver::AppDriver& driver, std::size_t i, const KeyEvent& event, el::Tx& tx,
                 bool& consumed) {
  const Node& n = core.tree.nodes[i];
  const auto& spec = fo_spec(n);
  if (!spec.step) return false;
  const Key& k = event.key;
  const bool field = static_cast<bool>(n.input);
  const std::int32_t flip = n.rtl != 0 ? -1 : 1;
  std::int32_t step = 0;
  if (std::holds_alternative<Key::Left>(k.v) && !field) step = -flip;
  if (std::holds_alternative<Key::Right>(k.v) && !field) step = flip;
  if (std::holds_alternative<Key::Up>(k.v)) step = 1;
  if (std::holds_alternative<Key::Down>(k.v)) step = -1;
  if (std::holds_alternative<Key::PageUp>(k.v)) step = 10;
  if (std::holds_alternative<Key::PageDown>(k.v)) step = -10;
  if (step != 0) {
    const auto handler = spec.step;
    (*handler)(driver.states(), step, tx);
    consumed = true;
    return true;
  }
  const bool home = std::holds_alternative<Key::Home>(k.v), end = std::holds_alternative<Key::End>(k.v);
  if (!home && !end) return false;
  if (spec.step_end) {
    const auto handler = spec.step_end;
    (*handler)(driver.states(), end, tx);
    consumed = true;
  }
  return true;
}

// Command-C copies the selected text, Command-A selects all, outside text fields.
// The app states build virtual-list rows that are not mounted.
bool kr_copy_or_select_all(RuntimeCore& core, const KeyEvent& key, bool field, const States* states, el::Tx& tx) {
  namespace phase = selection::selectable::phase;
  std::optional<KeyEvent> mac;
  if (core.text_keys == dudo_veru::keys::Bindings::Linux) {
    mac = key.linux_as_macos();
    if (!mac) return false;
  }
  const KeyEvent& event = mac ? *mac : key;
  const Mods& m = event.mods;
  if (!std::holds_alternative<Key::Command>(event.key.v) || field || !m.cmd || m.shift || m.alt || (m.ctrl && m.logo))
    return false;
  const auto c = event.edit_command();
  if (!c || (*c != U'a' && *c != U'c')) return false;
  const bool copy = *c == U'c';
  const bool selected = phase::selection_of(core.text_input.phase) != nullptr;
  if (copy && !selected) return false;
  if (selected) {
    const auto holder = core.selection_holder_end();
    if (holder.tag() == 2) {
      // The selected text went away: the selection goes with it.
      core.select_step(phase::Event{phase::Event::Clear{}});
      if (copy) return false;
    } else if (copy) {
      const auto text = core.copy_text(states);
      if (!text) return false;
      if (core.frame.trace_channels)
        if (const auto* at = std::get_if<selection::selectable::virtual_selection::SelectionEnd::Mounted>(&holder.v))
          event_log::push(core.event_log, "copy " + core.tree.nodes[at->node].path);
      auto content = clipboard::ClipboardContent::make(*text);
      if (const auto html = core.copy_html()) content = std::move(content).with_html(*html);
      tx.copy = std::move(content);
      return true;
    }
  }
  return !copy && core.select_all_key(states);
}

}  // namespace

std::optional<std::string> RuntimeCore::focused_key() const {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  const auto i = tree.index_of_path(*f.path);
  if (i && text_input.focused_link && *text_input.focused_link < kr_links(tree.nodes[*i]))
    return tree.nodes[*i].text->cold->links[*text_input.focused_link].id;
  if (i && tree.nodes[*i].key) return tree.nodes[*i].key;
  // An escaped key segment ("#!" with "%2F" and "%25") names the key it spells.
  const auto cut = f.path->rfind('/');
  const std::string_view last = cut == std::string::npos ? std::string_view(*f.path) : std::string_view(*f.path).substr(cut + 1);
  if (const auto decoded = commit::path::decode_key_segment(last)) return std::string(decoded->view());
  return std::string(last);
}

bool RuntimeCore::takes_return(std::size_t i) const {
  const Node& n = tree.nodes.at(i);
  const auto& spec = fo_spec(n);
  const auto& f = keyboard.focus.focus;
  if (text_input.focused_link && *text_input.focused_link < kr_links(n) && f.focused && f.path && *f.path == n.path)
    return true;
  if (spec.highlight) return true;
  if (controls_take_focus && n.handlers && n.handlers->on_press &&
      (spec.focusable || (!spec.refused && fo_control_role(n.role))))
    return true;
  if (const auto g = focus_group(i)) {
    const std::string_view role = tree.nodes[*g].role;
    return role == "list" || role == "tree" || role == "grid" || role == "menu" || role == "listbox";
  }
  return false;
}

bool RuntimeCore::press_default_button(driver::AppDriver& driver, bool repeat, el::Tx& tx) {
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    const Node& n = tree.nodes[i];
    if (!fo_spec(n).default_button || !n.handlers || !n.handlers->on_press || n.hidden != 0) continue;
    if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) continue;
    if (subtree_exiting(i) || !input::focus::node_shown(tree.nodes, i)) continue;
    if (repeat) return true;
    if (frame.trace_channels) event_log::push(event_log, "default " + n.path);
    const auto press = n.handlers->on_press;
    (*press)(driver.states(), tx);
    return true;
  }
  return false;
}

bool RuntimeCore::landmark_key(driver::AppDriver& driver, bool back, el::Tx& tx) {
  const auto order = tab_order();
  const auto pairs = cycle_landmark(order);
  if (pairs.empty()) return false;
  const auto& f = keyboard.focus.focus;
  const auto focused = f.focused && f.path ? tree.index_of_path(*f.path) : std::nullopt;
  std::optional<std::size_t> current;
  if (focused)
    for (std::size_t k = pairs.size(); k-- > 0 && !current;)
      if (input::focus::path_inside(tree.nodes, *focused, pairs[k].first)) current = k;
  const std::size_t n = pairs.size();
  const std::size_t next = current ? (back ? (*current + n - 1) % n : (*current + 1) % n) : (back ? n - 1 : 0);
  std::size_t target = pairs[next].second;
  if (const auto remembered = keyboard.focus.scope_memory_of(tree.nodes[pairs[next].first].path))
    for (const std::size_t stop : order)
      if (tree.nodes[stop].path == *remembered) target = stop;
  const Node& t = tree.nodes[target];
  set_focus_entry(driver, t.path, true, false, false);
  if (t.key) tx.scroll_into_view(*t.key);
  return true;
}

bool RuntimeCore::focus_key(driver::AppDriver& driver, const KeyEvent& event, bool repeat, el::Tx& tx) {
  const Key& k = event.key;
  const bool back = event.mods.shift;
  auto& f = keyboard.focus.focus;
  std::optional<std::size_t> focused;
  if (f.focused && f.path) focused = tree.index_of_path(*f.path);
  const auto commit_to = [&](std::size_t target) {
    const Node& t = tree.nodes[target];
    set_focus_entry(driver, t.path, true, false, false);
    if (t.key) tx.scroll_into_view(*t.key);
  };
  if (std::holds_alternative<Key::Tab>(k.v)) {
    // 1. Tab walks the focused text's links before leaving it.
    if (focused && text_input.focused_link) {
      const std::size_t links = kr_links(tree.nodes[*focused]), at = *text_input.focused_link;
      if (back ? at > 0 && at <= links : at + 1 < links) {
        text_input.focused_link = back ? at - 1 : at + 1;
        return true;
      }
    }
    auto order = tab_order();
    // Without full keyboard access Tab visits fields, key-handling elements and list members.
    if (!full_keyboard_access && !keyboard_options.tab_reaches_all)
      std::erase_if(order, [&](std::size_t i) {
        if (tree.nodes[i].input) return false;
        const auto g = focus_group(i);
        if (!g) return true;
        const std::string_view role = tree.nodes[*g].role;
        return !(role == "list" || role == "tree" || role == "grid" || role == "listbox");
      });
    if (order.empty()) return keyboard.modal.has_value();  // focus cannot leave a modal
    const std::size_t n = order.size();
    std::size_t p = back ? n - 1 : 0;
    // No index equals SIZE_MAX, so with nothing focused the search finds nothing.
    const auto at = std::find(order.begin(), order.end(), focused.value_or(SIZE_MAX));
    std::optional<std::size_t> from;
    if (at != order.end())
      p = back ? (static_cast<std::size_t>(at - order.begin()) + n - 1) % n
               : (static_cast<std::size_t>(at - order.begin()) + 1) % n;
    else if (focused)
      from = focused;
    else if (f.anchor && controls_take_focus)
      from = tree.index_of_path(*f.anchor);
    if (from) {
      // Relative to a tree position: the first stop after it, or the last one before it.
      p = back ? n - 1 : 0;
      if (back) {
        for (std::size_t q = n; q-- > 0;)
          if (order[q] < *from) {
            p = q;
            break;
          }
      } else {
        for (std::size_t q = 0; q < n; ++q)
          if (order[q] > *from) {
            p = q;
            break;
          }
      }
    }
    commit_to(order[p]);
    // 5. Landing on a text with links focuses its first link, or going back its last.
    const std::size_t links = kr_links(tree.nodes[order[p]]);
    if (links > 0) text_input.focused_link = back ? links - 1 : 0;
    else text_input.focused_link.reset();
    return true;
  }
  // Focus-group navigation.
  if (!focused || tree.nodes[*focused].input) return false;
  const auto group = focus_group(*focused);
  if (!group) return false;
  const std::string_view role = tree.nodes[*group].role;
  std::vector<std::size_t> members;
  const std::size_t end = tree.subtree_end(*group);
  for (std::size_t j = *group + 1; j <= end; ++j)
    if (can_focus(j) && focus_group(j) == group) members.push_back(j);
  const auto here = std::find(members.begin(), members.end(), *focused);
  if (here == members.end()) {
    // The focused node should be among its group's members; leave the key to others.
    if (kr_first_warning(keyboard, KR_WARNED_MEMBER))
      std::fprintf(stderr, "veda: focused element %s is missing from its focus group\n", f.path->c_str());
    return false;
  }
  const std::size_t i = static_cast<std::size_t>(here - members.begin()), n = members.size();
  std::optional<std::size_t> target;
  if (const auto text = kr_text(k); text && !kr_blank(*text)) {
    if (!(kr_vertical_group(role) || role == "tablist")) return false;
    std::vector<std::optional<std::string>> labels;
    labels.reserve(n);
    for (const std::size_t m : members) {
      const Node& node = tree.nodes[m];
      if (node.cold.present() && node.cold->rare.label)
        labels.emplace_back(kr_lower(node.cold->rare.label->view()));
      else
        labels.emplace_back();
    }
    const auto pick = keyboard.type_select.select(labels, i, *text, clock);
    if (!pick) return false;
    target = members[*pick];
  } else {
    const bool rtl = tree.nodes[*group].rtl != 0;
    int dir = 0;
    if (std::holds_alternative<Key::Up>(k.v)) dir = -1;
    if (std::holds_alternative<Key::Down>(k.v)) dir = 1;
    if (!kr_vertical_group(role)) {
      if (std::holds_alternative<Key::Left>(k.v)) dir = rtl ? 1 : -1;
      if (std::holds_alternative<Key::Right>(k.v)) dir = rtl ? -1 : 1;
    }
    const bool home = std::holds_alternative<Key::Home>(k.v), end_key = std::holds_alternative<Key::End>(k.v);
    const bool menu_like = role == "menu" || role == "listbox";
    const bool page_up = menu_like && std::holds_alternative<Key::PageUp>(k.v);
    const bool page_down = menu_like && std::holds_alternative<Key::PageDown>(k.v);
    if (dir == 0 && !home && !end_key && !page_up && !page_down) return false;
    keyboard.type_select.reset();
    if (page_up || page_down)
      target = members[page_item(members, i, page_down)];
    else if (home)
      target = members.front();
    else if (end_key)
      target = members.back();
    else if (role == "list" || role == "tree" || role == "grid")
      target = members[dir < 0 ? (i == 0 ? 0 : i - 1) : std::min(i + 1, n - 1)];
    else
      target = members[dir < 0 ? (i + n - 1) % n : (i + 1) % n];
  }
  (void)repeat;
  commit_to(*target);
  const Node& t = tree.nodes[*target];
  if ((t.role == "tab" || t.role == "radio" || fo_spec(tree.nodes[*group]).follows) && t.handlers && t.handlers->on_press) {
    const auto press = t.handlers->on_press;
    (*press)(driver.states(), tx);
  }
  return true;
}

namespace input::key_cancel {

bool autoscroll(RuntimeCore& core) {
  return core.pointer.autoscroll_step(input::autoscroll::Event{input::autoscroll::Event::Cancel{}}).first;
}

bool selection_drag(RuntimeCore& core) {
  namespace phase = selection::selectable::phase;
  auto& ti = core.text_input;
  if (ti.phase.tag() != 1 || !std::holds_alternative<selection::click::InputClick::NotDragging>(ti.click.dragging) ||
      !core.pointer.press.held())
    return false;
  core.select_step(phase::Event{phase::Event::Release{}});
  (void)core.pointer.press.drop_held();
  return true;
}

}  // namespace input::key_cancel

void RuntimeCore::queue_key(KeyEvent event, bool to_stage) {
  // 1.-3. A dropped key's text is wiped with it.
  dismiss_help();
  if (input::key_cancel::autoscroll(*this)) return;
  if (std::holds_alternative<Key::Escape>(event.key.v) &&
      (cancel_drag_at(pointer.pointer) || input::key_cancel::selection_drag(*this)))
    return;
  // 4.
  frame.actions.push(input::action::Action{input::action::Key{std::move(event), false, to_stage}});
}

void RuntimeCore::repeat_key(KeyEvent event) {
  frame.actions.push(input::action::Action{input::action::Key{std::move(event), true, false}});
}

bool RuntimeCore::route_key(driver::AppDriver& driver, const KeyEvent& event, bool repeat, el::Tx& tx) {
  const Key& k = event.key;
  const Mods& m = event.mods;
  // 1.
  tx.from_keyboard = true;
  tx.focused = focused_key();
  // 2. Modifier keys are routed with key releases.
  if (std::holds_alternative<Key::ModifierKey>(k.v)) return !repeat && route_modifier(driver, event, tx);
  // 3.-4.
  keyboard.modality = 2;
  tx.key_repeat = repeat;
  auto& record = keyboard.focus;
  const bool was_quiet = !record.keyboard_visible && !(record.focus.focused && record.focus.flag);
  if (kr_navigation(k) && kr_no_command(m)) record.step(input::focus_machine::event::Keyboard{});
  const auto& f = record.focus;
  const bool present = f.focused && f.path;
  const auto focused = present ? tree.index_of_path(*f.path) : std::nullopt;
  const Node* fnode = focused ? &tree.nodes[*focused] : nullptr;
  const bool field = fnode && fnode->input;
  const bool enter = std::holds_alternative<Key::Enter>(k.v), escape = std::holds_alternative<Key::Escape>(k.v);
  // 5. Return and Escape belong to an open composition.
  if ((enter || escape) && composing(driver)) return true;
  // 6. The focused element's own key handlers, then its ancestors', nearest first.
  if (focused && !field && can_focus(*focused)) {
    for (std::optional<std::size_t> at = focused; at; at = tree.nodes[*at].parent) {
      const Node& n = tree.nodes[*at];
      if (n.hidden != 0 || (keyboard.modal && !(*at < keyboard.modal->mask.size() && keyboard.modal->mask[*at])) ||
          subtree_exiting(*at))
        break;
      if (!n.focus || !n.focus->on_key) continue;
      const auto handler = n.focus->on_key;
      if ((*handler)(driver.states(), event, tx)) return true;
      tx.handled = false;
    }
  }
  // 7. The default button.
  const bool bare = kr_no_command(m) && !m.shift;
  if (enter && bare && !field && !(focused && takes_return(*focused)) && press_default_button(driver, repeat, tx))
    return true;
  // 8. The story playground.
  driver::PlaygroundDriver* stage = driver.playground_mut();
  const bool typing = stage && driver.playground_typing();
  if (stage && route_playground_key(driver, *stage, event, repeat, tx)) return true;
  // 9. The app's handler, when nothing is focused.
  if (!present && !typing && driver.has_on_key()) {
    if (driver.on_key(event, m)) return true;
    tx.handled = false;
  }
  // 10. Keyboard edits end a pending field click; then the field's own key hook.
  if (field) text_input.click.pressed.reset();
  if (field && fnode->input->on_key) {
    const auto hook = fnode->input->on_key;
    if ((*hook)(driver.states(), event, tx)) return true;
    tx.handled = false;
  }
  // 11. Tab indents lists and code blocks of a multi-line field.
  const auto field_edit = [&](auto&& apply) {
    return with_focused_state_dyn(
        driver, run_once([&](States, dudo_veru::TextEdit& model, el::Tx&) { return apply(model); }), tx);
  };
  if (field && std::holds_alternative<Key::Tab>(k.v) && !m.cmd && !m.alt && !m.ctrl && !fnode->input->single_line &&
      !fnode->input->secure && fnode->input->on_edit) {
    const dudo_veru::TextEdit* model = (*fnode->input->on_edit)(driver.states());
    if (model && model->line_mode != dudo_veru::LineMode::Single &&
        (model->selection_in_list() || (!m.shift && model->active_block().first == 4))) {
      bool took = false;
      field_edit([&](dudo_veru::TextEdit& edit) {
        edit.key_in(event, nullptr);
        took = true;
        return EditResult::did(true);
      });
      if (took) return true;
    }
  }
  // 12. Traversal and activation.
  bool consumed_here = false;
  if (kr_no_command(m)) {
    const auto* fn = std::get_if<Key::Function>(&k.v);
    if (fn && fn->number == 6) {
      if (!keyboard.modal && landmark_key(driver, m.shift, tx)) return true;
    } else if (std::holds_alternative<Key::Tab>(k.v)) {
      if (focus_key(driver, event, repeat, tx)) return true;
    } else if (escape && keyboard.modal) {
      if (repeat) return true;
      set_focus_entry(driver, std::nullopt, record.keyboard_visible, false, false);
      const std::size_t root = keyboard.modal ? keyboard.modal->root : 0;
      const Node* r = root < tree.nodes.size() ? &tree.nodes[root] : nullptr;
      if (r && r->handlers && r->handlers->modal && r->handlers->modal->dismiss) {
        const auto dismiss = r->handlers->modal->dismiss;
        (*dismiss)(driver.states(), tx);
      } else {
        // A modal without a dismiss handler: Escape still ends at the cleared focus.
        if (kr_first_warning(keyboard, KR_WARNED_DISMISS))
          std::fprintf(stderr, "veda: modal root %s has no dismiss handler\n", r ? r->path.c_str() : "?");
      }
      return true;
    } else if (focused && can_focus(*focused) && (!m.shift || (kr_text(k) && !kr_blank(*kr_text(k)))) &&
               !kr_step_key(*this, driver, *focused, event, tx, consumed_here)) {
      if (focus_key(driver, event, repeat, tx)) return true;
      // A combobox opens on an arrow.
      const bool arrow = std::holds_alternative<Key::Up>(k.v) || std::holds_alternative<Key::Down>(k.v);
      if (arrow && !field && fnode->role == "combobox") {
        if (!repeat && fnode->handlers && fnode->handlers->on_press) {
          const auto press = fnode->handlers->on_press;
          (*press)(driver.states(), tx);
        }
        return true;
      }
      // Activation with Space and Return.
      const auto text = kr_text(k);
      const bool space = text && *text == " " && !field && !scrolls_on_space(*focused);
      if (space || (enter && takes_return(*focused))) {
        if (fo_spec(*fnode).highlight && was_quiet) {
          record.step(input::focus_machine::event::Pointer{});
          return true;
        }
        if (repeat) return true;
        if (link_key(driver, *focused, tx)) return true;
        if (fnode->handlers && fnode->handlers->on_press) {
          const auto press = fnode->handlers->on_press;
          (*press)(driver.states(), tx);
        }
        return true;
      }
    }
  }
  if (consumed_here) return true;
  // 13. Field editing: the keys the editor takes go to the focused field's model.
  if (field && fnode->input->on_edit &&
      kr_field_takes(event, (*fnode->input->on_edit)(driver.states()), text_keys)) {
    const auto command = event.edit_command(text_keys);
    const bool cut_or_copy = command && (*command == U'x' || *command == U'c');
    bool consumed = false;
    field_edit([&](dudo_veru::TextEdit& edit) {
      std::optional<dudo_veru::Wiped> html;
      if (cut_or_copy && (edit.rich || fnode->input->rich) && !edit.secure) html = dudo_veru::Wiped(edit.selected_html());
      auto outcome = edit.key_in(event, nullptr, text_keys);
      consumed = !outcome.escape;
      EditResult r;
      r.submit = outcome.submit;
      if (outcome.copy) {
        r.copy = std::move(outcome.copy);
        if (html && !html->view().empty()) r.copy_html = std::move(html);
      }
      r.changed = consumed;
      return r;
    });
    if (consumed) return true;
  }
  // 14. The app's handler, second chance.
  if (present && !typing && driver.has_on_key()) {
    if (driver.on_key(event, m)) {
      if (frame.trace_channels) {
        const bool secure = fnode && fnode->input && fnode->input->secure;
        event_log::push(event_log, "key " + (secure ? std::string("[redacted]") : kr_name(k)));
      }
      return true;
    }
    tx.handled = false;
  }
  // 15. The rest leaves repeats alone.
  if (repeat) return false;
  // 16. Copy and select all over selectable text.
  if (const States states = driver.states_ref(); kr_copy_or_select_all(*this, event, field, &states, tx)) return true;
  // 17. The context-menu key, or Shift-F10.
  const auto* fkey = std::get_if<Key::Function>(&k.v);
  const bool menu_key = (std::holds_alternative<Key::ContextMenu>(k.v) && !m.logo) ||
                        (fkey && fkey->number == 10 && m.shift && !m.logo);
  if (menu_key && !m.alt && !m.cmd && !m.ctrl && focused && can_focus(*focused) && context_menu_key(driver, *focused, tx))
    return true;
  // 18. Command keys go no further.
  if (m.alt || m.cmd || m.ctrl) return false;
  // 19. A focused scroll area takes arrows and the space bar.
  if (focused && pageable(*focused) && scroller_key(*focused, event)) return true;
  // 20. Paging keys move the nearest pageable area.
  std::optional<input::paging::StepKind> paging;
  if (std::holds_alternative<Key::Home>(k.v)) paging = input::paging::StepKind::Start;
  if (std::holds_alternative<Key::End>(k.v)) paging = input::paging::StepKind::End;
  if (std::holds_alternative<Key::PageUp>(k.v)) paging = input::paging::StepKind::PageUp;
  if (std::holds_alternative<Key::PageDown>(k.v)) paging = input::paging::StepKind::PageDown;
  if (paging)
    if (const auto target = paging_target(focused); target && page_to_dyn(*target, {*paging})) {
      if (frame.trace_channels) event_log::push(event_log, "page " + kr_name(k));
      return true;
    }
  // 21. Escape leaves the playground's region, or closes the playground.
  if (escape && !m.shift && stage && stage->is_open()) {
    if (stage->region() != 0) {
      to_list(driver);
    } else {
      tx.playground_requests.push_back(
          zevo_zovi::Boxed<::veda::playground::Request>::make(::veda::playground::Request{::veda::playground::request::Close{}}));
    }
    return true;
  }
  return false;
}

bool RuntimeCore::context_menu_key(driver::AppDriver& driver, std::size_t focused, el::Tx& tx) {
  const Node& n = tree.nodes[focused];
  // The focused element's box in the window: as laid out, else as stored.
  const auto laid = placed(tree.nodes, focused, true);
  const std::array<float, 4> box = laid[2] > 0 || laid[3] > 0
                                       ? std::array<float, 4>{laid[0], laid[1], laid[0] + laid[2], laid[1] + laid[3]}
                                       : n.rect;
  // 1. A focused link opens its own menu under its first box.
  if (text_input.focused_link)
    for (const auto& [link, b] : link_boxes_in(focused, box, n.zoom > 0 ? n.zoom : 1.0f))
      if (link == *text_input.focused_link) {
        if (secondary_press_link(driver, n.path, link, tx, b[0], b[3])) return true;
        break;
      }
  // 2. The anchor is the bottom-left corner.
  const float x = box[0], y = box[3];
  // 3. An editable field without its own handler shows the field menu.
  const bool own = n.handlers && n.handlers->on_secondary_press;
  if (!own && n.input && n.input->on_edit) return field_menu(driver, n.path, std::nullopt, tx, x, y);
  for (std::optional<std::size_t> at = focused; at; at = tree.nodes[*at].parent) {
    const Node& a = tree.nodes[*at];
    if (a.hidden != 0 || (keyboard.modal && !(*at < keyboard.modal->mask.size() && keyboard.modal->mask[*at])))
      return false;
    if (!a.handlers || !a.handlers->on_secondary_press) continue;
    const auto handler = a.handlers->on_secondary_press;
    if (frame.trace_channels) event_log::push(event_log, "secondary press " + a.path);
    (*handler)(driver.states(), pointer_event(*at, x, y), tx);
    return true;
  }
  return false;
}

}  // namespace veda::runtime

namespace veda::runtime::input::focus_machine {

std::optional<std::size_t> TypeSelect::select(std::span<const std::optional<std::string>> labels, std::size_t current,
                                              std::string_view typed, double now) {
  std::string b = buffer && !(now - last > 1.0) ? *buffer : std::string();
  for (const char c : typed) b.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  buffer = b;
  last = now;
  if (b.empty() || labels.empty()) return std::nullopt;
  // One character typed again and again cycles through the members starting with it.
  std::size_t width = 1;
  while (width < b.size() && (static_cast<unsigned char>(b[width]) & 0xC0) == 0x80) ++width;
  const std::string_view first(b.data(), width);
  bool one_letter = b.size() % width == 0;
  for (std::size_t at = width; one_letter && at < b.size(); at += width)
    one_letter = std::string_view(b).substr(at, width) == first;
  if (one_letter) {
    const std::size_t n = labels.size();
    for (std::size_t step = 1; step <= n; ++step) {
      const std::size_t at = (current + step) % n;
      if (labels[at] && labels[at]->starts_with(first)) return at;
    }
    return std::nullopt;
  }
  for (std::size_t at = 0; at < labels.size(); ++at)
    if (labels[at] && labels[at]->starts_with(b)) return at;
  return std::nullopt;
}

}  // namespace veda::runtime::input::focus_machine

// Modal focus: layers open with the topmost modal scope and close when their root leaves.
namespace veda::runtime::input::modal_focus {

std::optional<ModalEffect> ModalFocus::step(ModalEvent event) {
  if (auto* opened = std::get_if<event::Opened>(&event)) {
    for (const auto& layer : layers)
      if (layer.key == opened->layer.key) return std::nullopt;
    layers.push_back(std::move(opened->layer));
    return effect::Entered{};
  }
  if (const auto* closed = std::get_if<event::Closed>(&event)) {
    if (layers.empty()) return std::nullopt;
    ModalLayer top = std::move(layers.back());
    layers.pop_back();
    if (closed->handled) return std::nullopt;
    return effect::Return{std::move(top.return_path), !top.pointer_opened};
  }
  if (layers.empty()) return std::nullopt;
  return effect::FocusInside{};
}

}  // namespace veda::runtime::input::modal_focus

namespace veda::runtime {

bool RuntimeCore::modal_step(driver::AppDriver& driver, input::modal_focus::ModalEvent event) {
  namespace fx = input::modal_focus::effect;
  const auto e = modal_layers.step(std::move(event));
  if (!e) return false;
  const bool rings = keyboard.focus.keyboard_visible;
  if (std::holds_alternative<fx::Entered>(*e)) {
    // The pointer interaction under the new modal ends.
    cancel_drag_at(pointer.pointer);
    return false;
  }
  if (const auto* back = std::get_if<fx::Return>(&*e)) {
    const auto i = back->path ? node_index(*back->path) : std::nullopt;
    if (i && can_focus(*i)) return set_focus_entry(driver, back->path, rings && back->ring, false, false);
    return set_focus_entry(driver, std::nullopt, rings && back->ring, false, false);
  }
  if (!keyboard.modal) return false;
  const std::size_t root = keyboard.modal->root;
  std::optional<std::size_t> target;
  if (controls_take_focus) {
    for (std::size_t j = root + 1; j < tree.nodes.size() && !target; ++j)
      if (j < keyboard.modal->mask.size() && keyboard.modal->mask[j] && tree.nodes[j].input && can_focus(j)) target = j;
  } else {
    for (const std::size_t j : tab_order())
      if (j != root) {
        target = j;
        break;
      }
  }
  // The root takes focus even when it cannot, so keys reach the modal.
  return set_focus_entry(driver, tree.nodes[target.value_or(root)].path, rings, false, false);
}

bool RuntimeCore::drive_modal_layers(driver::AppDriver& driver, const std::optional<std::string>& before) {
  namespace ev = input::modal_focus::event;
  bool changed = false;
  const auto& f = keyboard.focus.focus;
  const auto focused_inside = [&] {
    if (!keyboard.modal || !f.focused || !f.path) return false;
    const auto i = tree.index_of_path(*f.path);
    return i && tree.nodes[*i].hidden == 0 && *i < keyboard.modal->mask.size() && keyboard.modal->mask[*i];
  };
  // 1. Layers whose root has gone close, handing focus back.
  while (!modal_layers.layers.empty()) {
    const std::string key = modal_layers.layers.back().key;
    if (node_index(key)) break;
    bool handled = false;
    if (f.focused && f.path && !fo_inside(*f.path, key))
      if (const auto i = tree.index_of_path(*f.path)) handled = can_focus(*i);
    changed |= modal_step(driver, ev::Closed{handled});
  }
  // 2. The topmost modal opens a layer, remembering where focus was.
  if (keyboard.modal) {
    const Node& root = tree.nodes[keyboard.modal->root];
    std::optional<std::string> back = f.focused ? f.path : std::nullopt;
    if (focus_moved_this_update || focused_inside()) back = before;
    focus_moved_this_update = false;
    const auto menu_like = [](std::string_view role) { return role == "menu" || role == "listbox"; };
    bool menu = menu_like(root.role);
    for (std::size_t j = keyboard.modal->root + 1; j < tree.nodes.size() && !menu; ++j)
      if (tree.nodes[j].parent == keyboard.modal->root) menu = menu_like(tree.nodes[j].role);
    changed |= modal_step(driver, ev::Opened{{root.path, std::move(back), menu && !keyboard.focus.keyboard_visible}});
    // 3. Focus moves inside unless it is there already.
    if (!focused_inside()) changed |= modal_step(driver, ev::Refocus{});
  }
  return changed;
}

}  // namespace veda::runtime

namespace veda::runtime::input::key_names {
namespace {

std::optional<std::string_view> kn_text(const dudo_veru::keys::Key& k) {
  if (const auto* t = std::get_if<dudo_veru::keys::Key::Text>(&k.v)) return t->text.view();
  return std::nullopt;
}

}  // namespace

using dudo_veru::keys::Key;

std::string debug_name(const Key& k) {
  static constexpr std::array<std::string_view, 22> NAMES = {
      "Text",   "Enter",  "Backspace", "Delete", "Left",     "Right",   "Up",          "Down",
      "Home",   "End",    "PageUp",    "PageDown", "Insert", "PrintScreen", "ScrollLock", "Pause",
      "Escape", "Tab",    "Command",   "Function", "ContextMenu", "ModifierKey"};
  std::string out(NAMES[k.tag()]);
  if (const auto* f = std::get_if<Key::Function>(&k.v)) {
    out += '(';
    out += std::to_string(f->number);
    out += ')';
  }
  if (const auto text = kn_text(k)) {
    out += "(\"";
    out += *text;
    out += "\")";
  }
  if (const auto* m = std::get_if<Key::ModifierKey>(&k.v)) {
    static constexpr std::array<std::string_view, 9> MODIFIERS = {
        "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight", "Fn"};
    out += '(';
    out += MODIFIERS[static_cast<std::size_t>(m->modifier)];
    out += m->pressed ? ", down)" : ", up)";
  }
  if (const auto* c = std::get_if<Key::Command>(&k.v)) {
    char code[16];
    if (c->character >= 0x20 && c->character < 0x7F)
      std::snprintf(code, sizeof code, "('%c')", static_cast<char>(c->character));
    else
      std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(c->character));
    out += code;
  }
  return out;
}

}  // namespace veda::runtime::input::key_names
