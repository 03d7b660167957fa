#include <rivi_rodu/fonts/fallback.hpp>
#include <rivi_rodu/fonts/language.hpp>
#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/inline_fit.hpp>
#include <rivi_rodu/layout/line_break.hpp>
#include <rivi_rodu/layout/pretty.hpp>
#include <rivi_rodu/profile.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu {

namespace {

using layout::span::LayoutStyle;
using layout::span::Span;
using zevo_zovi::tok::Family;

bool system_char_boundary(std::string_view text, std::size_t i) {
  return i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

bool system_blocks_present(std::span<const block::Block> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const block::Block& b) { return b.kind != 0; });
}

bool system_is_mono(const Family& f) { return f.tag() == 1 || f.tag() == 3; }

constexpr Family SYSTEM_MONO{Family::Mono{}};

// A text copy that is wiped before its memory goes back.
struct WipedCopy {
  std::string text;
  WipedCopy() = default;
  WipedCopy(const WipedCopy&) = delete;
  WipedCopy& operator=(const WipedCopy&) = delete;
  ~WipedCopy() {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  }
};

// Appends settings whose tags the list does not have yet.
void system_add_missing(std::vector<typeset::FontVariation>& list, const std::vector<typeset::FontVariation>& more) {
  for (const typeset::FontVariation& v : more) {
    const bool has = std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.tag == v.tag; });
    if (!has) list.push_back(v);
  }
}

}  // namespace

// What one shaping works out before it builds, and keeps for a rebuild.
struct TextSystem::Shaping {
  std::string_view text;  // tabs turned into spaces
  struct Chip {
    std::size_t index = 0;
    typeset::Range range;
    float lead = 0;
    float trail = 0;
    std::optional<std::pair<float, float>> pair;
  };
  std::vector<Chip> chips;
  struct Spacing {
    typeset::Range range;
    float value = 0;
  };
  std::vector<Spacing> tabs;   // word spacing
  std::vector<Spacing> exact;  // letter spacing found from the runs' own faces
  std::vector<Spacing> fits;   // absolute line heights
  std::vector<typeset::FontFeature> features;
  std::vector<typeset::FontFeature> mono_features;
  bool trak_removed = false;
  bool tracking = true;
  float base_spacing = 0;
  std::vector<std::optional<float>> span_spacing;  // per span
  Variations base_axes;
  std::vector<Variations> span_axes;  // per span
  std::vector<std::string> main_stack;
  std::vector<std::string> mono_stack;
  std::vector<std::pair<typeset::Range, std::vector<std::string>>> routed;
  std::optional<std::string> language;
};

std::optional<std::uint64_t> TextSystem::layout_id(const SharedLayout& layout) const {
  if (layout_ids.ids.empty()) return std::nullopt;
  const auto it = layout_ids.ids.find(reinterpret_cast<std::uintptr_t>(layout.get()));
  if (it == layout_ids.ids.end()) return std::nullopt;
  return it->second;
}

SharedLayout TextSystem::stamp(SharedLayout layout) {
  layout_ids.stamp(reinterpret_cast<std::uintptr_t>(layout.get()));
  return layout;
}

void TextSystem::break_and_align(typeset::Layout& l, const layout::shape::Request& r, float y) const {
  layout::line_break::rebreak_at_y(l, r.blocks, r.wrap != 0, r.align, r.style.size, r.scale, r.width, y);
}

