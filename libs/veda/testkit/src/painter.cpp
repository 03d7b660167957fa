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

void clear_shown(runtime::input::hit::HitState& hits) {
  hits.targets.clear();
  hits.gesture_starts.clear();
  hits.help_targets.clear();
  hits.drop_zones.clear();
}

void add_shown(const runtime::types::Node& n, runtime::input::hit::HitState& hits) {
  const std::uint64_t mark = hits.targets.size();
  hits.targets.push_back({n.id, n.rect});
  hits.gesture_starts.push_back({n.id, n.rect});
  // A drop zone makes the looks opaque: noted looks hold none.
  if (n.handlers && !looks_noted(n) && n.handlers->drop) hits.drop_zones.push_back({n.rect, n.id, mark});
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
  out.rows_drawn = 0;
  // Sized once for the tree, so that a frame does not grow its lists step by step; text runs
  // and hit boxes are overwritten in place so that their strings keep their buffers from frame
  // to frame.
  if (with_instances) out.instances.reserve(tree.nodes.size());
  out.texts.reserve(tree.nodes.size());
  std::size_t texts = 0, hits = 0;
  std::vector<float>& opacity = out.opacity;
  opacity.assign(tree.nodes.size(), 1);
  if (shown) clear_shown(*shown);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const runtime::types::Node& n = tree.nodes[i];
    if (n.parent && *n.parent < i) opacity[i] = opacity[*n.parent];
    opacity[i] *= n.visual.opacity;
    if (with_instances) paint_box(n, opacity[i], scale, out.instances);
    if (n.text && !n.text->text.empty()) {
      if (texts == out.texts.size()) out.texts.emplace_back();
      TextRun& run = out.texts[texts++];
      // Most runs are what they were last frame: a compare is cheaper than a copy.
      if (run.text != n.text->text) run.text.assign(n.text->text);
      run.origin = {n.rect[0], n.rect[1]};
      run.color = n.text->color;
      if (run.path != n.path) run.path.assign(n.path);
    }
    if (takes_pointer(n)) {
      if (hits == out.hits.size()) out.hits.emplace_back();
      HitBox& hit = out.hits[hits++];
      if (hit.path != n.path) hit.path.assign(n.path);
      hit.rect = n.rect;
      hit.node = n.id;
    }
    if (n.parent && tree.nodes[*n.parent].virtual_list) ++out.rows_drawn;
    if (shown && n.hidden == 0 && opacity[i] > 0) add_shown(n, *shown);
  }
  out.texts.resize(texts);
  out.hits.resize(hits);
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
