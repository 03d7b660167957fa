#include <veda/el/text_spec.hpp>

#include <base/secret.hpp>

#include <new>
#include <vector>

namespace veda::el::text_spec {
namespace {

// The whole buffer, the inline one of a short string included.
void wipe_string(std::string& s) { base::wipe(s.data(), s.capacity()); }

}  // namespace

TextCold::TextCold() = default;
TextCold::TextCold(const TextCold&) = default;
TextCold& TextCold::operator=(const TextCold&) = default;
TextCold::~TextCold() = default;

TextSpec::TextSpec() = default;
TextSpec::TextSpec(const TextSpec&) = default;
TextSpec& TextSpec::operator=(const TextSpec&) = default;

void TextSpec::replace_content(std::string next) {
  wipe_string(text);
  text = std::move(next);
  shape_key.reset();
}

TextSpec::~TextSpec() {
  if (!secure) return;
  wipe_string(text);
  if (source_map) wipe_string(source_map->source);
}

namespace {

// Enough for the texts of a 20,000-node window, which a rebuild otherwise pays for in
// allocations of every record past the bound; beyond it records are released as before.
constexpr std::size_t RECYCLED_MAX = 32768;

std::vector<zevo_zovi::Rc<TextSpec>>& recycled_pool() {
  thread_local std::vector<zevo_zovi::Rc<TextSpec>> pool;
  return pool;
}

// Nothing to free or wipe: its destructor would do nothing a new value written over it needs.
bool owns_nothing(const TextSpec& t) {
  return !t.secure && !t.source_map && !t.cold.present() && t.spans.capacity() == 0 &&
         t.text.capacity() <= std::string().capacity();
}

// The rare paths apart, so that keeping a plain record saves no registers.
[[gnu::noinline]] void keep_growing(std::vector<zevo_zovi::Rc<TextSpec>>& pool, zevo_zovi::Rc<TextSpec>& spec) {
  pool.push_back(std::move(spec));
}

[[gnu::noinline]] void release_owned(TextSpec& t) { t.~TextSpec(); }

[[gnu::noinline]] zevo_zovi::Rc<TextSpec> make_fresh(TextSpec*& value) {
  auto spec = zevo_zovi::Rc<TextSpec>::make();
  value = &spec.make_mut();
  return spec;
}

}  // namespace

// Kept records are made default at once, so the pool holds no text or list of the old one and
// a take is a pop. The pool held the only reference (recycle kept no other), so a record is
// writable as it is.
void recycle(zevo_zovi::Rc<TextSpec>&& spec) {
  auto& pool = recycled_pool();
  if (!spec || spec.strong_count() != 1 || spec.weak_count() != 0 || spec->secure || pool.size() >= RECYCLED_MAX) {
    spec = {};
    return;
  }
  // A default-made record in the same storage: nothing of the old text can stay behind.
  // Default construction allocates nothing, so it cannot leave the storage empty.
  TextSpec& t = const_cast<TextSpec&>(*spec);
  if (!owns_nothing(t)) release_owned(t);
  ::new (static_cast<void*>(&t)) TextSpec();
  if (pool.size() == pool.capacity()) [[unlikely]] {
    keep_growing(pool, spec);
    return;
  }
  pool.push_back(std::move(spec));
}

namespace {

// A default-made record, recycled when one is kept; `value` is its writable value.
zevo_zovi::Rc<TextSpec> take_fresh(TextSpec*& value) {
  auto& pool = recycled_pool();
  if (pool.empty()) return make_fresh(value);
  zevo_zovi::Rc<TextSpec> spec = std::move(pool.back());
  pool.pop_back();
  value = const_cast<TextSpec*>(spec.get());
  return spec;
}

}  // namespace

zevo_zovi::Rc<TextSpec> fresh() {
  TextSpec* value = nullptr;
  return take_fresh(value);
}

zevo_zovi::Rc<TextSpec> fresh(std::string&& text) {
  TextSpec* value = nullptr;
  auto spec = take_fresh(value);
  value->text = std::move(text);
  return spec;
}

std::size_t recycled_count() { return recycled_pool().size(); }

}  // namespace veda::el::text_spec

