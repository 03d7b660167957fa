// Which elements take keyboard focus, and in which order Tab, focus groups and landmarks
// visit them. Read-only questions over the node store; none changes focus.
#include <veda/runtime/core.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <unordered_map>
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
      break;
    }

  // 5. A mounted field whose model claims focus, unless it is the field that claimed it before.
  std::optional<std::size_t> claimed;
  for (std::size_t j = 0; j < next.size() && !claimed; ++j) {
    const Node& n = next[j];
    if (!fo_claims(n) || !input::focus::node_shown(next, j)) continue;
    if (f.focused && f.path && n.path == *f.path) continue;
    const auto before = fo_find_path(old, n.path);
    if (before && fo_claims(old[*before])) continue;
    claimed = j;
  }

  // 7.-8. The target.
  std::optional<std::string> target;
  bool from_request = false;
  if (claimed)
    target = next[*claimed].path;
  else if (requested) {
    target = next[*requested].path;
    from_request = true;
  } else if (returned)
    target = next[*returned].path;
  else {
    bool keep = false;
    if (f.focused && f.path)
      if (const auto j = fo_find_path(next, *f.path); j && input::focus::node_shown(next, *j)) {
        const Node& n = next[*j];
        keep = fo_spec(n).focusable || fo_control(*this, next, *j) || fo_claims(n);
      }
    if (keep)
      target = f.path;
    else {
      for (std::size_t j = 0; j < next.size() && !target; ++j)
        if (fo_claims(next[j]) && input::focus::node_shown(next, j)) target = next[j].path;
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
  if (target || f.focused) changed = set_focus_entry(driver, std::move(target), ring, false, true);
  tree.nodes.swap(next);

  // 11. A blur forgets where focus was, so no later commit brings it back.
  if (blur && !f.focused) {
    record.step(input::focus_machine::event::ForgetRestorable{});
    record.step(input::focus_machine::event::ForgetLast{});
  }
  if (pointer.press.held()) record.step(input::focus_machine::event::ForgetLast{});
  // 12.
  if (request && retry && !request_found)
    deferred_focus = request;
  else
    deferred_focus.reset();
  return changed;
}

}  // namespace veda::runtime
