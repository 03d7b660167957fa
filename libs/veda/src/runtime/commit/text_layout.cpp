#include <veda/runtime/commit/text_layout.hpp>
#include <veda/el/text_spec.hpp>

#include <base/secret.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/shape.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::commit::text_layout {
namespace {

using rivi_rodu::TextRange;
using rivi_rodu::layout::span::Span;

constexpr std::uint8_t MODE_LINE = 0, MODE_CLAMP = 1;

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether the bytes [a, b) are white space only (ill-formed bytes count as not).
bool whitespace_grapheme(std::string_view t, std::uint32_t a, std::uint32_t b) {
  std::uint32_t i = a;
  while (i < b) {
    const auto c0 = static_cast<unsigned char>(t[i]);
    char32_t c;
    std::uint32_t n;
    if (c0 < 0x80) c = c0, n = 1;
    else if ((c0 >> 5) == 0x6) c = c0 & 0x1F, n = 2;
    else if ((c0 >> 4) == 0xE) c = c0 & 0x0F, n = 3;
    else c = c0 & 0x07, n = 4;
    if (i + n > b) return false;
    for (std::uint32_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    if (!white_space(c)) return false;
    i += n;
  }
  return a < b;
}

// Grapheme boundaries of the text: every cluster start, then the text's end.
std::vector<std::uint32_t> boundaries_of(std::string_view text) {
  std::vector<std::uint32_t> b = typeset::grapheme_starts(text);
  if (b.empty() || b.back() != text.size()) b.push_back(static_cast<std::uint32_t>(text.size()));
  return b;
}

std::uint64_t spec_shape_key(const el::text_spec::TextSpec& spec, float scale) {
  std::uint64_t key = spec.shape_key && spec.shape_key->first == scale
                          ? spec.shape_key->second
                          : rivi_rodu::layout::hash::shape_key(spec.text, spec.spans, layout_style(spec), !spec.wrap,
                                                               {}, scale);
  if (spec.direction == 1) {
    key ^= spec.rtl ? rivi_rodu::layout::hash::RIGHT_TO_LEFT_TAG : rivi_rodu::layout::hash::LEFT_TO_RIGHT_TAG;
  } else if (spec.direction == 2) {
    const auto first = rivi_rodu::direction::first_strong_char(spec.text, false);
    const bool rtl = first ? *first == rivi_rodu::direction::Direction::RightToLeft : spec.rtl;
    key ^= rtl ? rivi_rodu::layout::hash::RIGHT_TO_LEFT_TAG : rivi_rodu::layout::hash::LEFT_TO_RIGHT_TAG;
  }
  return key;
}

std::uint64_t elide_key(std::uint64_t shape, std::uint8_t mode, std::uint32_t count, std::uint8_t align,
                        std::string_view variations, float width) {
  rivi_rodu::layout::hash::KeyHasher h = rivi_rodu::layout::hash::KeyHasher::seeded(shape);
  h.write(mode);
  h.write(count);
  h.write(align);
  h.write_str(variations);
  h.write_f32(width);
  return h.finish();
}

// One cut being tried: the joined text in a buffer reused across candidates (wiped when
// freed, so secret text leaves no copy) and its re-mapped spans.
struct Cutter {
  rivi_rodu::TextSystem& text;
  const el::text_spec::TextSpec& spec;
  float scale;
  float width;
  std::uint8_t mode;
  std::uint8_t align;
  base::SecretString joined;
  std::vector<Span> spans;

  rivi_rodu::SharedLayout lay_out(std::uint32_t keep_end, std::uint32_t resume) {
    const std::string_view src = spec.text;
    joined.clear();
    joined.append(src.substr(0, keep_end));
    joined.append(ELLIPSIS);
    joined.append(src.substr(resume));
    spans.clear();
    Elision::spans_into({keep_end, resume}, spec.spans, spans);
    rivi_rodu::layout::shape::Request r;
    r.text = joined.view();
    r.spans = spans;
    r.style = layout_style(spec);
    r.wrap = mode == MODE_CLAMP ? 1 : 0;
    r.no_wrap = mode != MODE_CLAMP;
    r.align = align;
    r.scale = scale;
    r.width = width;
    r.cache_mode = spec.secure ? 2 : 0;
    return text.layout_keyed(r);
  }
};

float visible_advance(const typeset::Line& line) { return line.metrics.advance - line.metrics.trailing_whitespace; }

// The largest index in [0, hi] that fits, by bisection; 0 when none does.
template <class Fits>
std::uint32_t largest_fit(std::uint32_t hi, Fits&& fits) {
  std::uint32_t lo = 0;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

std::optional<Elided> cached(rivi_rodu::TextSystem& text, std::uint64_t key) {
  auto it = text.elisions.find(key);
  if (it == text.elisions.end()) return std::nullopt;
  it->second.commit = text.commit;
  return Elided{it->second.value.layout, it->second.value.first, it->second.value.second};
}

void remember(rivi_rodu::TextSystem& text, std::uint64_t key, std::uint64_t shape, const Elided& e,
              std::uint32_t source_len) {
  rivi_rodu::layout::cache::Entry<rivi_rodu::layout::cache::CachedElision> entry;
  entry.value = {e.layout, e.keep_end, e.resume};
  entry.id = shape;
  entry.commit = text.commit;
  entry.cost = elision_cost(e.keep_end, e.resume, source_len, true);
  text.elisions[key] = std::move(entry);
}

}  // namespace

rivi_rodu::layout::span::LayoutStyle layout_style(const el::text_spec::TextSpec& spec) {
  const auto& t = spec.style;
  rivi_rodu::layout::span::LayoutStyle s;
  s.family = t.family;
  s.variations = t.variations;
  s.features = t.features;
  s.size = t.size;
  s.weight = t.weight;
  s.line_height = t.line_height;
  s.letter_spacing = t.letter_spacing;
  s.italic = t.font_style.tag() == 1;
  return s;
}

TextRange Elision::map(types::Elision cut, TextRange r) {
  const std::uint32_t K = cut.keep_end, R = cut.resume, mid_end = K + ELLIPSIS_LEN;
  const auto shift = [&](std::uint32_t v) { return v + K + ELLIPSIS_LEN - R; };
  const std::uint32_t s = r.start, e = r.end;
  if (e <= K) return r;
  if (s >= R) return {shift(s), shift(e)};
  if (s <= K) return e <= R ? TextRange{s, mid_end} : TextRange{s, shift(e)};
  // Starts in the removed middle.
  if (e <= R) return {mid_end, mid_end};
  return {mid_end, shift(e)};
}

void Elision::spans_into(types::Elision cut, std::span<const Span> spans, std::vector<Span>& out) {
  for (const Span& s : spans) {
    Span m = s;
    m.range = map(cut, s.range);
    out.push_back(std::move(m));
  }
}

std::vector<Span> Elision::spans(types::Elision cut, std::span<const Span> spans) {
  std::vector<Span> out;
  out.reserve(spans.size());
  spans_into(cut, spans, out);
  return out;
}

std::vector<rivi_rodu::layout::span::TextHighlight> Elision::highlights(
    types::Elision cut, std::span<const rivi_rodu::layout::span::TextHighlight> highlights) {
  std::vector<rivi_rodu::layout::span::TextHighlight> out;
  for (const auto& h : highlights) {
    auto m = h;
    m.range = map(cut, h.range);
    if (m.range.start < m.range.end) out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Elision::strikes(
    types::Elision cut, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& [s, e] : ranges) {
    const TextRange m = map(cut, {s, e});
    if (m.start < m.end) out.emplace_back(m.start, m.end);
  }
  return out;
}

std::vector<el::text_spec::RingRange> Elision::rings(types::Elision cut,
                                                    std::span<const el::text_spec::RingRange> rings) {
  std::vector<el::text_spec::RingRange> out;
  for (const auto& r : rings) {
    const TextRange m = map(cut, {r.start, r.end});
    if (m.start < m.end) out.push_back({m.start, m.end, r.color, r.width});
  }
  return out;
}

rivi_rodu::paragraphs::LayoutInput layout_input(const el::text_spec::TextSpec& spec, bool is_input, float scale) {
  const el::text_spec::TextInputView v = spec.as_text_input(is_input, scale);
  rivi_rodu::paragraphs::LayoutInput in;
  if (v.cached_tag == 1) in.shape_key = v.cached_hash;
  in.style = layout_style(spec);
  in.text = v.text;
  in.spans = v.spans;
  in.blocks = v.blocks;
  in.pills = v.pills;
  in.direction = v.direction;
  in.rtl = v.rtl;
  in.no_wrap = !spec.wrap;
  in.uncached = v.secure;
  in.allow_paragraphs = v.paragraphs;
  in.force_paragraphs = v.by_paragraph;
  return in;
}

std::uint8_t layout_align(const el::text_spec::TextSpec& spec) {
  if (!spec.wrap) return 0;
  if (spec.justify) return 5;
  return spec.align == 1 ? 3 : spec.align == 2 ? 1 : 0;
}

std::uint32_t elision_cost(std::uint32_t keep_end, std::uint32_t resume, std::uint32_t len, bool cut) {
  const std::uint64_t bytes = cut ? std::uint64_t{keep_end} + ELLIPSIS_LEN + len - resume : len;
  return rivi_rodu::layout::cache::layout_cost(bytes);
}

std::optional<Elided> clamped(rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec,
                              const typeset::Layout& full, float scale, float width) {
  // 1. Only a clamp that the full layout overflows.
  const std::uint32_t n = spec.max_lines.value_or(0);
  const auto& lines = full.lines();
  if (n == 0 || lines.empty()) return std::nullopt;
  if (lines.size() <= n && visible_advance(lines.back()) <= width + 0.5f) return std::nullopt;
  const std::string_view src = spec.text;
  const auto len = static_cast<std::uint32_t>(src.size());
  const std::uint8_t align = layout_align(spec);
  // 2. A cached cut, unless secret.
  std::uint64_t shape = 0, key = 0;
  if (!spec.secure) {
    shape = spec_shape_key(spec, scale);
    key = elide_key(shape, MODE_CLAMP, n, align, spec.style.variations, width);
    if (auto hit = cached(text, key)) return hit;
  }
  // 4. Candidates from the start of the last kept line to the end of the line after it.
  const std::uint32_t kept_line = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(lines.size())) - 1;
  const std::uint32_t from = lines[kept_line].text.start;
  const std::uint32_t to = kept_line + 1 < lines.size() ? lines[kept_line + 1].text.end : len;
  const std::vector<std::uint32_t> all = boundaries_of(src);
  std::vector<std::uint32_t> cand;
  for (std::uint32_t b : all)
    if (b >= from && b <= to) cand.push_back(b);
  if (cand.empty()) cand.push_back(from);
  // 5. The cut of candidate k: after its last non-space grapheme, else at the kept line's
  // start with trailing spaces trimmed.
  const auto trim_back = [&](std::uint32_t at, std::uint32_t floor_at) {
    auto it = std::lower_bound(all.begin(), all.end(), at);
    while (it != all.begin() && *(it - 1) >= floor_at && whitespace_grapheme(src, *(it - 1), *it)) --it;
    return it == all.end() ? at : *it;
  };
  const auto cut_of = [&](std::uint32_t k) {
    if (k > 0) {
      const std::uint32_t c = trim_back(cand[k], from);
      if (c > from) return c;
    }
    return trim_back(from, 0);
  };
  // 6. The longest cut that fits N lines of the width.
  Cutter cutter{text, spec, scale, width, MODE_CLAMP, align, {}, {}};
  rivi_rodu::SharedLayout best;
  std::uint32_t best_k = 0;
  const std::uint32_t k = largest_fit(static_cast<std::uint32_t>(cand.size() - 1), [&](std::uint32_t mid) {
    auto l = cutter.lay_out(cut_of(mid), len);
    const bool fits =
        l && l->lines().size() <= n && (l->lines().empty() || visible_advance(l->lines().back()) <= width + 0.5f);
    if (fits && mid >= best_k) best = l, best_k = mid;
    return fits;
  });
  Elided out{(best && best_k == k) ? best : cutter.lay_out(cut_of(k), len), cut_of(k), len};
  // 7. Kept for the next frames, unless secret.
  if (!spec.secure) remember(text, key, shape, out, len);
  return out;
}

Elided truncated(rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec, float scale, float width) {
  const std::string_view src = spec.text;
  const auto len = static_cast<std::uint32_t>(src.size());
  const std::uint8_t position = spec.elide_mode;
  std::uint64_t shape = 0, key = 0;
  if (!spec.secure) {
    shape = spec_shape_key(spec, scale);
    key = elide_key(shape, MODE_LINE, position, 0, spec.style.variations, width);
    if (auto hit = cached(text, key)) return *hit;
  }
  // 2.-3. m kept graphemes split by the position; spaces next to the ellipsis go.
  const std::vector<std::uint32_t> b = boundaries_of(src);
  const auto g = static_cast<std::uint32_t>(b.size() - 1);
  const auto cut_of = [&](std::uint32_t m) {
    std::uint32_t head = position == 0 ? m : position == 1 ? (m + 1) / 2 : 0;
    std::uint32_t tail = position == 0 ? 0 : position == 1 ? m / 2 : m;
    while (head > 0 && whitespace_grapheme(src, b[head - 1], b[head])) --head;
    while (tail > 0 && whitespace_grapheme(src, b[g - tail], b[g - tail + 1])) --tail;
    return std::pair<std::uint32_t, std::uint32_t>{b[head], b[g - tail]};
  };
  // 4. The most graphemes whose line fits.
  Cutter cutter{text, spec, scale, width, MODE_LINE, 0, {}, {}};
  rivi_rodu::SharedLayout best;
  std::uint32_t best_m = 0;
  const std::uint32_t m = largest_fit(g, [&](std::uint32_t mid) {
    const auto [k, r] = cut_of(mid);
    auto l = cutter.lay_out(k, r);
    const bool fits = l && l->width() <= width + 0.5f;
    if (fits && mid >= best_m) best = l, best_m = mid;
    return fits;
  });
  const auto [keep, resume] = cut_of(m);
  Elided out{(best && best_m == m) ? best : cutter.lay_out(keep, resume), keep, resume};
  if (!spec.secure) remember(text, key, shape, out, len);
  return out;
}

std::size_t caret_index(const dudo_veru::TextEdit& edit, std::size_t len) {
  std::size_t at = edit.caret;
  if (edit.composition) {
    const std::size_t comp = edit.composition->text.view().size();
    const std::size_t own = edit.composition->cursor ? std::min(edit.composition->cursor->first, comp) : comp;
    at = std::min(edit.anchor, edit.caret) + own;
  }
  return std::min(at, len);
}

float single_line_offset(const dudo_veru::TextEdit& edit, std::size_t len, const typeset::Layout& layout,
                         float previous, float scale, float visible) {
  // 1. The margin kept beside the caret, in whole pixels.
  const float margin = std::round(1.5f * scale);
  // 2. The caret's leading x, measured from the right for right-to-left text.
  const auto index = static_cast<std::uint32_t>(caret_index(edit, len));
  float x = static_cast<float>(rivi_rodu::layout::cursor::cursor_geometry({index, false}, layout, 1.5f * scale).x0);
  float sign = 1;
  if (layout.is_rtl()) {
    x = layout.width() - x;
    sign = -1;
  }
  // 3.-4. Scroll only when the caret would leave the view, never past the text.
  const float current = previous * scale * sign;
  float offset = x - current > visible - margin ? x + margin - visible : current;
  offset = std::min(offset, x);
  offset = std::max(offset, 0.0f);
  offset = std::min(offset, std::max(layout.width() + margin - visible, 0.0f));
  return sign * offset;
}

float single_line_scroll(std::unordered_map<std::string, float>& offsets, const std::string& path,
                         const dudo_veru::TextEdit& edit, bool active, const typeset::Layout& layout, float scale,
                         float visible) {
  if (!active) {
    offsets.erase(path);
    return 0;
  }
  const auto it = offsets.find(path);
  const float previous = it == offsets.end() ? 0.0f : it->second;
  const float offset = single_line_offset(edit, edit.text.size(), layout, previous, scale, visible);
  offsets[path] = offset / scale;
  return offset;
}

namespace {

// The key a text's paragraph caches were made under: the spec's shaping key, and the owner
// id of the cache entries (the flow's own record of it, which also marks its direction).
// None for a text that has no key (concealed text) or is never laid out by paragraphs.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cached_paragraph_key(const el::text_spec::TextSpec& spec,
                                                                     const rivi_rodu::paragraphs::TextLayout* layout) {
  if (!spec.shape_key) return std::nullopt;
  const std::uint64_t key = spec.shape_key->second;
  if (layout != nullptr)
    if (const auto* flow = layout->paragraphs()) return std::pair{key, flow->shape_key};
  if (!spec.paragraphs) return std::nullopt;
  return std::pair{key, key};
}

// An edit rather than a new text: the common prefix and suffix cover at least half of the
// longer text, but not all of it.
bool edit_keeps_most(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t longer = std::max(before.size(), after.size());
  const std::size_t common = std::min(rivi_rodu::paragraphs::keying::common_start(before, after) +
                                          rivi_rodu::paragraphs::keying::common_end(before, after),
                                      shorter);
  return common < longer && 2 * common >= longer;
}

}  // namespace

void release_kept_layouts(std::vector<Node>& old_nodes, std::vector<Node>& new_nodes,
                          const veda_layout::store::LayoutStore& store, rivi_rodu::TextSystem& text,
                          std::vector<std::pair<std::size_t, std::size_t>> kept) {
  // 1. Kept ranges in order.
  if (kept.size() >= 2 && !std::is_sorted(kept.begin(), kept.end())) std::sort(kept.begin(), kept.end());
  auto range = kept.begin();
  for (std::size_t i = 0; i < old_nodes.size(); ++i) {
    while (range != kept.end() && range->first + range->second <= i) ++range;
    // A block moved out holds placeholders only, which hold no layout: stepped over whole.
    if (range != kept.end() && range->first <= i && old_nodes[range->first].moved != 0) {
      i = std::min(range->first + range->second, old_nodes.size()) - 1;
      continue;
    }
    Node& old = old_nodes[i];
    // 2. Carried subtrees keep nothing of their own.
    auto layout = std::move(old.text_layout);
    old.text_layout.reset();
    if (range != kept.end() && range->first <= i) continue;
    if (!old.text) continue;
    // A whole-text layout outside paragraph caching has nothing to hand on: no look-up.
    const auto key = cached_paragraph_key(*old.text, layout.get());
    const bool flow = layout && !layout->is_whole();
    if (!key && !flow) continue;
    const auto slot = store.slot_of(old.id);
    if (!slot) continue;
    const std::uint32_t at = store.node_index[*slot];
    if (at == veda_layout::store::LayoutStore::UNREACHED || at >= new_nodes.size()) continue;
    Node& next = new_nodes[at];
    if (next.id != old.id) continue;
    // 4. An edited text lets its old paragraph caches go, under the key they were cached by.
    if (key) {
      const el::text_spec::TextSpec* now = next.text.get();
      if (now == nullptr || !now->shape_key || now->shape_key->second != key->first)
        if (edit_keeps_most(old.text->text, now != nullptr ? std::string_view(now->text) : std::string_view()))
          text.supersede(key->second);
    }
    // 3. A paragraph flow moves to the new node of the same id that has none yet.
    if (!flow || next.text_layout || !next.text) continue;
    if (next.input || next.text->paragraphs) next.text_layout = std::move(layout);
  }
}

std::pair<std::array<float, 4>, std::array<float, 2>> text_extent(const Node& node,
                                                                   const el::text_spec::TextSpec& spec,
                                                                   const rivi_rodu::paragraphs::TextLayout& layout,
                                                                   std::array<float, 4> box, float scale) {
  // The content box: the node box inside its padding (left, top, right, bottom).
  const float cl = box[0] + node.padding[0], ct = box[1] + node.padding[1];
  const float cw = std::max(box[2] - node.padding[0] - node.padding[2], 0.0f);
  const float ch = std::max(box[3] - node.padding[1] - node.padding[3], 0.0f);
  const rivi_rodu::paragraphs::TextFlow flow = layout.flow();
  float layout_width = 0;
  if (const auto* whole = layout.whole(); whole && *whole) layout_width = (*whole)->width();
  if (const auto* p = layout.paragraphs()) layout_width = p->width;
  const auto ext = flow.extent();
  const float start = ext ? ext->first : 0, end = ext ? ext->second : layout_width;
  const bool rtl = flow.flow() == rivi_rodu::direction::Direction::RightToLeft;
  float origin_x = cl;
  if (!spec.wrap) {
    const float lw = layout_width / scale;
    switch (spec.align) {
      case 1: origin_x = cl + (cw - lw) / 2; break;
      case 2: origin_x = rtl ? cl : cl + cw - lw; break;
      default: origin_x = rtl ? cl + cw - lw : cl; break;
    }
  }
  const float x = origin_x + start / scale;
  const float w = std::clamp((end - start) / scale, 0.0f, cw);
  const float h = std::min(flow.spec_height(layout_style(spec), scale, spec.fractional_height) / scale, ch);
  return {{x, ct, w, h}, {origin_x, ct}};
}

}  // namespace veda::runtime::commit::text_layout