#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>

#include <base/utf8.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/layout/case.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <dudo_veru/display.hpp>

#include <algorithm>
#include <cmath>

namespace veda::el {
namespace {

bool is_text_input(const El& el) { return el.cold.present() && el.cold->input; }

// Lets elided and faded text become narrower than its content.
void shrinkable(El& el) {
  el.style.set_flex_shrink(1.0f);
  el.style.set_min_width(flexgrid::Dim::length(0));
}

// One bullet per character: how a single-line secret is shown.
std::string bullets_for(std::string_view secret) {
  std::string out;
  for (std::size_t i = 0; i < secret.size();) {
    char32_t cp = 0;
    const std::size_t n = base::utf8::decode(secret, i, cp);
    i += n == 0 ? 1 : n;
    out += "\xe2\x80\xa2";
  }
  return out;
}

}  // namespace

El&& El::font(const zevo_zovi::tok::TextStyle& s) && {
  if (text) text.make_mut().style = s;
  if (is_text_input(*this)) sync_input_rich();
  return std::move(*this);
}

El&& El::wrap() && {
  if (text) text.make_mut().wrap = true;
  return std::move(*this);
}

El&& El::reveal(float seconds) && {
  if (text) text.make_mut().reveal = std::isfinite(seconds) && seconds >= 0 ? seconds : -1.0f;
  return std::move(*this);
}

El&& El::justify() && {
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = true;
    spec.justify = true;
  }
  return std::move(*this);
}

El&& El::align(TextAlign a) && {
  if (text) text.make_mut().align = static_cast<std::uint8_t>(a);
  return std::move(*this);
}

El& El::set_elide(Elide mode) & {
  if (is_text_input(*this)) return *this;
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    spec.max_lines.reset();
    spec.elide = true;
    spec.fade_truncate = false;
    spec.elide_mode = static_cast<std::uint8_t>(mode);
  }
  shrinkable(*this);
  return *this;
}

El&& El::truncate_fade_width(float width) && {
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    spec.max_lines.reset();
    spec.elide = false;
    spec.fade_truncate = true;
    spec.fade_width = std::isnan(width) ? 0.0f : std::max(width, 0.0f);
  }
  shrinkable(*this);
  return std::move(*this);
}

El&& El::truncate_fade() && { return std::move(*this).truncate_fade_width(1.5f); }

El&& El::single_line() && {
  if (!cold.present()) return std::move(*this);
  auto& rare = cold.deref_mut();
  if (!rare.input) return std::move(*this);
  auto& input = *rare.input;
  input.single_line = true;
  if (input.edit) input.edit->line_mode = dudo_veru::LineMode::Single;
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    if (input.edit && input.edit->secure && !input.edit->revealed) {
      spec.replace_content(bullets_for(input.edit->text.view()));
    }
  }
  return std::move(*this);
}

El&& El::rich_style(const dudo_veru::model::RichStyle& s) && {
  if (is_text_input(*this)) {
    cold.deref_mut().input->rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(s);
    sync_input_rich();
  } else if (text) {
    text.make_mut().cold.deref_mut().rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(s);
  }
  return std::move(*this);
}

El&& El::advance_in(const std::shared_ptr<const rivi_rodu::layout::run::Run>& run, std::uint64_t start) && {
  if (text) text.make_mut().cold.deref_mut().advance_in = text_spec::AdvanceIn{run, start};
  return std::move(*this);
}

El&& El::selectable() && {
  cold.deref_mut().selection |= 1;
  return std::move(*this);
}

El&& El::unselectable() && {
  cold.deref_mut().selection |= 2;
  return std::move(*this);
}

El&& El::selection_group() && {
  cold.deref_mut().selection |= 4;
  return std::move(*this);
}

