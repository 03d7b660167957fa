#include <veda/a11y/actions.hpp>

#include <veda/a11y/node.hpp>
#include <veda/a11y/text/runs.hpp>
#include <veda/a11y/tree.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::a11y::actions {

namespace {

namespace act = runtime::input::action;
using axtree::Action;
using runtime::Node;

bool queue(runtime::RuntimeCore& core, act::Action a) {
  core.frame.actions.push(std::move(a));
  return true;
}

bool a11y(runtime::RuntimeCore& core, const Node& n, A11yAct a) {
  return queue(core, act::Action{act::A11y{n.path, std::move(a)}});
}

const el::a11y::Range* range_of(const Node& n) {
  const auto& rec = n.cold->rare.a11y;
  return rec.more && rec.more->range ? &*rec.more->range : nullptr;
}

bool has_press(const Node& n) { return n.handlers && n.handlers->on_press; }
bool has_step(const Node& n) { return n.focus && n.focus->step; }
bool editable(const Node& n) { return n.input && n.input->on_edit; }
bool scroller(const Node& n) { return n.cold->rare.scroll_mode.has_value(); }

// A byte offset of the field's model text as a display offset, on a character start.
std::size_t display_offset(const Node& n, std::size_t byte) {
  if (!n.input || !n.input->edit) return byte;
  const auto text = n.input->edit->text.view();
  byte = std::min(byte, text.size());
  while (byte > 0 && byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) --byte;
  return n.input->edit->display_index(byte);
}

bool scroll(runtime::RuntimeCore& core, const Node& n, const axtree::ActionRequest& r, std::int32_t dx,
            std::int32_t dy) {
  if (!scroller(n)) return false;
  A11yAct a;
  a.kind = 6;
  // Only a request for one item scrolls by a line; none or a page scroll a page.
  const auto* unit = r.data ? std::get_if<axtree::ScrollUnit>(&*r.data) : nullptr;
  a.page = !(unit && *unit == axtree::ScrollUnit::Item);
  a.steps = {dx, dy};
  return a11y(core, n, std::move(a));
}

}  // namespace

