#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cmath>

namespace rivi_rodu {

namespace {

using layout::hash::KeyHasher;
using paragraphs::Flow;
using paragraphs::LayoutInput;
using paragraphs::Paragraph;
using paragraphs::ParagraphLayout;

constexpr std::uint64_t PARA_FLOW_TAG = 0x3c6ef372fe94f82bull;

struct ParaRecord {
  std::size_t start = 0;
  std::size_t end = 0;
  Flow flow;
  std::uint64_t key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pills;
};

std::uint64_t para_dir_tag(bool rtl) {
  return rtl ? layout::hash::RIGHT_TO_LEFT_TAG : layout::hash::LEFT_TO_RIGHT_TAG;
}

// Insets of a paragraph's block: list items, quotes, code.
std::pair<float, float> para_insets(const block::Block* b, float s, float k) {
  const auto r = [](float v) { return std::round(v); };
  if (b == nullptr || b->kind == 0) return {0, 0};
  if (b->kind == 1 || b->kind == 2) {
    const float unit = std::max(r(s * 1.45f), 18.0f);
    return {r(k * unit * static_cast<float>(std::min<int>(b->level, 3) + 1)), 0};
  }
  if (b->kind == 3) return {r(k * std::max(r(s * 1.1f), 14.0f)), 0};
  const float p = r(k * std::max(r(s * 0.75f), 10.0f));
  return {p, p};
}

// A position moved into a paragraph text whose pills are wrapped in 3-byte isolates.
std::uint32_t para_isolated(std::uint32_t p, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pills) {
  std::uint32_t shift = 0;
  for (const auto& [a, b] : pills) shift += 3 * ((p >= b) + (p > a));
  return p + shift;
}

std::string para_with_isolates(std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pills) {
  std::string out;
  out.reserve(text.size() + 6 * pills.size());
  std::size_t at = 0;
  for (const auto& [a, b] : pills) {
    out.append(text.substr(at, a - at));
    out.append("\xE2\x81\xA8");
    out.append(text.substr(a, b - a));
    out.append("\xE2\x81\xA9");
    at = b;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

paragraphs::TextLayout TextSystem::layout_text(const LayoutInput& in, bool multi_paragraph, bool wrap,
                                               std::uint8_t align, const paragraphs::TextLayout* previous,
                                               float scale, float max_width) {
  using layout::span::Span;
  const std::optional<direction::Direction> first = direction::first_strong_char(in.text, false);
  const bool first_rtl = first == direction::Direction::RightToLeft;
  const bool auto_rtl = first ? first_rtl : in.rtl;  // setting 2 for a whole text

  layout::shape::Request whole;
  whole.shape_key = in.shape_key;
  whole.text = in.text;
  whole.spans = in.spans;
  whole.blocks = in.blocks;
  whole.pills = in.pills;
  whole.style = in.style;
  whole.wrap = wrap ? 1 : 0;
  whole.align = align;
  whole.no_wrap = in.no_wrap;
  whole.scale = scale;
  whole.width = max_width;

  // 1. Whole-text paths.
  if (!in.allow_paragraphs) {
    whole.cache_mode = in.uncached ? 2 : 0;
    whole.direction = in.direction == 0 ? 0 : in.direction == 1 ? (in.rtl ? 2 : 1) : (auto_rtl ? 2 : 1);
    return {paragraphs::TextLayout::Whole{layout_keyed(whole)}};
  }
  const bool flow_rtl = in.direction == 0 ? first_rtl : in.rtl;
  if (in.pills.empty() && !in.force_paragraphs && in.text.find('\n') == std::string_view::npos) {
    const bool rtl = in.direction == 2 ? auto_rtl : flow_rtl;
    whole.direction = rtl ? 2 : 1;
    if (whole.shape_key) *whole.shape_key ^= para_dir_tag(rtl);
    return {paragraphs::TextLayout::Whole{layout_keyed(whole)}};
  }

  // 2. Keys of the flow.
  std::uint64_t shape = 0;
  if (in.shape_key) {
    shape = *in.shape_key;
  } else {
    shape = layout::hash::shape_key(in.text, in.spans, in.style, in.no_wrap, in.pills, scale);
    if (in.direction == 1) shape ^= para_dir_tag(in.rtl);
    if (in.direction == 2) shape ^= para_dir_tag(auto_rtl);
  }
  const bool rtl_flow = in.direction == 2 ? in.rtl : flow_rtl;
  if (rtl_flow) shape ^= PARA_FLOW_TAG;
  const std::uint8_t tag = in.style.family.tag();
  const bool balanced = wrap && tag != 1 && tag != 3 && !multi_paragraph && in.force_paragraphs && in.balanced;
  bool blocks_present = false;
  for (const block::Block& b : in.blocks) blocks_present = blocks_present || b.kind != 0;
  std::uint64_t brk = layout::hash::break_key(
      shape ^ PARA_FLOW_TAG, wrap ? 1 : 0, align,
      blocks_present ? std::optional<std::span<const block::Block>>(in.blocks) : std::nullopt, max_width);
  if (balanced) brk ^= layout::hash::BALANCED_TAG;
  if (auto it = paragraphs.find(brk); it != paragraphs.end()) {
    it->second.commit = commit;
    return {paragraphs::TextLayout::Paragraphs{it->second.value}};
  }

  // 3. What can be reused: a previous flow with its keys.
  const ParagraphLayout* prev = previous != nullptr ? previous->paragraphs() : nullptr;
  const auto same_options = [&](const ParagraphLayout& p) {
    return p.wrap == (wrap ? 1u : 0u) && (!wrap || p.max_width == max_width) && p.align == align;
  };
  const bool options_changed = prev != nullptr && !same_options(*prev);

  // 4. Inputs of keying.
  KeyHasher seed_h;
  seed_h.write(layout::hash::text_hash({}, {}, in.style, 0, scale, 0));
  seed_h.write(in.no_wrap);
  const std::uint64_t seed = seed_h.finish();
  std::vector<Span> relevant;
  for (const Span& s : in.spans) {
    if (s.layout_relevant()) relevant.push_back(s);
  }
  bool sorted_all = true;
  for (std::size_t i = 0; i + 1 < in.spans.size(); ++i) {
    sorted_all = sorted_all && in.spans[i].range.start < in.spans[i].range.end &&
                 in.spans[i + 1].range.start >= in.spans[i].range.end;
  }
  const bool keyable = relevant.empty() && in.pills.empty() && !blocks_present;
  const Flow default_flow = rtl_flow ? Flow::RightToLeft : Flow::LeftToRight;

  // 5. Keying: one record per line feed-separated paragraph.
  std::vector<ParaRecord> records;
  for (std::size_t start = 0;;) {
    const std::size_t lf = in.text.find('\n', start);
    const std::size_t stop = lf == std::string_view::npos ? in.text.size() : lf;
    std::size_t end = stop;
    if (lf != std::string_view::npos && end > start && in.text[end - 1] == '\r') --end;
    ParaRecord rec;
    rec.start = start;
    rec.end = end;
    for (const layout::span::PillChip& p : in.pills) {
      if (p.range.start >= start && p.range.start < p.range.end && p.range.end <= end) {
        rec.pills.emplace_back(static_cast<std::uint32_t>(p.range.start - start), static_cast<std::uint32_t>(p.range.end - start));
      }
    }
    const std::string_view content = in.text.substr(start, end - start);
    if (in.direction == 2) {
      const auto d = direction::first_strong_char(content, false);
      rec.flow = d ? *d : records.empty() ? default_flow : records.back().flow;
    } else {
      rec.flow = default_flow;
    }
    const std::size_t index = records.size();
    const block::Block blk = index < in.blocks.size() ? in.blocks[index] : block::Block{};
    KeyHasher h;
    h.write_str(content);
    h.write(seed);
    h.write(static_cast<std::uint8_t>(rec.flow));
    h.write(blk.kind);
    if (blk.kind == 1 || blk.kind == 2) h.write(blk.level);
    for (const Span& s : relevant) {
      if (s.range.start >= end || s.range.end <= start) continue;
      Span c = s;
      c.range.start = para_isolated(static_cast<std::uint32_t>(std::max<std::size_t>(s.range.start, start) - start), rec.pills);
      c.range.end = para_isolated(static_cast<std::uint32_t>(std::min<std::size_t>(s.range.end, end) - start), rec.pills);
      c.hash_layout(h);
    }
    std::size_t pi = 0;
    for (const layout::span::PillChip& p : in.pills) {
      if (!(p.range.start >= start && p.range.start < p.range.end && p.range.end <= end)) continue;
      const auto& [a, b] = rec.pills[pi++];
      h.write(para_isolated(a, rec.pills) + 3);
      h.write(para_isolated(b, rec.pills) - 3);
      h.write(p.lead != 0);
      h.write(static_cast<bool>(p.content));
      if (p.content) {
        h.write_f32(p.content->width);
        h.write_f32(p.content->gap);
      }
    }
    rec.key = h.finish();
    records.push_back(std::move(rec));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }

  // 6. Pairing with prev: common prefix and suffix of equal keys.
  std::vector<const Paragraph*> paired(records.size(), nullptr);
  if (prev != nullptr) {
    const std::vector<Paragraph>& old = prev->paragraphs;
    std::size_t head = 0;
    while (head < records.size() && head < old.size() && records[head].key == old[head].key) {
      paired[head] = &old[head];
      ++head;
    }
    for (std::size_t k = 1; k <= records.size() - head && k <= old.size() - head; ++k) {
      if (records[records.size() - k].key != old[old.size() - k].key) break;
      paired[records.size() - k] = &old[old.size() - k];
    }
  }

  // 7. Building the paragraphs.
  auto out = std::make_shared<ParagraphLayout>();
  out->wrap = wrap ? 1 : 0;
  out->max_width = max_width;
  out->shape_key = shape;
  out->spans_sorted = sorted_all;
  out->align = align;
  const float line_px = in.style.resolved_line_height() * scale;
  double y = 0;
  std::uint64_t shaped_bytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ParaRecord& rec = records[i];
    const block::Block* blk = i < in.blocks.size() && in.blocks[i].kind != 0 ? &in.blocks[i] : nullptr;
    const auto [inset_start, inset_end] = para_insets(blk, in.style.size, scale);
    std::span<const block::Block> one_block = blk != nullptr ? std::span<const block::Block>(blk, 1) : std::span<const block::Block>();

    layout::shape::Request req;
    req.shape_key = rec.key;
    req.blocks = one_block;
    req.style = in.style;
    req.wrap = wrap ? 1 : 0;
    req.align = align;
    req.no_wrap = in.no_wrap;
    req.pretty = in.force_paragraphs && in.balanced && !multi_paragraph;
    req.cache_mode = 1;
    req.direction = rec.flow == Flow::RightToLeft ? 2 : 1;
    req.scale = scale;
    req.width = max_width;

    SharedLayout l;
    float reference = 0;
    const std::string_view content = in.text.substr(rec.start, rec.end - rec.start);
    const Paragraph* old = paired[i];
    if (old != nullptr && old->shaped && !options_changed) {
      l = old->layout;
      reference = old->y_phase;
    } else if (old != nullptr && old->shaped && !balanced) {
      l = std::make_shared<typeset::Layout>(*old->layout);
      break_and_align(*l, req);
      stamp(l);
      shaped_bytes += rec.end - rec.start;
    } else {
      // Shaping anew: pills wrapped in isolates, spans and chips moved into that text.
      const std::string isolated = rec.pills.empty() ? std::string(content) : para_with_isolates(content, rec.pills);
      std::vector<Span> spans;
      for (const Span& s : relevant) {
        if (s.range.start >= rec.end || s.range.end <= rec.start) continue;
        Span c = s;
        c.range.start = para_isolated(static_cast<std::uint32_t>(std::max<std::size_t>(s.range.start, rec.start) - rec.start), rec.pills);
        c.range.end = para_isolated(static_cast<std::uint32_t>(std::min<std::size_t>(s.range.end, rec.end) - rec.start), rec.pills);
        spans.push_back(c);
      }
      std::vector<layout::span::PillChip> chips;
      for (const layout::span::PillChip& p : in.pills) {
        if (!(p.range.start >= rec.start && p.range.start < p.range.end && p.range.end <= rec.end)) continue;
        layout::span::PillChip c = p;
        c.range.start = para_isolated(static_cast<std::uint32_t>(p.range.start - rec.start), rec.pills) + 3;
        c.range.end = para_isolated(static_cast<std::uint32_t>(p.range.end - rec.start), rec.pills) - 3;
        chips.push_back(std::move(c));
      }
      req.text = isolated;
      req.spans = spans;
      req.pills = chips;
      l = layout_keyed(req);
      shaped_bytes += rec.end - rec.start;
    }

    // Phase: a layout of several lines is broken at the fraction of a pixel it starts at.
    const float phase = l->lines().size() > 1 ? static_cast<float>(y - std::floor(y)) : 0.0f;
    if (std::abs(phase - reference) > 0.00001f) {
      if (l.use_count() > 1) l = std::make_shared<typeset::Layout>(*l);
      break_and_align(*l, req, phase);
      stamp(l);
    }

    Paragraph p;
    p.pills = rec.pills;
    p.start = rec.start;
    p.end = rec.end;
    p.width = l->width();
    p.full_width = l->full_width();
    p.inset_start = inset_start;
    p.inset_end = inset_end;
    p.key = rec.key;
    p.flow = rec.flow;
    p.height = l->height() - (phase != 0 ? phase : 0);
    if (rec.start == rec.end) p.height = std::max(p.height, line_px);
    p.y_phase = phase;
    p.top = static_cast<float>(phase != 0 ? std::floor(y) : std::round(y));
    p.layout = std::move(l);
    y += p.height;
    out->width = std::max(out->width, p.width);
    out->full_width = std::max(out->full_width, p.full_width);
    out->paragraphs.push_back(std::move(p));
  }

  // 8. Finishing.
  const auto extents = primary_extents(in.style.family, in.style.italic, in.style.weight).value_or(std::pair<float, float>{0.8f, 0.2f});
  out->ascent = scale * in.style.size * extents.first;
  out->descent = scale * in.style.size * std::abs(extents.second);
  out->newline_width = (out->ascent + out->descent) * 0.25f;
  const float ra = std::round(out->ascent), rd = std::round(out->descent);
  out->blank_baseline = ra + std::floor((line_px - (ra + rd)) / 2);
  if (keyable) {
    std::shared_ptr<const std::string> text;
    if (last_paragraphs && last_paragraphs->keyed && *last_paragraphs->keyed->text == in.text) text = last_paragraphs->keyed->text;
    else text = std::make_shared<const std::string>(in.text);
    out->keyed = paragraphs::Keyed{std::move(text), seed, default_flow};
  }
  out->height = static_cast<float>(y);
  std::uint64_t shaped_count = 0;
  for (const Paragraph& p : out->paragraphs) shaped_count += p.shaped;
  std::uint64_t cost = out->paragraphs.size() * 88 + shaped_bytes * 64 + (shaped_count > 0 ? shaped_count - 1 : 0) * 2048;
  cost = cost / 64 * 64 + 2048;
  std::shared_ptr<const ParagraphLayout> shared = std::move(out);
  paragraphs[brk] = {shared, shape, commit, static_cast<std::uint32_t>(std::min<std::uint64_t>(cost, 0xFFFFFFFFull)), 0};
  last_paragraphs = shared;
  return {paragraphs::TextLayout::Paragraphs{shared}};
}

}  // namespace rivi_rodu