typeset::Layout TextSystem::build_styled(const layout::shape::Request& r, const Shaping& s, bool balanced,
                                         bool use_blocks) {
  namespace prop = typeset::prop;
  const LayoutStyle& style = r.style;
  typeset::RangedBuilder b = layout_cx.ranged_builder(s.text, r.scale);
  b.push_default(prop::FontStack{s.main_stack});
  if (s.language) b.push_default(prop::Locale{*s.language});
  b.push_default(prop::FontSize{style.size});
  b.push_default(prop::FontWeight{style.weight});
  b.push_default(prop::Italic{style.italic});
  const bool own_spacing = std::any_of(s.span_spacing.begin(), s.span_spacing.end(),
                                       [](const std::optional<float>& v) { return v && *v != 0; }) ||
                           std::any_of(s.exact.begin(), s.exact.end(), [](const auto& e) { return e.value != 0; });
  if (system_is_mono(style.family)) {
    b.push_default(prop::Features{s.mono_features});
  } else if ((s.base_spacing != 0 || own_spacing) && style.letter_spacing == 0) {
    // Standard ligatures stay on under tracking.
    std::vector<typeset::FontFeature> f{{typeset::make_tag("liga"), 1}, {typeset::make_tag("clig"), 1}};
    f.insert(f.end(), s.features.begin(), s.features.end());
    b.push_default(prop::Features{std::move(f)});
  } else if (s.trak_removed) {
    b.push_default(prop::Features{s.features});
  } else if (!style.features.empty()) {
    b.push_default(prop::FeaturesCss{std::string(style.features)});
  }
  std::vector<typeset::FontVariation> vars = layout::shape::variations(style, style.size);
  if (s.base_axes) system_add_missing(vars, *s.base_axes);
  if (!vars.empty()) b.push_default(prop::Variations{vars});
  const float line_height = style.resolved_line_height();
  b.push_default(prop::LineHeightProp{typeset::LineHeight::absolute(line_height)});
  b.push_default(prop::OverflowWrapProp{typeset::OverflowWrap::BreakWord});
  if (r.no_wrap) b.push_default(prop::WrapModeProp{typeset::WrapMode::NoWrap});
  if (s.base_spacing != 0) b.push_default(prop::LetterSpacing{s.base_spacing});

  const auto len = static_cast<std::uint32_t>(s.text.size());
  std::uint32_t brush = 0;
  for (std::size_t i = 0; i < r.spans.size(); ++i) {
    const Span& sp = r.spans[i];
    if (!sp.layout_relevant()) continue;
    ++brush;
    const typeset::Range range{std::min(sp.range.start, len), std::min(sp.range.end, len)};
    b.push(prop::Brush{brush}, range);
    if (sp.mono) {
      b.push(prop::FontStack{s.mono_stack}, range);
      b.push(prop::Features{s.mono_features}, range);
    }
    if (sp.weight) b.push(prop::FontWeight{*sp.weight}, range);
    if (sp.italic) b.push(prop::Italic{true}, range);
    if (sp.size) {
      b.push(prop::FontSize{*sp.size}, range);
      b.push(prop::LineHeightProp{typeset::LineHeight::relative(line_height / style.size)}, range);
    }
    const Variations& axes = s.span_axes[i];
    const bool axes_differ = axes && s.base_axes && *axes != *s.base_axes;
    if ((sp.size && style.optical_size.kind == layout::span::OpticalSize::Kind::Auto) || axes_differ) {
      std::vector<typeset::FontVariation> v = layout::shape::variations(style, sp.size.value_or(style.size));
      if (axes) system_add_missing(v, *axes);
      b.push(prop::Variations{std::move(v)}, range);
    }
    if (s.span_spacing[i]) b.push(prop::LetterSpacing{*s.span_spacing[i]}, range);
  }
  for (const auto& [range, stack] : s.routed) b.push(prop::FontStack{stack}, range);
  for (const Shaping::Spacing& e : s.exact) b.push(prop::LetterSpacing{e.value}, e.range);
  for (const Shaping::Spacing& t : s.tabs) b.push(prop::WordSpacing{t.value}, t.range);
  for (const Shaping::Spacing& f : s.fits) b.push(prop::LineHeightProp{typeset::LineHeight::absolute(f.value)}, f.range);
  for (const Shaping::Chip& c : s.chips) {
    const std::uint64_t id = layout::cursor::PILL_BOX | (static_cast<std::uint64_t>(c.index) << 1);
    b.push_inline_box({id, c.range.start, c.lead, c.pair ? c.pair->first : 0},
                      c.pair ? std::optional<float>(c.pair->second) : std::nullopt);
    b.push_inline_box({id | 1, c.range.end, c.trail, 0});
    if (c.pair) {
      // The fixed box stands for the chip's text, which is hidden.
      b.push(prop::FontSize{0.001f / r.scale}, c.range);
      b.push(prop::LineHeightProp{typeset::LineHeight::absolute(0)}, c.range);
      b.push(prop::LetterSpacing{0}, c.range);
      b.push(prop::WordSpacing{0}, c.range);
    }
  }
  if (r.direction == 1) b.set_base_direction(typeset::Direction::LeftToRight);
  else if (r.direction == 2) b.set_base_direction(typeset::Direction::RightToLeft);
  typeset::Layout l = b.build();
  layout::line_break::break_new(l, s.text, r.blocks, use_blocks, r.wrap, balanced, style.size, r.scale, r.width);
  return l;
}