El&& El::selection_colors(SelectionSet active, SelectionSet inactive) && {
  if (cold.present() && cold->input) cold.deref_mut().input->selection_sets = SelectionSets{active, inactive};
  else if (text) text.make_mut().cold.deref_mut().selection_sets = SelectionSets{active, inactive};
  return std::move(*this);
}

El&& El::copy_prefix(std::string prefix) && {
  if (text) text.make_mut().cold.deref_mut().copy_prefix = std::move(prefix);
  return std::move(*this);
}

El&& El::copy_breaks(std::uint8_t before, std::uint8_t after) && {
  if (text) {
    auto& c = text.make_mut().cold.deref_mut();
    c.breaks_before = before;
    c.breaks_after = after;
  }
  return std::move(*this);
}

namespace {

bool has_editor(const El& el) { return el.text && el.cold.present() && el.cold->input && el.cold->input->edit; }

}  // namespace

// The editor's pills become chips over their display ranges, each with the look its key asks.
void El::sync_input_pills() {
  if (!has_editor(*this)) return;
  const input::InputSpec& in = *cold->input;
  const dudo_veru::TextEdit& edit = *in.edit;
  auto& tc = text.make_mut().cold.deref_mut();
  tc.pills.clear();
  if (edit.is_plain()) return;
  for (const auto& p : edit.display_pills()) {
    rivi_rodu::layout::span::PillChip chip;
    chip.range = {p.start, p.end};
    if (in.pill_look)
      if (const auto look = (*in.pill_look)(p.label)) {
        chip.fill = look->fill;
        chip.lead = look->lead;
      }
    tc.pills.push_back(std::move(chip));
  }
}

// The editor's marks, blocks and links become the shown runs, strikes, blocks and links; the
// input's extra runs are laid over them in display positions.
void El::sync_input_rich() {
  if (!has_editor(*this)) return;
  const input::InputSpec& in = *cold->input;
  const dudo_veru::TextEdit& edit = *in.edit;
  text_spec::TextSpec& spec = text.make_mut();
  auto& tc = spec.cold.deref_mut();
  static const dudo_veru::model::RichStyle plain_style;
  const dudo_veru::model::RichStyle& rich = in.rich_style ? *in.rich_style : plain_style;
  tc.rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(rich);
  tc.input_synced = true;
  if (edit.is_plain() && in.extra_spans.empty()) {
    spec.spans.clear();
    tc.strikes.clear();
    tc.blocks.clear();
    tc.edit_values.clear();
    tc.pills.clear();
    return;
  }
  auto display = edit.rich_display_specs(spec.style.weight, rich);
  std::vector<rivi_rodu::layout::span::Span> runs = std::move(display.spans);
  for (const auto& extra : in.extra_spans)
    for (const auto& [a, b] : edit.map_range_to_display(extra.range.start, extra.range.end)) {
      auto run = extra;
      run.range = {a, b};
      runs.push_back(run);
    }
  if (tc.pill_color)
    for (const auto& chip : tc.pills) {
      rivi_rodu::layout::span::Span run;
      run.range = chip.range;
      run.color = rivi_rodu::layout::span::Rgba{tc.pill_color->r, tc.pill_color->g, tc.pill_color->b, tc.pill_color->a};
      runs.push_back(run);
    }
  auto flat = rivi_rodu::layout::span::flatten_spans(runs);
  // A decoration marked set but left transparent takes the run's text colour.
  const rivi_rodu::layout::span::Rgba own{spec.color.r, spec.color.g, spec.color.b, spec.color.a};
  for (auto& run : flat)
    if (run.decoration && *run.decoration == rivi_rodu::layout::span::Rgba{}) run.decoration = run.color.value_or(own);
  spec.spans = std::move(flat);
  tc.strikes.clear();
  for (const auto& s : display.strikes) tc.strikes.emplace_back(s.start, s.end);
  tc.blocks = std::move(display.blocks);
  tc.edit_values = edit.soft_breaks;
  tc.links = std::move(display.links);
}

}  // namespace veda::el

