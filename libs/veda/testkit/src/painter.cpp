#include <veda/testkit/painter.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/types.hpp>

#include <gtest/gtest.h>

namespace veda::testkit {
namespace {

std::array<float, 4> premultiplied(zevo_zovi::Color c, float opacity) {
  const float a = c.a * opacity;
  return {c.r * a, c.g * a, c.b * a, a};
}

using Looks = runtime::commit::flatten::HandlerLooks;

// The looks flatten noted stand for the node's set: its handlers are read without opening it.
bool looks_noted(const runtime::types::Node& n) {
  return n.looks_of == n.handlers.get() && (n.looks & Looks::OPAQUE_LOOKS) == 0;
}

bool takes_pointer(const runtime::types::Node& n) {
  if (n.input || n.title_bar != 0) return true;
  if (!n.handlers) return false;
  if (looks_noted(n))
    return (n.looks & (Looks::PRESS | Looks::DOUBLE_PRESS | Looks::SECONDARY_PRESS | Looks::HOVER_CHANGE |
                       Looks::POINTER_MOVE | Looks::POINTER_MOVE_LOCAL | Looks::DRAG | Looks::HOVER |
                       Looks::DRAG_OUT)) != 0;
  const auto& h = *n.handlers;
  return h.on_press || h.on_double_press || h.on_secondary_press || h.on_hover_change || h.on_pointer_move ||
         h.on_pointer_move_local || h.on_drag || h.on_hover || h.drag_out_source || (h.modal && h.modal->dismiss);
}

// The node's fill and border, when it shows either.
void paint_box(const runtime::types::Node& n, float opacity, float scale,
               std::vector<render::instance::Instance>& instances) {
  const auto& box = n.visual.box();
  const bool fill = n.visual.background.a != 0;
  const bool border = box.border_width > 0 && box.border_color.a != 0;
  if (!(fill || border) || !(opacity > 0)) return;
  render::instance::Instance inst;
  inst.rect = {n.rect[0] * scale, n.rect[1] * scale, (n.rect[2] - n.rect[0]) * scale,
               (n.rect[3] - n.rect[1]) * scale};
  const float r = n.visual.radius == n.visual.radius ? n.visual.radius * scale : 0;
  inst.radii = n.visual.radius == n.visual.radius
                   ? std::array<float, 4>{r, r, r, r}
                   : std::array<float, 4>{box.radii[0] * scale, box.radii[1] * scale, box.radii[2] * scale,
                                          box.radii[3] * scale};
  inst.fill = premultiplied(n.visual.background, opacity);
  inst.border = premultiplied(box.border_color, opacity);
  inst.params = {border ? box.border_width * scale : 0, 0, 0, opacity};
  instances.push_back(inst);
}

std::uint32_t parent_offset(const runtime::types::Node& n, std::size_t i) {
  return n.parent && *n.parent < i ? static_cast<std::uint32_t>(i - *n.parent) : 0;
}

bool has_text(const runtime::types::Node& n) { return n.text && !n.text->text.empty(); }

// A drop zone makes the looks opaque: noted looks hold none.
bool drops_here(const runtime::types::Node& n) { return n.handlers && !looks_noted(n) && n.handlers->drop; }

void write_run(const runtime::types::Node& n, TextRun& run) {
  // Most runs are what they were last frame: a compare is cheaper than a copy.
  if (run.text != n.text->text) run.text.assign(n.text->text);
  run.origin = {n.rect[0], n.rect[1]};
  run.color = n.text->color;
  if (run.path != n.path) run.path.assign(n.path);
}

void write_hit(const runtime::types::Node& n, HitBox& hit) {
  if (hit.path != n.path) hit.path.assign(n.path);
  hit.rect = n.rect;
  hit.node = n.id;
}

void note_seen(const runtime::types::Node& n, std::size_t i, NodeSeen& s) {
  s.id = n.id;
  s.epoch = n.epoch;
  s.parent = parent_offset(n, i);
  s.rect = n.rect;
  s.own_opacity = n.visual.opacity;
  s.hidden = n.hidden;
  s.list = n.virtual_list;
}

bool seen_as_is(const runtime::types::Node& n, std::size_t i, const NodeSeen& s) {
  return s.id == n.id && s.epoch == n.epoch && s.parent == parent_offset(n, i) && s.rect == n.rect &&
         s.own_opacity == n.visual.opacity && s.hidden == n.hidden;
}

// Node `i` changed since the last paint: its outputs are written where its last ones stand,
// unless it now shows in other lists, or at another opacity that its subtree inherits.
bool repaint_node(const runtime::types::TreeState& tree, std::size_t i, Painted& out) {
  const runtime::types::Node& n = tree.nodes[i];
  NodeSeen& s = out.seen[i];
  const std::uint32_t up = parent_offset(n, i);
  const float opacity = (up != 0 ? out.opacity[i - up] : 1.0f) * n.visual.opacity;
  const bool row = n.parent && *n.parent < tree.nodes.size() && tree.nodes[*n.parent].virtual_list;
  const bool shown = n.hidden == 0 && opacity > 0;
  if (!(opacity == out.opacity[i]) || has_text(n) != (s.text >= 0) || takes_pointer(n) != (s.hit >= 0) ||
      shown != (s.shown >= 0) || row != (s.row != 0) || n.virtual_list != s.list || s.drop != 0 || drops_here(n))
    return false;
  if (s.text >= 0) write_run(n, out.texts[static_cast<std::size_t>(s.text)]);
  if (s.hit >= 0) write_hit(n, out.hits[static_cast<std::size_t>(s.hit)]);
  if (s.shown >= 0) out.shown[static_cast<std::size_t>(s.shown)] = {n.id, n.rect};
  note_seen(n, i, s);
  return true;
}

// The last paint brought up to date node by node; false when a node does not fit where its
// last outputs stand, and the tree is painted afresh.
bool repaint_changed(const runtime::types::TreeState& tree, Painted& out) {
  const auto& nodes = tree.nodes;
  if (nodes.empty() || out.seen.size() != nodes.size() || out.opacity.size() != nodes.size()) return false;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!seen_as_is(nodes[i], i, out.seen[i]) && !repaint_node(tree, i, out)) return false;
  return true;
}

void give_shown(const Painted& out, runtime::input::hit::HitState& hits) {
  hits.targets.assign(out.shown.begin(), out.shown.end());
  hits.gesture_starts.assign(out.shown.begin(), out.shown.end());
  hits.help_targets.clear();
  hits.drop_zones.assign(out.drops.begin(), out.drops.end());
}

}  // namespace

