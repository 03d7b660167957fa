// What hit testing reads of a node, written by the walk: its clip and its input regions.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// What hit testing reads of the node: the clip it gives its content and, under a turn, its
// box in the turn's frame. Kept apart from the instance clips, which scopes reset.
void Walker::hit_clip(const Visit& v, std::optional<std::size_t> parent) {
  auto& hit = core_.hit;
  input::hit::NodeClip& out = hit.clips[v.index];
  out = {};
  const float s = core_.scale > 0 ? core_.scale : 1.0f;
  const Rect4 box = edges_of(v.placed);
  const bool clips_children = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0;
  const input::hit::NodeClip* up = parent ? &hit.clips[*parent] : nullptr;
  const std::uint32_t t = v.ip.turn;
  out.turn = t;
  if (t == 0) {
    Rect4 c = up && up->screen_clip ? *up->screen_clip : UNBOUNDED;
    if (clips_children) c = meet(c, box);
    out.screen_clip = c;
    return;
  }
  const bool same_frame = !v.turned && up && up->turn == t;
  if (v.turned) {
    // The node starts the turn: the clip the turn lies under, on screen.
    Rect4 on_screen = UNBOUNDED;
    if (up && up->turn == 0 && up->screen_clip) on_screen = *up->screen_clip;
    if (up && up->turn != 0 && up->turn <= hit.turns.size()) {
      const auto& outer = core_.paint.turns[up->turn - 1];
      on_screen = meet(turn::unbounded(up->turn_clip) ? UNBOUNDED : outer.bbox(up->turn_clip),
                       hit.turns[up->turn - 1].clip);
    }
    const auto& m = core_.paint.turns[t - 1].matrix;
    hit.turns.resize(t - 1);  // turns are composed in walk order; none is skipped
    hit.turns.push_back({on_screen, m[0], m[1], m[2], m[3], m[4], m[5]});
  }
  out.unturned = Rect4{box[0] / s, box[1] / s, box[2] / s, box[3] / s};
  Rect4 c = same_frame ? up->turn_clip : UNBOUNDED;
  if (clips_children) c = meet(c, box);
  out.turn_clip = c;
}

// Step 21: the regions through which input reaches the node, in paint order. B is the
// node's box in points, C the clip its parent gives (the root has none).
void Walker::hit_lists(const Visit& v, std::optional<std::size_t> parent) {
  const types::Node& n = *v.node;
  const std::size_t i = v.index;
  // Content shown only while its group is hovered stays reachable, inside the group's box.
  Rect4 b = v.box_pt;
  float alpha = v.opacity;
  if (!(alpha > 0.001f)) {
    if (parent) b = meet(b, tables_.inherited[*parent].hover_box);
    alpha = v.hover_full;
  }
  if (!v.visible || !(alpha > 0.001f) || core_.subtree_exiting(i)) return;
  const auto& modal = core_.keyboard.modal;
  if (modal && (i >= modal->mask.size() || !modal->mask[i])) return;
  auto& hit = core_.hit;
  const float s = core_.scale > 0 ? core_.scale : 1.0f;
  Rect4 c = input::hit::UNBOUNDED_CLIP;
  if (parent && *parent < hit.clips.size() && hit.clips[*parent].screen_clip) {
    const Rect4& pc = *hit.clips[*parent].screen_clip;
    c = {pc[0] / s, pc[1] / s, pc[2] / s, pc[3] / s};
  }
  const Rect4 bc = parent ? meet(b, c) : b;
  const std::uint64_t mark = hit.targets.size();
  // 1. Hit targets: whatever has handlers, looks that follow the pointer, or takes presses,
  // focus or selection. A node shrinking under a press keeps its full-size target.
  bool targeted = false;
  const auto& look = n.visual.box();
  if (n.handlers || look.hover_color.a > 0 || look.press_color.a > 0 || core_.pointer_target(i)) {
    Rect4 p = b;
    const float press = n.handlers && n.handlers->press_scale ? v.tracks.number(walk::prop::PRESS_SCALE).value_or(1) : 1;
    if (std::fabs(press - 1) > UNIT_SCALE && press > 0) {
      const auto [ox, oy] = v.scale_origin;
      p = {ox + (b[0] - ox) / press, oy + (b[1] - oy) / press, ox + (b[2] - ox) / press, oy + (b[3] - oy) / press};
    }
    const Rect4 q = parent ? meet(p, c) : p;
    // A text that is not selectable takes the pointer only over its links.
    const bool by_links = !n.input && n.text && n.text->cold.present() && !n.text->cold->links.empty() &&
                          !core_.is_selectable(i);
    if (by_links) {
      for (const auto& [k, box] : core_.link_boxes(i, p)) {
        (void)k;
        const Rect4 l = meet(box, q);
        if (empty(l)) continue;
        hit.targets.push_back({n.id, l});
        hit.input_regions.push_back(core_.hit_screen_rect(n.id, l));
      }
    } else {
      hit.targets.push_back({n.id, q});
      if (!empty(q)) hit.input_regions.push_back(core_.hit_screen_rect(n.id, q));
    }
    targeted = true;
  }
  // 2. Gesture starts.
  const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
  const bool scrolls = (!core_.scroll.states.empty() && core_.scroll.states.contains(n.id)) ||
                       (rare && rare->scroll_mode);
  const bool gestures = n.handlers && n.handlers->gestures;
  if ((targeted || scrolls || gestures || (rare && (rare->anchor || rare->sticky))) && !empty(bc))
    hit.gesture_starts.push_back({n.id, bc});
  // 3. The element's help.
  if (rare && rare->help && !rare->help->empty() && !empty(bc)) {
    hit.help_targets.push_back({bc, n.id, mark, 0, 0});
    if (rare->default_help && !hit.default_help) hit.default_help = n.id;
  }
  // 4. Help of the text's own links, over their boxes.
  if (n.text && n.text->cold.present() && !empty(bc)) {
    const auto& links = n.text->cold->links;
    if (std::any_of(links.begin(), links.end(), [](const auto& l) { return l.help && !l.help->empty(); }))
      for (const auto& [k, box] : core_.link_boxes(i, b)) {
        if (k >= links.size() || !links[k].help || links[k].help->empty()) continue;
        const Rect4 r = parent ? meet(box, c) : box;
        if (!empty(r)) hit.help_targets.push_back({r, n.id, mark, 1, k});
      }
  }
  // 5. Dropped files.
  if (n.handlers && n.handlers->drop && !empty(bc)) hit.drop_zones.push_back({bc, n.id, mark});
}

}  // namespace veda::runtime::paint::walker