SharedLayout TextSystem::shape(const layout::shape::Request& r, std::uint64_t shape, std::uint64_t brk, bool balanced,
                               bool use_blocks) {
  const LayoutStyle& style = r.style;
  Shaping s;
  s.text = r.text;

  // Chip boxes: a leading and a trailing box around each chip's text, whole pixels.
  const float z = style.size;
  const float m0 = std::max(0.12f * z, 1.5f), m1 = std::max(0.36f * z, 3.0f), m2 = std::round(0.95f * z),
              m3 = std::max(0.22f * z, 2.0f);
  const auto len = static_cast<std::uint32_t>(r.text.size());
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
      pair = std::pair<float, float>{std::round((box[1] + box[2]) * r.scale), std::round(box[1] * r.scale)};
    } else if (p.content) {
      f = p.content->width + p.content->gap;
    } else {
      c = m0 + m1;
      f = c + (p.lead != 0 ? m2 + m3 : 0);
    }
    s.chips.push_back({i, {a, e}, std::round(r.scale * f), std::round(r.scale * c), pair});
  }

  // Tabs: widened to their stops by advances of a monospace space.
  WipedCopy tab_free;
  if (r.text.find('\t') != std::string_view::npos) {
    std::optional<std::tuple<float, float, bool>> measured;
    float advance = 0;
    for (const layout::pretty::TabStop& stop : layout::pretty::mono_tab_stops(r.text, r.spans, style.family.tag() & 1)) {
      if (stop.columns < 2) continue;
      LayoutStyle at = style;
      bool italic = style.italic;
      for (const Span& sp : r.spans) {
        if (sp.range.start > stop.position || stop.position >= sp.range.end) continue;
        if (sp.size) at.size = *sp.size;
        if (sp.weight) at.weight = *sp.weight;
        italic = italic || sp.italic;
      }
      at.italic = italic;
      if (!system_is_mono(at.family)) at.family = SYSTEM_MONO;
      const std::tuple<float, float, bool> look{at.size, at.weight, at.italic};
      if (!measured || *measured != look) {
        measured = look;
        layout::shape::Request space;
        space.text = " ";
        space.style = at;
        space.scale = r.scale;
        const SharedLayout l = layout_keyed(space);
        advance = l->clusters().empty() ? 0 : l->clusters()[0].effective_advance() / r.scale;
      }
      if (advance <= 0) continue;
      const float extra = advance * static_cast<float>(stop.columns - 1);
      if (!s.tabs.empty() && s.tabs.back().range.end == stop.position &&
          std::fabs(s.tabs.back().value - extra) <= 1e-4f) {
        s.tabs.back().range.end = stop.position + 1;
      } else {
        s.tabs.push_back({{stop.position, stop.position + 1}, extra});
      }
    }
    tab_free.text.assign(r.text);
    std::replace(tab_free.text.begin(), tab_free.text.end(), '\t', ' ');
    s.text = tab_free.text;
  }

  const std::vector<fonts::fallback::Route> routes = fonts::fallback::routes(s.text);
  s.language = fonts::language::of_text(s.text, language);
  fonts::fallback::load_missing(*this, s.text, s.language);

  // Features: a 'trak' setting switches tracking and never reaches the shaper.
  for (const typeset::FontFeature& f : layout::shape::parse_features(style.features)) {
    if (f.tag == typeset::make_tag("trak")) {
      s.trak_removed = true;
      s.tracking = f.value != 0;
    } else {
      s.features.push_back(f);
    }
  }
  s.mono_features = s.features;
  for (const std::uint32_t tag : {typeset::make_tag("liga"), typeset::make_tag("clig"), typeset::make_tag("calt"),
                                   typeset::make_tag("dlig")}) {
    s.mono_features.push_back({tag, 0});
  }

  const auto optical = [&](float z) {
    const layout::span::OpticalSize& o = style.optical_size;
    if (o.kind == layout::span::OpticalSize::Kind::Fixed && o.value > 0 && std::isfinite(o.value) && style.size > 0) {
      return std::fabs(z - style.size) <= style.size * 1e-6f ? o.value : z * o.value / style.size;
    }
    return z;
  };
  const auto tracked = [&](const std::shared_ptr<const fonts::trak::Trak>& t, float z) {
    return t ? t->spacing(s.tracking, z * r.scale, optical(z)) / r.scale : 0.0f;
  };
  s.base_spacing = tracked(primary_trak(style.family, style.italic, style.weight), style.size) + style.letter_spacing;
  s.base_axes = primary_axes(style.family, style.italic, style.weight);
  s.span_spacing.resize(r.spans.size());
  s.span_axes.resize(r.spans.size());
  bool any_mono = false;
  for (std::size_t i = 0; i < r.spans.size(); ++i) {
    const Span& sp = r.spans[i];
    any_mono = any_mono || sp.mono;
    const Family& fam = sp.mono ? SYSTEM_MONO : style.family;
    const float w = sp.weight.value_or(style.weight);
    const bool it = sp.italic || style.italic;
    if (sp.mono || sp.italic || sp.weight || sp.size) {
      const float v = style.letter_spacing + tracked(primary_trak(fam, it, w), sp.size.value_or(style.size));
      if (v != s.base_spacing) s.span_spacing[i] = v;
    }
    s.span_axes[i] = primary_axes(fam, it, w);
  }
  std::optional<std::pair<float, float>> mono_extents;
  if (any_mono && !system_is_mono(style.family)) {
    mono_extents = primary_extents(style.family, style.italic, style.weight);
  }
  s.main_stack = family_stack(style.family);
  s.mono_stack = family_stack(SYSTEM_MONO);
  // Routed runs take their families ahead of the main or the monospace stack; slot 1 adds
  // monospace, slot 2 emoji.
  std::optional<std::vector<std::string>> slot_stacks[4];
  for (const fonts::fallback::Route& route : routes) {
    std::vector<std::string> list;
    if (route.kind == 0 && math_families) list.assign(math_families->begin(), math_families->end());
    if (route.kind == 1 && emoji_family) list.emplace_back(*emoji_family);
    if (list.empty()) continue;
    bool mono = false;
    for (const Span& sp : r.spans) mono = mono || (sp.mono && sp.range.start < route.range.end && route.range.start < sp.range.end);
    const std::size_t slot = (mono ? 1 : 0) + (route.kind == 1 ? 2 : 0);
    if (!slot_stacks[slot]) {
      const std::vector<std::string>& rest = mono ? s.mono_stack : s.main_stack;
      list.insert(list.end(), rest.begin(), rest.end());
      slot_stacks[slot] = std::move(list);
    }
    s.routed.push_back({{route.range.start, route.range.end}, *slot_stacks[slot]});
  }

  typeset::Layout built = build_styled(r, s, balanced, use_blocks);
  if (mono_extents) {
    for (const auto& f : layout::inline_fit::mono_fits(built, s.text, r.spans, style, r.scale, *mono_extents)) {
      s.fits.push_back({{f.range.start, f.range.end}, f.height});
    }
    if (!s.fits.empty()) built = build_styled(r, s, balanced, use_blocks);
  }

  // Tracking of the faces the runs really got, when they differ from the primary ones.
  if (layout_cx.collection() != nullptr) {
    bool differs = false;
    std::vector<Shaping::Spacing> exact;
    for (const typeset::Line& line : built.lines()) {
      for (const typeset::GlyphRun& run : line.runs) {
        const typeset::Face* face = layout_cx.collection()->face(run.font);
        const float z = run.font_size / r.scale;
        const auto table = face != nullptr ? fonts::trak::font_trak(face_traks, *face) : nullptr;
        const float expected = tracked(table, z) + style.letter_spacing;
        float applied = s.base_spacing;
        for (std::size_t i = 0; i < r.spans.size(); ++i) {
          const Span& sp = r.spans[i];
          if (s.span_spacing[i] && sp.range.start <= run.text.start && run.text.start < sp.range.end) {
            applied = *s.span_spacing[i];
          }
        }
        differs = differs || std::fabs(expected - applied) > 1e-4f;
        if (!exact.empty() && exact.back().range.end == run.text.start && exact.back().value == expected) {
          exact.back().range.end = run.text.end;
        } else {
          exact.push_back({run.text, expected});
        }
      }
    }
    if (differs) {
      s.exact = std::move(exact);
      built = build_styled(r, s, balanced, use_blocks);
    }
  }

  built.align(r.wrap != 0 ? std::optional<float>(r.width) : std::nullopt, layout::line_break::alignment(r.align));
  SharedLayout l = stamp(std::make_shared<typeset::Layout>(std::move(built)));
  if (r.cache_mode == 0)
    map_shape(shape, brk, put_layout(brk, {l, shape, commit, layout::cache::layout_cost(r.text.size()), 0}));
  return l;
}

