// A node's content in the walk: the caret, content painting, text fades, and the finish of
// its instances.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// Step 15, the caret of a focused text input: hidden while its text still flies to its
// place; a caret also places the frame's input-method rectangle.
bool Walker::caret(const Visit& v, paint::content::ContentFrame& f) {
  const types::Node& n = *v.node;
  if (!n.input || !n.input->edit || !n.text || !n.text_layout || !core_.can_focus(v.index)) return false;
  const auto focused = walk::focused_path(core_);
  if (!focused || *focused != n.path) return false;
  for (const auto& fl : core_.motion.text_flights) {
    if (!n.named(fl.name)) continue;
    const bool far = std::fabs(fl.source[0] - fl.current[0]) > 2 || std::fabs(fl.source[1] - fl.current[1]) > 2;
    if (paint::content::caret_hidden_by_flight(core_.motion_clock, fl.start, fl.progress.sample(core_.motion_clock),
                                               core_.reduced_motion, far))
      return false;
  }
  const auto& edit = *n.input->edit;
  const auto& spec = *n.text;
  const rivi_rodu::paragraphs::TextFlow flow = n.text_layout->flow();
  helpers::CaretInput in;
  in.flow = &flow;
  if (const auto* whole = n.text_layout->whole(); whole && *whole) in.layout_width = (*whole)->width();
  else if (const auto* p = n.text_layout->paragraphs()) in.layout_width = p->width;
  in.single_line = n.input->single_line;
  in.align = spec.align;
  in.rtl = flow.flow().is_rtl();
  in.padding_left = n.padding[0];
  in.padding_top = n.padding[1];
  in.padding_right = n.padding[2];
  const float s = core_.scale, z = v.ip.scale;
  if (in.single_line)
    if (const auto* whole = n.text_layout->whole(); whole && *whole) {
      const float room = (v.placed[2] - (n.padding[0] + n.padding[2]) * z * s) / std::max(z, 1e-4f);
      in.scroll = commit::text_layout::single_line_scroll(core_.paint.content.input_scroll, n.path, edit, true,
                                                          **whole, s, room);
    }
  in.text_length = spec.text.size();
  in.caret = commit::text_layout::caret_index(edit, in.text_length);
  in.upstream = edit.upstream;
  in.line_height = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
  in.composition = edit.preedit_target();
  const Rect4 box = edges_of(v.placed);
  const auto c = helpers::input_caret(in, box, false, z, s);
  if (!c) return false;
  // Blinking restarts whenever the caret, the selection or the text changes.
  const auto [sel_a, sel_b] = edit.range();
  auto& moved = core_.paint.content.caret_move;
  const double now = core_.motion_clock;
  if (!moved || moved->path != n.path || moved->anchor != sel_a || moved->caret != sel_b ||
      moved->length != in.text_length)
    moved = paint::content::ContentState::CaretMove{n.path, sel_a, sel_b, in.text_length, now};
  const auto blink = paint::content::caret_blink(moved->since, now);
  f.caret_on = blink.on ? 1 : 0;
  if (sel_a == sel_b || edit.is_composing())
    if (!core_.painter_deadline || blink.next < *core_.painter_deadline) core_.painter_deadline = blink.next;
  f.caret = {c->x, c->top, c->width, c->height};
  core_.paint.content.ime = {true, c->input_rect};
  return true;
}