Painted paint(const runtime::types::TreeState& tree, float scale) {
  Painted out;
  paint(tree, scale, out);
  return out;
}

void paint(const runtime::types::TreeState& tree, float scale, Painted& out, bool with_instances,
           runtime::input::hit::HitState* shown) {
  out.instances.clear();
  // Without instances a node paints from its own fields alone, which a node of the same
  // revision holds as they were: only the nodes that changed are painted again.
  if (!with_instances && repaint_changed(tree, out)) {
    if (shown) give_shown(out, *shown);
    return;
  }
  out.rows_drawn = 0;
  // Sized once for the tree, so that a frame does not grow its lists step by step; text runs
  // and hit boxes are overwritten in place so that their strings keep their buffers from frame
  // to frame.
  const std::size_t count = tree.nodes.size();
  if (with_instances) out.instances.reserve(count);
  out.texts.reserve(count);
  std::size_t texts = 0, hits = 0;
  std::vector<float>& opacity = out.opacity;
  opacity.assign(count, 1);
  out.seen.resize(with_instances ? 0 : count);
  out.shown.clear();
  out.drops.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const runtime::types::Node& n = tree.nodes[i];
    if (n.parent && *n.parent < i) opacity[i] = opacity[*n.parent];
    opacity[i] *= n.visual.opacity;
    if (with_instances) paint_box(n, opacity[i], scale, out.instances);
    NodeSeen seen;
    if (has_text(n)) {
      if (texts == out.texts.size()) out.texts.emplace_back();
      seen.text = static_cast<std::int32_t>(texts);
      write_run(n, out.texts[texts++]);
    }
    if (takes_pointer(n)) {
      if (hits == out.hits.size()) out.hits.emplace_back();
      seen.hit = static_cast<std::int32_t>(hits);
      write_hit(n, out.hits[hits++]);
    }
    if (n.parent && tree.nodes[*n.parent].virtual_list) {
      ++out.rows_drawn;
      seen.row = 1;
    }
    // Every shown node is a target of the kit's own hit lists, in paint order.
    if (n.hidden == 0 && opacity[i] > 0) {
      seen.shown = static_cast<std::int32_t>(out.shown.size());
      if (drops_here(n)) {
        out.drops.push_back({n.rect, n.id, out.shown.size()});
        seen.drop = 1;
      }
      out.shown.push_back({n.id, n.rect});
    }
    if (!with_instances) {
      note_seen(n, i, seen);
      out.seen[i] = seen;
    }
  }
  out.texts.resize(texts);
  out.hits.resize(hits);
  if (shown) give_shown(out, *shown);
}

bool paint_core(runtime::RuntimeCore& core, bool hits) {
  Painted painted;
  paint(core.tree, core.scale, painted);
  core.instances = std::move(painted.instances);
  if (hits) {
    core.hit.targets.clear();
    for (const auto& h : painted.hits) core.hit.targets.push_back({h.node, h.rect});
  }
  return false;
}

std::optional<std::string> check_layers(const std::vector<render::instance::Instance>& instances) {
  std::size_t open = 0;
  for (const auto& i : instances) {
    const auto kind = i.kind();
    if (kind == render::instance::Kind::Layer) ++open;
    if (kind == render::instance::Kind::LayerEnd) {
      if (open == 0) return "unbalanced layer end";
      --open;
    }
  }
  if (open != 0) return "unclosed layer scope";
  return std::nullopt;
}

void Renderer::draw(FrameLog frame) {
  if (auto error = check_layers(frame.instances)) ADD_FAILURE() << *error;
  frames_.push_back(std::move(frame));
}

}  // namespace veda::testkit