void TextSystem::follow_language() {
  const std::uint64_t epoch = fonts::language::epoch().load(std::memory_order_acquire);
  if (epoch != language_epoch_seen) {
    language_epoch_seen = epoch;
    std::optional<std::string> chosen = fonts::language::chosen();
    if (chosen != language) {
      language = std::move(chosen);
      drop_shaped();
    }
  }
}

bool TextSystem::reuse_layout(std::uint64_t key, const SharedLayout& layout) {
  follow_language();
  const std::size_t count = layouts.size();
  // The next position in the trail, or the one after when a text between them changed.
  std::size_t at = count;
  const std::size_t ahead = reuse_at_ < reuse_trail_.size() ? reuse_trail_.size() - reuse_at_ : 0;
  const std::uint32_t* next = reuse_trail_.data() + reuse_at_;
  const auto holds = [&](std::uint32_t p) { return p < count && layouts.begin()[p].first == key; };
  if (ahead > 0 && holds(next[0])) {
    at = next[0];
    reuse_at_ += 1;
  } else if (ahead > 1 && holds(next[1])) {
    at = next[1];
    reuse_at_ += 2;
  } else if (const auto it = layouts.find(key); it != layouts.end()) {
    at = static_cast<std::size_t>(it - layouts.begin());
  }
  if (at == count) return false;
  auto& entry = layouts.begin()[at].second;
  if (entry.value != layout) return false;
  reuse_next_.push_back(static_cast<std::uint32_t>(at));
  touch_layout(entry);
  // The entry's owner id is the shaping key it was made under; a marked entry is the one it names.
  if (!entry.mapped) map_shape(entry.id, key, entry);
  last_layout_key = key;
  return true;
}