// Step 18, the node's content through content painting.
void Walker::content(const Visit& v) {
  const types::Node& n = *v.node;
  const float s = core_.scale;
  paint::content::ContentFrame f;
  f.box = edges_of(v.placed);
  f.layout_box = {n.rect[0] * s, n.rect[1] * s, n.rect[2] * s, n.rect[3] * s};
  f.icon_size = {n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
  f.parent_origin = {v.ip.origin[0] * s, v.ip.origin[1] * s};
  f.radii = v.radii;
  f.zoom = v.ip.scale;
  f.opacity = v.alpha;
  // The content moves to its group colour as its hover group is hovered.
  f.group_mix = v.ip.hover;
  f.clip = v.clip;
  f.fade = v.fades;
  f.band_top = std::max(v.clip[1], 0.0f);
  f.band_bottom = std::min(v.clip[3], core_.viewport[1] * s);
  if (v.fit.present) {
    f.placement = 1;
    f.width_scale = v.fit.scale * v.ip.scale;
    f.offset = {v.fit.x * v.ip.scale, v.fit.y * v.ip.scale};
  }
  caret(v, f);
  auto& cs = core_.paint.content;
  core_.paint_content(v.index, f, cs.selections, cs.marks, cs.glyphs);
}

// A text that overflows and fades when it does: its glyphs' clip and the fade at the end
// of its line, merged into the node's fades.
std::optional<Walker::TextFade> Walker::text_fade(const Visit& v) const {
  const types::Node& n = *v.node;
  if (!n.text || !n.text->fade_truncate || !n.text_layout) return std::nullopt;
  const auto tc = core_.text_clip(v.index, frame_box(v), v.clip, v.ip.scale);
  if (!tc || !tc->overflow) return std::nullopt;
  const Rect4& b = tc->box;
  float len = n.text->fade_width * v.ip.scale * core_.scale;
  len = std::clamp(std::min(len, std::max(b[2] - b[0], 0.0f)), 0.0f, 65504.0f);
  // The text's direction as the commit resolved it: the given one, else its content's.
  const bool rtl = n.text->rtl;
  Rect4 fades = v.fades, edges = v.fade_edges;
  soft_edges::inherit_fade(fades, edges, b, rtl ? Rect4{len, 0, 0, 0} : Rect4{0, 0, len, 0});
  return TextFade{tc->clip, render::instance::pack_fade(fades, edges, tc->clip)};
}

// Whether the node's text box stays clear of the rounded corners of the clip it lies in.
bool Walker::glyphs_clear(const Visit& v) const {
  if (!v.node->text) return false;
  const Rect4 b = edges_of(v.placed);
  return inside(b, v.clip) && helpers::inside_rounded(b, corners_of(v.clip), v.rounded_radii);
}

// Step 18, after the content: fades, clip radii and spring ids of the node's instances.
void Walker::finish(Visit& v) {
  auto& list = core_.instances;
  const auto fade = walk::fade_words(v.fades, v.fade_edges, v.clip);
  const auto text = v.first < list.size() ? text_fade(v) : std::nullopt;
  // Glyphs well inside the clip's corners need no corner test.
  const bool exempt = v.rounded && glyphs_clear(v);
  for (std::size_t k = v.first; k < list.size(); ++k) {
    const auto kind = list[k].kind();
    if (kind == render::instance::Kind::Layer || kind == render::instance::Kind::LayerEnd) continue;
    if (kind == render::instance::Kind::BackdropBlur) continue;
    const bool glyph = kind == render::instance::Kind::Glyph;
    if (glyph && text) {
      list[k].clip = text->clip;
      list[k].fade = text->fade;
    } else {
      list[k].fade = fade;
    }
    if (v.rounded && !(glyph && exempt))
      list[k].fade[3] = render::instance::pack_clip_radii(list[k].clip, v.rounded_radii);
  }
  if (v.rounded) {
    v.ip.in_rounded = true;
    v.ip.clip_radii = v.rounded_radii;
    for (std::size_t k = v.surfaces; k < core_.surfaces.size(); ++k)
      core_.surfaces[k].fade[3] = render::instance::pack_clip_radii(v.clip, v.rounded_radii);
  }
  if (v.effect_slot) {
    const std::size_t at = *v.effect_slot;
    list[at].fade = {};
    if (at > 0 && list[at - 1].kind() == render::instance::Kind::Layer) list[at - 1].fade = {};
  }
  if (core_.paint.gpu_springs) {
    auto& ids = core_.paint.spring_ids;
    if (ids.size() < list.size()) ids.resize(list.size(), v.ip.spring);
  }
}

}  // namespace veda::runtime::paint::walker
