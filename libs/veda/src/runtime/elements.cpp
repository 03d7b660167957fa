// Questions about the committed tree that no single node answers: which live node a name
// means, where a named element is, and what every element shows.
#include <veda/runtime/elements.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/flight.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace veda::runtime {
namespace elements {

Box intersect(const Box& a, const Box& b) {
  const float x0 = std::max(a[0], b[0]);
  const float y0 = std::max(a[1], b[1]);
  const float x1 = std::min(a[0] + a[2], b[0] + b[2]);
  const float y1 = std::min(a[1] + a[3], b[1] + b[3]);
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

Box unite(const Box& a, const Box& b) {
  if (a[2] <= 0 && a[3] <= 0) return b;
  if (b[2] <= 0 && b[3] <= 0) return a;
  const float x0 = std::min(a[0], b[0]);
  const float y0 = std::min(a[1], b[1]);
  const float x1 = std::max(a[0] + a[2], b[0] + b[2]);
  const float y1 = std::max(a[1] + a[3], b[1] + b[3]);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace elements

namespace {

using elements::Box;
using elements::ElementInfo;

bool leaving(const dovu_diradi::scene::Scene& scene, const Node& node) {
  const auto phase = scene.phase(node.id);
  return phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving;
}

bool exiting_up(const std::vector<Node>& nodes, const dovu_diradi::scene::Scene& scene, std::size_t i) {
  for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
    if (leaving(scene, nodes[*at])) return true;
  return false;
}

bool secure_text(const Node& node) {
  return (node.text && node.text->secure) || (node.input && node.input->secure);
}

float first_lane(const dovu_diradi::scene::Scene& scene, NodeId id, dovu_diradi::scene::PropId prop) {
  const auto lanes = scene.get(id, prop);
  return lanes && !lanes->empty() ? lanes->front() : 0.0f;
}

// Motion bits a declared loop adds, by loop kind.
std::uint32_t loop_bits(std::uint8_t kind) {
  switch (kind) {
    case 0:
      return 1u << 2;
    case 1:
      return 1u << 0;
    case 2:
    case 4:
      return (1u << 0) | (1u << 1);
    default:
      return 0;
  }
}

Box rect_box(const std::array<float, 4>& r) { return {r[0], r[1], r[2] - r[0], r[3] - r[1]}; }

// The box painting drew the node in; none when it drew nothing there.
std::optional<Box> painted_box(const paint::state::PaintState& paint, std::size_t i) {
  if (i >= paint.drawn.size()) return std::nullopt;
  const auto& d = paint.drawn[i];
  if (d.width <= 0 && d.height <= 0) return std::nullopt;
  return Box{d.x, d.y, d.width, d.height};
}

// The drawn box: painting's when it drew the node, else the scene's presented record.
std::optional<Box> drawn_box(const RuntimeCore& core, std::size_t i) {
  const Node& node = core.tree.nodes[i];
  if (auto box = painted_box(core.paint, i)) return box;
  if (auto p = core.scene.presented(node.id)) return Box{p->rect.x, p->rect.y, p->rect.width, p->rect.height};
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> RuntimeCore::live_named(std::optional<std::string_view> scope, std::string_view name) const {
  if (name.empty()) return std::nullopt;
  const bool two_segments = name.find('/') != std::string_view::npos;
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    bool matches = node.named(name);
    if (!matches && two_segments) {
      const std::string_view path = node.path;
      matches = (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') ||
                commit::path::keyed_suffix_matches(path, name);
    }
    if (!matches || exiting_up(nodes, scene, i)) continue;
    bool present = true;
    for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
      if (!scene.contains(nodes[*at].id)) {
        present = false;
        break;
      }
    if (!present) continue;
    if (scope && node.parent) {
      bool scoped = false;
      for (std::optional<std::size_t> at = node.parent; at && !scoped; at = nodes[*at].parent) {
        std::string_view rest = nodes[*at].path;
        while (!rest.empty() && !scoped) {
          const auto cut = rest.find('/');
          scoped = commit::path::segment_matches_key(rest.substr(0, cut), *scope);
          rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        }
      }
      if (!scoped) continue;
    }
    return i;
  }
  return std::nullopt;
}

std::optional<std::array<float, 2>> RuntimeCore::find(std::string_view name) const {
  const auto centre = [](const Box& b) { return std::array<float, 2>{b[0] + b[2] / 2, b[1] + b[3] / 2}; };
  if (auto i = live_named(std::nullopt, name)) {
    if (auto box = painted_box(paint, *i)) return centre(*box);
    return std::nullopt;
  }
  // Links and marks are placed within their text's drawn box.
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& node = tree.nodes[i];
    if (!node.text || exiting_up(tree.nodes, scene, i)) continue;
    for (const auto& link : node.text->cold->links)
      if (link.id == name) return centre(painted_box(paint, i).value_or(rect_box(node.rect)));
  }
  if (commit.outputs.marks)
    for (const auto& mark : *commit.outputs.marks) {
      if (!commit::path::names_mark(name, mark.name, mark.path)) continue;
      const auto at = tree.index_of_path(mark.path);
      if (!at || secure_text(tree.nodes[*at]) || exiting_up(tree.nodes, scene, *at)) continue;
      if (auto box = drawn_box(*this, *at)) return centre(*box);
    }
  return std::nullopt;
}

std::vector<elements::ElementInfo> RuntimeCore::elements() const {
  std::vector<ElementInfo> out;
  const auto& nodes = tree.nodes;
  const auto& focus = keyboard.focus.focus;
  const Box screen{0, 0, viewport[0], viewport[1]};
  std::vector<std::size_t> listed;  // node index of each node entry
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    const auto presented = scene.presented(node.id);
    if (!presented) continue;
    ElementInfo e;
    const bool secure = secure_text(node);
    e.parent = node.parent;
    e.path = node.path;
    e.key = node.key;
    e.role = node.role;
    if (node.cold->rare.label) e.label = std::string(node.cold->rare.label->view());
    if (node.text && !secure)
      e.text = node.text->text;
    else if (!node.text && node.role == "text")
      e.text = e.label;
    if (node.cold->rare.help) e.help = node.cold->rare.help;
    if (node.input && node.input->active && !node.input->secure)
      e.input_selection = std::pair<std::uint64_t, std::uint64_t>{node.input->selection_start, node.input->selection_end};
    e.box = drawn_box(*this, i).value_or(Box{});
    e.layout_box = rect_box(node.rect);
    e.visible = elements::intersect(e.box, screen);
    e.opacity = presented->opacity;
    e.scale = presented->scale.x;
    e.blur = presented->blur;
    for (const auto& flight : motion.text_flights) {
      if (!flight::selects(flight.name, node.path, node.key)) continue;
      // Carried by the flight: its painted box mapped into the flight's current frame.
      const auto& from = flight.source;
      const auto& now = flight.current;
      const float sx = now[2] / std::max(from[2], 0.001f);
      const float sy = now[3] / std::max(from[3], 0.001f);
      e.box = {now[0] + (e.box[0] - from[0]) * sx, now[1] + (e.box[1] - from[1]) * sy, e.box[2] * sx, e.box[3] * sy};
      e.visible = e.box;
      e.opacity = flight.opacity;
      e.scale = 1;
      e.blur = 0;
      e.animating = true;
      break;
    }
    e.focusable = can_focus(i);
    e.focused = focus.focused && focus.path == node.path;
    e.focus_visible = e.focused && keyboard.focus.keyboard_visible;
    e.exiting = exiting_up(nodes, scene, i);
    e.inert = node.hidden != 0 || e.exiting;
    if (auto fill = scene.get_color(node.id, 64)) e.fill = {fill->r, fill->g, fill->b, fill->a};
    if (auto fg = scene.get_color(node.id, 66)) e.foreground = std::array<float, 4>{fg->r, fg->g, fg->b, fg->a};
    e.ring = first_lane(scene, node.id, 73);
    e.highlight = first_lane(scene, node.id, 74);
    const double node_time = scene.store().node_time(node.id);
    if (const auto loop = motion.loops.find(node.id); loop != motion.loops.end()) {
      e.loop_present = true;
      e.loop_phase = static_cast<float>(loop->second.phase(node_time));
      e.animating = loop->second.active(node_time);
    }
    if (const auto& spec = node.cold->rare.looping) e.motion_bits |= loop_bits(spec->kind.tag());
    // Motion on an ancestor moves the node too.
    for (std::optional<std::size_t> at = node.parent; at && !e.animating; at = nodes[*at].parent)
      if (const auto loop = motion.loops.find(nodes[*at].id); loop != motion.loops.end())
        e.animating = loop->second.active(scene.store().node_time(nodes[*at].id));
    e.revealing = motion.reveals.contains(node.id);
    e.pressable = node.handlers && static_cast<bool>(node.handlers->on_press);
    out.push_back(std::move(e));
    listed.push_back(i);
  }

  const std::size_t node_entries = out.size();
  for (const auto& flight : motion.text_flights) {
    ElementInfo e;
    e.path = fmt::format("flight-source/{}", flight.name);
    e.key = flight.name;
    e.role = "text";
    e.box = flight.source;
    e.layout_box = flight.source;
    const auto& c = flight.source_clip;
    e.visible = elements::intersect(e.box, {c[0], c[1], c[2] - c[0], c[3] - c[1]});
    e.opacity = flight.opacity;
    e.inert = e.animating = e.revealing = true;
    out.push_back(std::move(e));
  }

  // Links take focus in place of their text.
  for (std::size_t n = 0; n < node_entries; ++n) {
    const Node& node = nodes[listed[n]];
    if (!node.text || node.text->cold->links.empty()) continue;
    const bool secure = secure_text(node);
    out[n].focusable = out[n].focused = out[n].focus_visible = false;
    const auto& links = node.text->cold->links;
    for (std::size_t j = 0; j < links.size(); ++j) {
      const auto& link = links[j];
      ElementInfo e = out[n];
      e.path = fmt::format("{}#link-{}", node.path, j);
      e.parent = listed[n];
      e.key = link.id;
      e.text.reset();
      e.label = link.label;
      if (!secure) {
        if (auto src = node.text->source_slice(link.range.start, link.range.end)) {
          e.text = std::string(*src);
          if (!e.label) e.label = e.text;
        }
      }
      e.help = link.help;
      e.selected_text.reset();
      e.caret.reset();
      e.input_selection.reset();
      e.focusable = true;
      out.push_back(std::move(e));
    }
  }

  // Marks attach to their text's entry; concealed text lists none.
  if (commit.outputs.marks) {
    std::unordered_map<std::string_view, std::size_t> by_path;
    for (std::size_t n = 0; n < node_entries; ++n) by_path.emplace(out[n].path, n);
    std::unordered_map<std::string_view, std::size_t> mark_counts;
    for (const auto& mark : *commit.outputs.marks) {
      const auto it = by_path.find(mark.path);
      if (it == by_path.end()) continue;
      const std::size_t n = it->second;
      const Node& node = nodes[listed[n]];
      const std::size_t k = mark_counts[mark.path]++;
      if (!node.text || secure_text(node)) continue;
      ElementInfo e = out[n];
      e.path = fmt::format("{}#mark-{}", node.path, k);
      e.parent = listed[n];
      e.role = "mark";
      e.key = mark.name.empty() ? std::nullopt : std::optional<std::string>(mark.name);
      e.text.reset();
      if (auto src = node.text->source_slice(mark.range.first, mark.range.second)) e.text = std::string(*src);
      e.label.reset();
      e.selected_text.reset();
      e.caret.reset();
      e.input_selection.reset();
      e.focusable = e.focused = e.focus_visible = false;
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace veda::runtime