#include <veda/el/direction.hpp>

#include <base/panic.hpp>
#include <zevo_zovi/live.hpp>

#include <bit>
#include <cstring>

namespace veda::el::text_spec {
namespace {

using rivi_rodu::TextRange;
using Offsets = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The shown offset of a source offset: the last entry at or before it (start mode), or the
// first at or after it (end mode, the last entry when none is).
std::uint32_t to_shown(const Offsets& map, std::uint32_t at, bool end_mode) {
  if (map.empty()) return 0;
  if (!end_mode) {
    std::uint32_t shown = map.front().second;
    for (const auto& [src, dst] : map) {
      if (src > at) break;
      shown = dst;
    }
    return shown;
  }
  for (const auto& [src, dst] : map)
    if (src >= at) return dst;
  return map.back().second;
}

// The mirror image on the shown offsets; the source length when no entry qualifies.
std::uint32_t to_source(const Offsets& map, std::uint32_t at, bool end_mode, std::uint32_t source_len) {
  if (!end_mode) {
    std::optional<std::uint32_t> src;
    for (const auto& [s, d] : map) {
      if (d > at) break;
      src = s;
    }
    return src.value_or(source_len);
  }
  for (const auto& [s, d] : map)
    if (d >= at) return s;
  return source_len;
}

template <class F>
void each_range(TextSpec& spec, bool with_pills, F&& f) {
  for (auto& s : spec.spans) f(s.range.start, s.range.end);
  if (!spec.cold.present()) return;
  auto& c = spec.cold.deref_mut();
  for (auto& l : c.links) f(l.range.start, l.range.end);
  for (auto& r : c.copy_skip) f(r.first, r.second);
  for (auto& r : c.rings) f(r.start, r.end);
  for (auto& r : c.strikes) f(r.first, r.second);
  for (auto& h : c.highlights) f(h.range.start, h.range.end);
  if (with_pills)
    for (auto& p : c.pills) f(p.range.start, p.range.end);
}

// Runs cut wherever a ring starts or ends strictly inside them.
void split_spans_at_rings(TextSpec& spec) {
  const auto& rings = spec.cold->rings;
  std::vector<rivi_rodu::layout::span::Span> out;
  out.reserve(spec.spans.size());
  for (const auto& span : spec.spans) {
    std::vector<std::uint32_t> cuts{span.range.start, span.range.end};
    for (const auto& [rs, re, rc, rw] : rings) {
      if (rs > span.range.start && rs < span.range.end) cuts.push_back(rs);
      if (re > span.range.start && re < span.range.end) cuts.push_back(re);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (cuts.size() < 2) {
      out.push_back(span);
      continue;
    }
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      auto piece = span;
      piece.range = TextRange{cuts[i], cuts[i + 1]};
      out.push_back(std::move(piece));
    }
  }
  spec.spans = std::move(out);
}

bool on_boundary(std::string_view text, std::uint32_t at) {
  if (at > text.size()) return false;
  if (at == text.size()) return true;
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

constexpr std::string_view ISOLATE_OPEN[3] = {"\xe2\x81\xa6", "\xe2\x81\xa7", "\xe2\x81\xa8"};
constexpr std::string_view ISOLATE_CLOSE = "\xe2\x81\xa9";

bool already_isolated(std::string_view text, const TextRange& r) {
  if (r.start < 3 || r.end + 3 > text.size()) return false;
  const std::string_view before = text.substr(r.start - 3, 3);
  return (before == ISOLATE_OPEN[0] || before == ISOLATE_OPEN[1] || before == ISOLATE_OPEN[2]) &&
         text.substr(r.end, 3) == ISOLATE_CLOSE;
}

bool chip_has_image(const rivi_rodu::layout::span::PillChip& chip) { return chip.content && chip.content->fixed_box; }

// The style as the text system keys and lays it out.
rivi_rodu::layout::span::LayoutStyle layout_style_of(const zevo_zovi::tok::TextStyle& style) {
  return {.family = style.family,
          .optical_size = {},
          .variations = style.variations,
          .features = style.features,
          .size = style.size,
          .weight = style.weight,
          .line_height = style.line_height,
          .letter_spacing = style.letter_spacing,
          .italic = style.font_style.tag() != 0};
}

void wipe_text(std::string& s) { base::wipe(s.data(), s.capacity()); }

}  // namespace

void TextSpec::apply_case() {
  shape_key.reset();
  if (secure) {
    text_case = 2;
    return;
  }
  if (cold.present() && !cold->rings.empty()) split_spans_at_rings(*this);
  if (text_case != 0 && text_case != 1) return;
  const auto cased = rivi_rodu::layout::case_::Source::make(text_case == 1, text);
  each_range(*this, false, [&](std::uint32_t& start, std::uint32_t& end) {
    start = to_shown(cased.map(), start, false);
    end = to_shown(cased.map(), end, true);
  });
  std::string source = std::exchange(text, cased.shown());
  source_map = zevo_zovi::Boxed<SourceMap>::make(SourceMap{std::move(source), cased.map()});
}

void TextSpec::apply_isolates() {
  if (secure) return;
  const bool has_chip = cold.present() && std::any_of(cold->pills.begin(), cold->pills.end(),
                                                      [](const auto& p) { return !chip_has_image(p); });
  if ((cold.present() && cold->advance_in) || (!has_chip && (!cold.present() || cold->isolate_marks.empty()))) return;
  auto& c = cold.deref_mut();
  std::vector<isolates::IsolateMark> marks = std::move(c.isolate_marks);
  c.isolate_marks.clear();
  for (const auto& chip : c.pills) {
    const TextRange r = chip.range;
    if (chip_has_image(chip) || already_isolated(text, r)) continue;
    // Chip ranges come from the editor and may not fit this text: such a chip gets no mark.
    if (r.start > r.end || !on_boundary(text, r.start) || !on_boundary(text, r.end)) continue;
    const bool overlaps = std::any_of(marks.begin(), marks.end(), [&](const auto& m) {
      return (r.start < m.end && m.start < r.end) || r.start == m.start;
    });
    if (overlaps) continue;
    const auto at = std::upper_bound(marks.begin(), marks.end(), r.start,
                                     [](std::uint32_t s, const auto& m) { return s < m.start; });
    marks.insert(at, isolates::IsolateMark{r.start, r.end, 2});
  }
  if (marks.empty()) return;

  std::string next;
  next.reserve(text.size() + 6 * marks.size());
  std::uint32_t at = 0;
  for (const auto& m : marks) {
    if (m.start < at || m.end < m.start || !on_boundary(text, m.start) || !on_boundary(text, m.end))
      base::panic("isolate marks must be sorted, disjoint and on character boundaries of the text");
    next.append(text, at, m.start - at);
    next.append(ISOLATE_OPEN[std::min<std::uint8_t>(m.kind, 2)]);
    next.append(text, m.start, m.end - m.start);
    next.append(ISOLATE_CLOSE);
    at = m.end;
  }
  next.append(text, at, std::string::npos);

  const isolates::Marks view{marks};
  each_range(*this, true, [&](std::uint32_t& start, std::uint32_t& end) {
    std::tie(start, end) = view.range(start, end);
  });
  auto& skips = c.copy_skip;
  for (std::uint32_t k = 0; k < marks.size(); ++k) {
    const Range opener{marks[k].start + 6 * k, marks[k].start + 6 * k + 3};
    const Range closer{marks[k].end + 6 * k + 3, marks[k].end + 6 * k + 6};
    for (const Range& r : {opener, closer}) {
      const auto pos = std::upper_bound(skips.begin(), skips.end(), r.first,
                                        [](std::uint32_t s, const Range& x) { return s < x.first; });
      skips.insert(pos, r);
    }
  }
  text = std::move(next);
  shape_key.reset();
}

void TextSpec::conceal() {
  if (!secure) return;
  shape_key.reset();
  replace_content(text.empty() ? std::string() : std::string(12 * 3, '\0'));
  if (!text.empty())
    for (std::size_t i = 0; i < 12; ++i) std::memcpy(text.data() + 3 * i, "\xe2\x80\xa2", 3);
  if (source_map) {
    wipe_text(source_map->source);
    source_map.reset();
  }
  text_case = 2;
  spans.clear();
  if (cold.present()) {
    auto& c = cold.deref_mut();
    c.input_synced = false;
    c.links.clear();
    c.copy_skip.clear();
    c.rings.clear();
    c.strikes.clear();
    c.blocks.clear();
    c.edit_values.clear();
    c.pills.clear();
  }
  wrap = false;
  secure_shaping = false;
  max_lines.reset();
}

void TextSpec::key_shape(float scale) {
  if (secure) {
    shape_key.reset();
    return;
  }
  static const std::vector<rivi_rodu::layout::span::PillChip> no_chips;
  const auto& chips = cold.present() ? cold->pills : no_chips;
  std::uint64_t hash =
      rivi_rodu::layout::hash::shape_key(text, spans, layout_style_of(style), secure_shaping, chips, scale);
  if (direction != 0) {
    bool right_to_left = rtl;
    if (direction == 2) {
      if (auto d = direction::first_strong_char(text, false))
        right_to_left = *d == rivi_rodu::direction::Direction::RightToLeft;
    }
    hash ^= right_to_left ? 0x6a09e667f3bcc909ull : 0xbb67ae8584caa73bull;
  }
  shape_key = std::pair{scale, hash};
}

std::optional<std::string_view> TextSpec::source_slice(std::uint32_t start, std::uint32_t end) const {
  std::string_view src = text;
  if (source_map) {
    src = source_map->source;
    const auto len = static_cast<std::uint32_t>(src.size());
    start = to_source(source_map->offsets, start, false, len);
    end = to_source(source_map->offsets, end, true, len);
  }
  if (start > end || end > src.size() || !on_boundary(src, start) || !on_boundary(src, end)) return std::nullopt;
  return src.substr(start, end - start);
}

std::optional<std::string> TextSpec::copy_slice(std::uint32_t start, std::uint32_t end) const {
  if (secure) return std::nullopt;
  std::string out;
  std::uint32_t pos = start;
  for (const auto& [s, e] : cold->copy_skip) {
    if (!(e > start && s < end)) continue;
    if (pos < s) {
      auto piece = source_slice(pos, s);
      if (!piece) return std::nullopt;
      out.append(*piece);
    }
    pos = std::max(pos, e);
  }
  if (pos < end) {
    auto piece = source_slice(pos, end);
    if (!piece) return std::nullopt;
    out.append(*piece);
  }
  return out;
}

bool TextSpec::by_paragraph(bool allow) const {
  if (!(allow || paragraphs) || !wrap || secure || elide || fade_truncate || max_lines) return false;
  if (cold->live || cold->advance_in) return false;
  if (paragraphs || direction == 2) return true;
  return text.find('\n') != std::string::npos;
}

TextInputView TextSpec::as_text_input(bool allow_paragraphs, float scale) const {
  TextInputView v;
  if (shape_key && std::bit_cast<std::uint32_t>(shape_key->first) == std::bit_cast<std::uint32_t>(scale))
    v.cached_tag = 1;
  v.cached_hash = shape_key ? shape_key->second : 0;
  v.style = &style;
  v.text = text;
  v.spans = spans;
  v.blocks = cold->blocks;
  v.pills = cold->pills;
  v.direction = direction;
  v.rtl = rtl;
  v.secure_shaping = secure_shaping;
  v.pretty_wrap = !secure && !no_pretty_wrap && !layout_places_lines;
  v.secure = secure;
  v.paragraphs = paragraphs;
  v.by_paragraph = by_paragraph(allow_paragraphs);
  return v;
}

}  // namespace veda::el::text_spec
