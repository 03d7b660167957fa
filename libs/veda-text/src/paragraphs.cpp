#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/paragraphs/lazy.hpp>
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
using paragraphs::keying::ParagraphKey;
namespace keying = paragraphs::keying;
namespace lazy = paragraphs::lazy;

constexpr std::uint64_t PARA_FLOW_TAG = 0x3c6ef372fe94f82bull;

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

  // 3. What can be reused: a previous flow with its keys, or the last flow of this text.
  const auto same_options = [&](const ParagraphLayout& p) {
    return p.wrap == (wrap ? 1u : 0u) && (!wrap || p.max_width == max_width) && p.align == align;
  };
  const auto break_of = [&](std::uint64_t shape_key) {
    std::uint64_t k = layout::hash::break_key(
        shape_key ^ PARA_FLOW_TAG, wrap ? 1 : 0, align,
        blocks_present ? std::optional<std::span<const block::Block>>(in.blocks) : std::nullopt, max_width);
    return balanced ? k ^ layout::hash::BALANCED_TAG : k;
  };
  const ParagraphLayout* prev = previous != nullptr ? previous->paragraphs() : nullptr;
  if (prev != nullptr && !same_options(*prev)) {
    if (auto it = paragraphs.find(break_of(prev->shape_key)); it != paragraphs.end()) prev = it->second.value.get();
  }
  const ParagraphLayout* last = last_paragraphs && last_paragraphs->shape_key == shape && !same_options(*last_paragraphs)
                                    ? last_paragraphs.get()
                                    : nullptr;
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
  const auto sorted_of = [](std::span<const Span> list) {
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      if (!(list[i].range.start < list[i].range.end && list[i + 1].range.start >= list[i].range.end)) return false;
    }
    return true;
  };
  const bool sorted_all = sorted_of(in.spans);
  const bool relevant_sorted = sorted_of(relevant);
  // Pills that overlap, come out of order or split a character would be wrapped in
  // isolates backwards; they are left out of the flow.
  const std::vector<layout::span::PillChip> pills = keying::usable_pills(in.text, in.pills);
  LayoutInput keyed_in = in;
  keyed_in.pills = pills;
  const bool keyable = relevant.empty() && pills.empty() && !blocks_present;
  const Flow default_flow = rtl_flow ? Flow::RightToLeft : Flow::LeftToRight;
  const std::uint8_t direction_mode = in.direction == 2 ? 2 : rtl_flow ? 1 : 0;
  const float line_px = in.style.resolved_line_height() * scale;
  const std::size_t head_lines = in.force_paragraphs ? 48 : 4;
  const std::size_t tail_lines = in.force_paragraphs ? 48 : 24;
  const std::uint8_t family_tag = in.style.family.tag();
  // With forced paragraphs only monospace text in its natural direction is estimated.
  const bool force_estimable = family_tag == 1 || family_tag == 3 ? align == 0 && default_flow == Flow::LeftToRight && direction_mode != 1 : false;
  std::shared_ptr<const lazy::AsciiLine> ascii;
  bool ascii_taken = false;
  const auto take_ascii = [&]() -> std::shared_ptr<const lazy::AsciiLine> {
    if (!ascii_taken) {
      ascii_taken = true;
      ascii = ascii_line(in.style, in.no_wrap, scale);
    }
    if (ascii && in.force_paragraphs && !ascii->monospace) return nullptr;
    return ascii;
  };
  const auto estimate_for = [&](std::size_t from, std::size_t to) {
    keying::EstimateParams e;
    if (!keyable) return e;
    bool use = false;
    if (in.force_paragraphs) {
      use = force_estimable;
    } else {
      const std::string_view middle = in.text.substr(from, to - from);
      use = (prev != nullptr && prev->lazy && wrap && max_width < line_px) ||
            (middle.size() > 512 && keying::count_newlines(middle) > 64);
    }
    if (!use) return e;
    e.ascii = take_ascii();
    if (!e.ascii) return keying::EstimateParams{};
    e.mode = wrap ? 1 : 0;
    e.max_width = max_width;
    e.head = head_lines;
    e.tail = tail_lines;
    e.large_only = true;
    return e;
  };

  // 5. Keying: the edited middle only, when the keys of a previous flow can be reused.
  std::vector<ParagraphKey> records;
  std::optional<keying::Reuse> reuse;
  if (keyable && prev != nullptr) reuse = keying::reuse_keys(*prev, in.text, seed, default_flow, diff);
  if (!reuse) {
    keying::key_paragraphs(keyed_in, relevant, relevant_sorted, seed, 0, in.text.size(), default_flow, direction_mode,
                           estimate_for(0, in.text.size()), line_scan, records);
  } else {
    records = std::move(reuse->head);
    std::size_t from = 0;
    if (!records.empty()) from = in.text.find('\n', records.back().end) + 1;
    std::size_t to = in.text.size();
    if (!reuse->tail.empty()) {
      to = reuse->tail.front().start - 1;
      if (to > from && in.text[to - 1] == '\r') --to;
    }
    keying::key_paragraphs(keyed_in, relevant, relevant_sorted, seed, from, to, default_flow, direction_mode,
                           estimate_for(from, to), line_scan, records);
    if (!reuse->tail.empty()) {
      if (records.empty() || records.back().flow != reuse->tail_flow) {
        keying::key_paragraphs(keyed_in, relevant, relevant_sorted, seed, reuse->tail.front().start, in.text.size(),
                               default_flow, direction_mode, keying::EstimateParams{}, line_scan, records);
      } else {
        for (ParagraphKey& r : reuse->tail) records.push_back(std::move(r));
      }
    }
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
    if (options_changed) {
      // An estimate made at the old width is keyed again at the new one.
      std::vector<ParagraphKey> rekeyed;
      std::vector<const Paragraph*> repaired;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (paired[i] == nullptr || paired[i]->shaped) {
          rekeyed.push_back(std::move(records[i]));
          repaired.push_back(paired[i]);
          continue;
        }
        keying::EstimateParams e;
        if (const auto a = take_ascii()) {
          e.ascii = a;
          e.mode = wrap ? 1 : 0;
          e.max_width = max_width;
          e.head = head_lines;
          e.tail = tail_lines;
          e.large_only = false;
        }
        const std::size_t before = rekeyed.size();
        keying::key_paragraphs(keyed_in, relevant, relevant_sorted, seed, records[i].start, records[i].end,
                               default_flow, direction_mode, e, line_scan, rekeyed);
        repaired.resize(repaired.size() + (rekeyed.size() - before), nullptr);
      }
      records = std::move(rekeyed);
      paired = std::move(repaired);
    }
  }

  // 7. Building the paragraphs.
  auto out = std::make_shared<ParagraphLayout>();
  out->wrap = wrap ? 1 : 0;
  out->max_width = max_width;
  out->shape_key = shape;
  out->spans_sorted = sorted_all;
  out->align = align;
  double y = 0;
  std::shared_ptr<const lazy::AsciiLine> estimating;  // the table estimates here were made with
  std::uint64_t shaped_bytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ParagraphKey& rec = records[i];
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
    // An estimate stays one while a table is at hand.
    if ((old != nullptr && !old->shaped) || (old == nullptr && rec.estimate)) {
      if (const auto a = take_ascii()) {
        Paragraph p;
        p.pills = rec.pills;
        p.start = rec.start;
        p.end = rec.end;
        p.key = rec.key;
        p.flow = rec.flow;
        p.inset_start = inset_start;
        p.inset_end = inset_end;
        if (old != nullptr) {
          p.width = p.full_width = old->width;
          p.height = old->height;
          p.lines = old->lines;
          p.layout = old->layout;
          p.run = old->run;
        } else {
          p.width = p.full_width = rec.estimate->width;
          p.height = rec.estimate->height;
          p.lines = rec.estimate->lines;
          p.layout = a->empty;
          p.run = true;
        }
        p.top = static_cast<float>(std::round(y));
        p.y_phase = 0;
        p.shaped = false;
        for (std::uint32_t k = 0; k < p.lines; ++k) y += a->line_height;
        estimating = a;
        out->width = std::isnan(out->width) ? p.width : std::max(out->width, p.width);
        out->full_width = std::isnan(out->full_width) ? p.full_width : std::max(out->full_width, p.full_width);
        out->paragraphs.push_back(std::move(p));
        continue;
      }
      old = nullptr;
    }
    const Paragraph* same = nullptr;
    if (last != nullptr && !balanced && i < last->paragraphs.size() && last->paragraphs[i].key == rec.key &&
        last->paragraphs[i].shaped) {
      same = &last->paragraphs[i];
    }
    if (old == nullptr && same != nullptr) {
      l = same->layout.use_count() > 1 ? std::make_shared<typeset::Layout>(*same->layout) : same->layout;
      break_and_align(*l, req);
      stamp(l);
      shaped_bytes += rec.end - rec.start;
    } else if (old != nullptr && !options_changed) {
      l = old->layout;
      reference = old->y_phase;
    } else if (old != nullptr && !balanced) {
      l = std::make_shared<typeset::Layout>(*old->layout);
      break_and_align(*l, req);
      stamp(l);
      shaped_bytes += rec.end - rec.start;
    } else {
      // Shaping anew: pills wrapped in isolates, spans and chips moved into that text.
      const std::string isolated = rec.pills.empty() ? std::string(content) : keying::with_isolates(content, rec.pills);
      std::vector<Span> spans;
      paragraphs::SpansIn moved = paragraphs::spans_in(relevant, rec.start, rec.end, rec.pills, relevant_sorted);
      while (auto s = moved.next()) spans.push_back(std::move(*s));
      std::vector<layout::span::PillChip> chips;
      for (const layout::span::PillChip& p : pills) {
        if (!(p.range.start >= rec.start && p.range.start < p.range.end && p.range.end <= rec.end)) continue;
        layout::span::PillChip c = p;
        c.range.start = keying::isolated(static_cast<std::uint32_t>(p.range.start - rec.start), rec.pills) + 3;
        c.range.end = keying::isolated(static_cast<std::uint32_t>(p.range.end - rec.start), rec.pills) - 3;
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
  if (estimating) {
    auto lz = std::make_shared<lazy::Lazy>();
    lz->style = in.style;
    lz->text = out->keyed ? out->keyed->text : std::make_shared<const std::string>(in.text);
    lz->spans = std::make_shared<const std::vector<Span>>(relevant);
    lz->ascii = estimating;
    lz->cache_key = brk;
    lz->style_seed = seed;
    lz->scale = scale;
    lz->spans_sorted = relevant_sorted;
    lz->no_wrap = in.no_wrap;
    lz->base_flow = default_flow;
    lz->direction_mode = direction_mode;
    out->lazy = std::move(lz);
  }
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