std::optional<std::int32_t> value_steps(double requested, double current, double min, double max,
                                        std::optional<double> step) {
  if (!step || !(*step > 0)) return std::nullopt;
  double lo = std::isnan(min) ? max : min, hi = std::isnan(max) ? min : max;
  if (lo > hi) std::swap(lo, hi);
  if (std::isnan(lo)) return std::nullopt;  // no interval to clamp into
  const double clamped = std::clamp(requested, lo, hi);
  double steps = std::round((clamped - current) / *step);
  if (std::isnan(steps)) steps = 0;
  steps = std::clamp(steps, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                     static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  if (steps == 0) return std::nullopt;
  return static_cast<std::int32_t>(steps);
}

bool a11y_action(runtime::RuntimeCore& core, const axtree::ActionRequest& r) {
  // Identifiers below one block are the root, its tooltip and its announcement (and the
  // unassigned node id 0): never targets.
  if (r.target < tree::BLOCK) return false;
  const std::uint64_t node_id = r.target >> 16;
  const std::uint64_t part = r.target & 0xFFFF;
  const auto& nodes = core.tree.nodes;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < nodes.size() && !found; ++i)
    if (nodes[i].id == node_id) found = i;
  if (!found) return false;
  const std::size_t i = *found;
  if (nodes[i].hidden != 0 || !node::in_modal_scope(core, i) || core.subtree_exiting(i)) return false;
  const Node n = nodes[i];  // a copy: queueing must not see the store move
  const std::optional<std::uint64_t> link =
      part >= tree::FIRST_LINK ? std::optional<std::uint64_t>(part - tree::FIRST_LINK) : std::nullopt;
  if (link && r.action != Action::Click && r.action != Action::Focus && r.action != Action::ScrollIntoView &&
      r.action != Action::ShowContextMenu)
    return false;
  const auto* text = r.data ? std::get_if<std::string>(&*r.data) : nullptr;

  switch (r.action) {
    case Action::Click:
      if (link) return queue(core, act::Action{act::Link{n.path, *link, 0}});
      if (has_press(n)) return queue(core, act::Action{act::Press{n.path, {}, false}});
      if (n.input) return a11y(core, n, A11yAct{});
      return false;
    case Action::Focus: {
      if (!node::can_focus(core, i)) return false;
      A11yAct a;
      a.link = link;
      return a11y(core, n, std::move(a));
    }
    case Action::Collapse:
    case Action::Expand: {
      const auto& expanded = n.cold->rare.a11y.expanded;
      if (!has_press(n) || !expanded || *expanded != (r.action == Action::Collapse)) return false;
      return queue(core, act::Action{act::Press{n.path, {}, false}});
    }
    case Action::Increment:
    case Action::Decrement: {
      if (!has_step(n)) return false;
      A11yAct a;
      a.kind = 1;
      a.count = r.action == Action::Increment ? 1 : -1;
      return a11y(core, n, std::move(a));
    }
    case Action::ReplaceSelectedText: {
      if (!editable(n) || !text) return false;
      A11yAct a;
      a.kind = 2;
      a.text = *text;
      return a11y(core, n, std::move(a));
    }
    case Action::SetValue: {
      if (editable(n) && text) {
        A11yAct a;
        a.kind = 3;
        a.text = *text;
        return a11y(core, n, std::move(a));
      }
      const auto* number = r.data ? std::get_if<double>(&*r.data) : nullptr;
      const auto* range = range_of(n);
      if (!has_step(n) || !number || !range) return false;
      const auto steps = value_steps(*number, range->value, range->min, range->max, range->step);
      if (!steps) return false;
      A11yAct a;
      a.kind = 1;
      a.count = *steps;
      return a11y(core, n, std::move(a));
    }
    case Action::SetTextSelection: {
      const auto* sel = r.data ? std::get_if<axtree::TextSelection>(&*r.data) : nullptr;
      if (!editable(n) || !sel) return false;
      const axtree::NodeId self = tree::element_id(n.id);
      A11yAct a;
      a.kind = 4;
      // 1. Both ends on the element: byte offsets of the model text.
      if (sel->anchor.node == self && sel->focus.node == self) {
        a.range = {display_offset(n, sel->anchor.character_index), display_offset(n, sel->focus.character_index)};
        return a11y(core, n, std::move(a));
      }
      // 2. Both ends on text runs of this element: characters into the run's line.
      const auto runs = text::runs::a11y_lines(core, i);
      if (!runs) return false;
      const auto run_offset = [&](const axtree::TextPosition& end) -> std::optional<std::size_t> {
        if ((end.node >> 16) != n.id) return std::nullopt;
        const std::uint64_t k = end.node & 0xFFFF;
        if (k < 1 || k > runs->lines.size()) return std::nullopt;
        const text::runs::Line& line = runs->lines[k - 1];
        std::size_t at = line.start;
        const std::size_t count = std::min<std::size_t>(end.character_index, line.char_lens.size());
        for (std::size_t c = 0; c < count; ++c) at += line.char_lens[c];
        return at;
      };
      const auto anchor = run_offset(sel->anchor), focus = run_offset(sel->focus);
      if (!anchor || !focus) return false;
      a.range = {*anchor, *focus};
      return a11y(core, n, std::move(a));
    }
    case Action::ScrollDown: return scroll(core, n, r, 0, 1);
    case Action::ScrollUp: return scroll(core, n, r, 0, -1);
    case Action::ScrollLeft: return scroll(core, n, r, -1, 0);
    case Action::ScrollRight: return scroll(core, n, r, 1, 0);
    case Action::ScrollIntoView: {
      A11yAct a;
      a.kind = 5;
      return a11y(core, n, std::move(a));
    }
    case Action::SetScrollOffset: {
      const auto* p = r.data ? std::get_if<axtree::Point>(&*r.data) : nullptr;
      if (!scroller(n) || !p) return false;
      A11yAct a;
      a.kind = 7;
      a.offset = {static_cast<float>(p->x), static_cast<float>(p->y)};
      return a11y(core, n, std::move(a));
    }
    case Action::ShowContextMenu: {
      if (link || !n.handlers || !n.handlers->on_secondary_press) return false;
      // At the bottom-left corner of the node's box, in its frame and in the window.
      const float h = n.rect[3] - n.rect[1];
      return queue(core, act::Action{act::SecondaryPress{n.path, {0, h, n.rect[0], n.rect[3]}}});
    }
  }
  return false;
}

}  // namespace veda::a11y::actions