SharedLayout TextSystem::layout_keyed(const layout::shape::Request& r) {
  using namespace layout::hash;
  follow_language();
  // A fresh layout context for this call only, put back on every path.
  struct Swap {
    typeset::LayoutContext& own;
    std::optional<typeset::LayoutContext> saved;
    ~Swap() {
      if (saved) own = *saved;
    }
  } swap{layout_cx, std::nullopt};
  if (r.cache_mode == 2) {
    swap.saved = layout_cx;
    layout_cx = typeset::LayoutContext(layout_cx.collection());
  }

  std::uint64_t shape_k = 0;
  if (r.shape_key) {
    shape_k = *r.shape_key;
  } else {
    shape_k = shape_key(r.text, r.spans, r.style, r.no_wrap, r.pills, r.scale);
    if (r.direction == 1) shape_k ^= LEFT_TO_RIGHT_TAG;
    else if (r.direction == 2) shape_k ^= RIGHT_TO_LEFT_TAG;
  }
  const bool balanced = r.pretty && r.wrap != 0 && !system_is_mono(r.style.family);
  const bool blocks_present = system_blocks_present(r.blocks);
  std::uint64_t brk = break_key(shape_k, r.wrap, r.align,
                                blocks_present ? std::optional<std::span<const block::Block>>(r.blocks) : std::nullopt,
                                r.width);
  if (balanced) brk ^= BALANCED_TAG;
  // Every cached path below leaves its layout under `brk`.
  last_layout_key = r.cache_mode == 0 ? brk : 0;

  if (r.cache_mode == 0) {
    if (auto it = layouts.find(brk); it != layouts.end()) {
      touch_layout(it->second);
      map_shape(shape_k, brk, it->second);
      return it->second.value;
    }
  }

  ++layouts_made;
  large_made_ = large_made_ || r.text.size() >= (std::size_t{1} << 20);
  bool use_blocks = blocks_present;
  if (!use_blocks) {
    const auto len = static_cast<std::uint32_t>(r.text.size());
    for (const layout::span::PillChip& p : r.pills) {
      const std::uint32_t a = std::min(p.range.start, len), e = std::min(p.range.end, len);
      if (a < e && system_char_boundary(r.text, a) && system_char_boundary(r.text, e) &&
          r.text.substr(a, e - a).find('\n') == std::string_view::npos) {
        use_blocks = true;
        break;
      }
    }
  }

  if (r.cache_mode == 0) {
    if (auto sk = shape_keys.find(shape_k); sk != shape_keys.end()) {
      if (auto it = layouts.find(sk->second); it != layouts.end()) {
        const std::uint64_t token = profile::begin_text_phase();
        SharedLayout l;
        if (it->second.commit != commit && it->second.value.use_count() == 1) {
          l = std::move(it->second.value);
          erase_layout(it);
          shape_keys_stale = true;
          glyph_cache.forget(l);
        } else {
          l = std::make_shared<typeset::Layout>(*it->second.value);
          it->second.mapped = false;  // the shaping key moves on to the new entry below
        }
        layout::line_break::break_new(*l, r.text, r.blocks, use_blocks, r.wrap, balanced, r.style.size, r.scale,
                                      r.width);
        l->align(r.wrap != 0 ? std::optional<float>(r.width) : std::nullopt, layout::line_break::alignment(r.align));
        stamp(l);
        auto& entry = put_layout(brk, {l, shape_k, commit, layout::cache::layout_cost(r.text.size()), 0});
        sk->second = brk;
        entry.mapped = true;
        profile::end_text_phase(token);
        return l;
      }
    }
  }

  zevo_zovi::marks::add("text.shaped", 1);
  const zevo_zovi::marks::Timed timer = zevo_zovi::marks::Timed::start("text.shape_ns", true);
  const std::uint64_t token = profile::begin_text_phase();
  SharedLayout l = shape(r, shape_k, brk, balanced, use_blocks);
  profile::end_text_phase(token);
  last_layout_key = r.cache_mode == 0 ? brk : 0;  // shaping may have laid out other text meanwhile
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
