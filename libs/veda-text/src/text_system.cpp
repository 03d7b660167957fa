#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu {

namespace {

using layout::span::LayoutStyle;
using layout::span::Span;

constexpr float SYSTEM_MAX_WIDTH = std::numeric_limits<float>::max();

float system_round(float v) { return std::round(v); }

typeset::Alignment system_alignment(std::uint8_t code) {
  switch (code) {
    case 0: return typeset::Alignment::Start;
    case 1: return typeset::Alignment::End;
    case 2: return typeset::Alignment::Left;
    case 3: return typeset::Alignment::Center;
    case 4: return typeset::Alignment::Right;
    default: return typeset::Alignment::Justify;
  }
}

// The x offset of a paragraph's lines and the width its block takes off them.
std::pair<float, float> system_indent(const block::Block* b, float size, float scale) {
  if (b == nullptr || b->kind == 0) return {0, 0};
  if (b->kind == 1 || b->kind == 2) {
    const float unit = std::max(system_round(size * 1.45f), 18.0f);
    const float x = system_round(scale * unit * static_cast<float>(std::min<int>(b->level, 3) + 1));
    return {x, x};
  }
  if (b->kind == 3) {
    const float x = system_round(scale * std::max(system_round(size * 1.1f), 14.0f));
    return {x, x};
  }
  const float inset = system_round(scale * std::max(system_round(size * 0.75f), 10.0f));
  return {inset, 2 * inset};
}

bool system_char_boundary(std::string_view text, std::size_t i) {
  return i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

std::vector<std::string> system_stack(const zevo_zovi::tok::Family& family, const Families& slots) {
  switch (family.tag()) {
    case 1:
    case 3: return {slots.second};
    case 2: return {std::string(std::get<zevo_zovi::tok::Family::Named>(family.v).name)};
    default: return {slots.first};
  }
}

}  // namespace

TextSystem TextSystem::empty() {
  TextSystem t;
  t.atlas = atlas::Atlas::empty();
  return t;
}

TextSystem TextSystem::new_local(std::span<const FaceData> faces, Families fams) {
  TextSystem t = empty();
  t.slots = fams;
  t.families = std::move(fams);
  t.fallbacks.faces.assign(faces.begin(), faces.end());
  t.atlas = atlas::Atlas::make();
  return t;
}

TextSystem TextSystem::for_window(std::span<const FaceData> faces, Families default_families) {
  // No family has been chosen on this thread yet: the defaults hold.
  return new_local(faces, std::move(default_families));
}

std::optional<std::pair<float, float>> TextSystem::primary_extents(const zevo_zovi::tok::Family&, bool, float) {
  return std::pair<float, float>{typeset::fixed::ASCENT, typeset::fixed::DESCENT};
}

std::optional<std::uint64_t> TextSystem::layout_id(const SharedLayout& layout) const {
  const auto it = layout_ids.ids.find(reinterpret_cast<std::uintptr_t>(layout.get()));
  if (it == layout_ids.ids.end()) return std::nullopt;
  return it->second;
}

SharedLayout TextSystem::stamp(SharedLayout layout) {
  layout_ids.stamp(reinterpret_cast<std::uintptr_t>(layout.get()));
  return layout;
}

void TextSystem::break_and_align(typeset::Layout& l, const layout::shape::Request& r, float y) const {
  bool blocks_present = false;
  for (const block::Block& b : r.blocks) blocks_present = blocks_present || b.kind != 0;
  const float base = r.wrap != 0 ? r.width : SYSTEM_MAX_WIDTH;
  if (blocks_present) {
    typeset::BreakLines br = l.break_lines(y);
    std::size_t paragraph = 0;
    for (;;) {
      const block::Block* b = paragraph < r.blocks.size() ? &r.blocks[paragraph] : nullptr;
      const auto [x, off] = system_indent(b, r.style.size, r.scale);
      const float w = r.wrap != 0 ? std::min(std::max(r.width - x - off, 1.0f), r.width) : SYSTEM_MAX_WIDTH;
      br.set_line_x(x);
      br.set_line_max_advance(w);
      br.set_max_advance(std::max(w, base));
      const std::optional<typeset::BreakReason> reason = br.break_next();
      if (!reason) break;
      if (*reason == typeset::BreakReason::Explicit) ++paragraph;
    }
    br.set_max_advance(base);
    br.finish();
  } else {
    l.break_all_lines(r.wrap != 0 ? std::optional<float>(r.width) : std::nullopt, y);
  }
  l.align(r.wrap != 0 ? std::optional<float>(r.width) : std::nullopt, system_alignment(r.align));
}

SharedLayout TextSystem::shape_fixed(const layout::shape::Request& r, std::uint8_t direction) {
  const LayoutStyle& style = r.style;
  typeset::RangedBuilder b = layout_cx.ranged_builder(r.text, r.scale);
  b.push_default(typeset::prop::FontStack{system_stack(style.family, slots)});
  if (language) b.push_default(typeset::prop::Locale{*language});
  b.push_default(typeset::prop::FontSize{style.size});
  b.push_default(typeset::prop::FontWeight{style.weight});
  b.push_default(typeset::prop::Italic{style.italic});
  if (!style.features.empty()) b.push_default(typeset::prop::FeaturesCss{std::string(style.features)});
  const float line_height = style.resolved_line_height();
  b.push_default(typeset::prop::LineHeightProp{typeset::LineHeight::absolute(line_height)});
  b.push_default(typeset::prop::OverflowWrapProp{typeset::OverflowWrap::BreakWord});
  if (r.no_wrap) b.push_default(typeset::prop::WrapModeProp{typeset::WrapMode::NoWrap});
  if (style.letter_spacing != 0) b.push_default(typeset::prop::LetterSpacing{style.letter_spacing});

  const auto len = static_cast<std::uint32_t>(r.text.size());
  std::uint32_t brush = 0;
  for (const Span& s : r.spans) {
    if (!s.layout_relevant()) continue;
    ++brush;
    const typeset::Range range{std::min(s.range.start, len), std::min(s.range.end, len)};
    b.push(typeset::prop::Brush{brush}, range);
    if (s.mono) b.push(typeset::prop::FontStack{{slots.second}}, range);
    if (s.weight) b.push(typeset::prop::FontWeight{*s.weight}, range);
    if (s.italic) b.push(typeset::prop::Italic{true}, range);
    if (s.size) {
      b.push(typeset::prop::FontSize{*s.size}, range);
      b.push(typeset::prop::LineHeightProp{typeset::LineHeight::relative(line_height / style.size)}, range);
    }
  }

  // Chips: a leading and a trailing box around each chip's text.
  const float s = style.size;
  const float m0 = std::max(0.12f * s, 1.5f), m1 = std::max(0.36f * s, 3.0f), m2 = system_round(0.95f * s),
              m3 = std::max(0.22f * s, 2.0f);
  for (std::size_t i = 0; i < r.pills.size(); ++i) {
    const layout::span::PillChip& p = r.pills[i];
    const std::uint32_t a = std::min(p.range.start, len), e = std::min(p.range.end, len);
    if (a >= e || !system_char_boundary(r.text, a) || !system_char_boundary(r.text, e)) continue;
    if (r.text.substr(a, e - a).find('\n') != std::string_view::npos) continue;
    float f = 0, c = 0;
    std::optional<std::pair<float, float>> pair;
    if (p.content && p.content->fixed_box) {
      const auto& box = *p.content->fixed_box;
      f = box[0];
      pair = std::pair<float, float>{system_round((box[1] + box[2]) * r.scale), system_round(box[1] * r.scale)};
    } else if (p.content) {
      f = p.content->width + p.content->gap;
    } else {
      c = m0 + m1;
      f = c + (p.lead != 0 ? m2 + m3 : 0);
    }
    const std::uint64_t id = layout::cursor::PILL_BOX | (static_cast<std::uint64_t>(i) << 1);
    b.push_inline_box({id, a, system_round(r.scale * f), pair ? pair->first : 0});
    b.push_inline_box({id | 1, e, system_round(r.scale * c), 0});
    if (pair) {
      b.push(typeset::prop::FontSize{0.001f / r.scale}, {a, e});
      b.push(typeset::prop::LetterSpacing{0}, {a, e});
      b.push(typeset::prop::WordSpacing{0}, {a, e});
    }
  }

  if (direction == 1) b.set_base_direction(typeset::Direction::LeftToRight);
  else if (direction == 2) b.set_base_direction(typeset::Direction::RightToLeft);
  auto l = std::make_shared<typeset::Layout>(b.build());
  break_and_align(*l, r);
  return stamp(std::move(l));
}

SharedLayout TextSystem::layout_keyed(const layout::shape::Request& r) {
  using namespace layout::hash;
  std::uint64_t shape = 0;
  if (r.shape_key) {
    shape = *r.shape_key;
  } else {
    shape = layout::hash::shape_key(r.text, r.spans, r.style, r.no_wrap, r.pills, r.scale);
    if (r.direction == 1) shape ^= LEFT_TO_RIGHT_TAG;
    else if (r.direction == 2) shape ^= RIGHT_TO_LEFT_TAG;
  }
  const std::uint8_t tag = r.style.family.tag();
  const bool balanced = r.pretty && r.wrap != 0 && tag != 1 && tag != 3;
  bool blocks_present = false;
  for (const block::Block& b : r.blocks) blocks_present = blocks_present || b.kind != 0;
  std::uint64_t brk = break_key(shape, r.wrap, r.align,
                                blocks_present ? std::optional<std::span<const block::Block>>(r.blocks) : std::nullopt,
                                r.width);
  if (balanced) brk ^= BALANCED_TAG;

  if (r.cache_mode == 0) {
    if (auto it = layouts.find(brk); it != layouts.end()) {
      it->second.commit = commit;
      shape_keys[shape] = brk;
      return it->second.value;
    }
    // The same glyphs under other breaking: break again instead of shaping.
    if (auto sk = shape_keys.find(shape); sk != shape_keys.end()) {
      if (auto it = layouts.find(sk->second); it != layouts.end()) {
        SharedLayout l;
        if (it->second.commit != commit && it->second.value.use_count() == 1) {
          l = std::move(it->second.value);
          layouts.erase(it);
          glyph_cache.forget(l);
        } else {
          l = std::make_shared<typeset::Layout>(*it->second.value);
        }
        break_and_align(*l, r);
        stamp(l);
        layouts[brk] = {l, shape, commit, layout::cache::layout_cost(r.text.size()), 0};
        shape_keys[shape] = brk;
        return l;
      }
    }
  }
  SharedLayout l = shape_fixed(r, r.direction);
  if (r.cache_mode == 0) {
    layouts[brk] = {l, shape, commit, layout::cache::layout_cost(r.text.size()), 0};
    shape_keys[shape] = brk;
  }
  return l;
}

std::shared_ptr<const layout::run::RunLayout> TextSystem::run_layout(const layout::run::Run& run,
                                                                     const LayoutStyle& style, float scale) {
  layout::hash::KeyHasher h;
  h.write(run.hash);
  h.write(layout::hash::text_hash({}, {}, style, 0, scale, 0));
  const std::uint64_t key = h.finish();
  if (auto it = runs.find(key); it != runs.end()) {
    it->second.commit = commit;
    return it->second.value;
  }
  const std::string_view text = run.text ? std::string_view(*run.text) : std::string_view();
  layout::shape::Request req;
  req.text = text;
  req.style = style;
  req.scale = scale;
  SharedLayout l = layout_keyed(req);
  auto out = std::make_shared<const layout::run::RunLayout>(layout::run::RunLayout::make(std::move(l), text));
  runs[key] = {out, 0, commit, layout::cache::layout_cost(text.size()), 0};
  return out;
}

}  // namespace rivi_rodu
