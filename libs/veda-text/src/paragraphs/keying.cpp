#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/paragraphs/lazy.hpp>

#include <typeset/segment.hpp>

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

namespace rivi_rodu::paragraphs::keying {

namespace {

using layout::hash::KeyHasher;
using layout::span::PillChip;
using layout::span::Span;

constexpr std::size_t KEY_BLOCK = 4096;
constexpr std::uint32_t MAX_RUN_LINES = 512;
// Written into every run key so that a run never keys like a single line of its text.
constexpr std::string_view RUN_TAG = "\x01paragraph-run";

std::uint64_t key_load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// True when every byte of the line is 0x20..0x7E; `letter` tells whether one is A-Z or a-z.
bool key_printable(std::string_view s, bool& letter) {
  letter = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return false;
    letter = letter || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }
  return true;
}

// A span clipped to a paragraph and moved into its isolated text.
Span key_clipped(const Span& s, std::size_t start, std::size_t end, const PillRanges& pills) {
  Span c = s;
  c.range.start = isolated(static_cast<std::uint32_t>(std::max<std::size_t>(s.range.start, start) - start), pills);
  c.range.end = isolated(static_cast<std::uint32_t>(std::min<std::size_t>(s.range.end, end) - start), pills);
  return c;
}

bool key_pill_inside(const PillChip& p, std::size_t start, std::size_t end) {
  return p.range.start >= start && p.range.start < p.range.end && p.range.end <= end;
}

struct PendingRun {
  bool open = false;
  std::size_t start = 0;
  std::size_t end = 0;
  double height = 0;
  float width = 0;
  std::uint32_t lines = 0;
  Flow flow;
};

}  // namespace

std::uint64_t content_hash(std::string_view text) {
  KeyHasher h;
  h.write(text.size());
  std::size_t i = 0;
  for (; i + 32 <= text.size(); i += 32) {
    h.write(key_load8(text.data() + i) ^ key_load8(text.data() + i + 8) * 0x9E3779B97F4A7C15ull);
    h.write(key_load8(text.data() + i + 16) ^ key_load8(text.data() + i + 24) * 0xC2B2AE3D27D4EB4Full);
  }
  for (; i + 8 <= text.size(); i += 8) h.write(key_load8(text.data() + i));
  std::uint64_t rest = 0;
  std::memcpy(&rest, text.data() + i, text.size() - i);
  h.write(rest);
  return h.finish();
}

std::size_t common_start(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + KEY_BLOCK <= n && std::memcmp(a.data() + i, b.data() + i, KEY_BLOCK) == 0) i += KEY_BLOCK;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t common_end(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  std::size_t i = 0;
  while (i + KEY_BLOCK <= n && std::memcmp(ea - i - KEY_BLOCK, eb - i - KEY_BLOCK, KEY_BLOCK) == 0) i += KEY_BLOCK;
  while (i < n && ea[-1 - static_cast<std::ptrdiff_t>(i)] == eb[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

std::string with_isolates(std::string_view text, const PillRanges& ranges) {
  std::string out;
  out.reserve(text.size() + 6 * ranges.size());
  std::size_t at = 0;
  for (const auto& [a, b] : ranges) {
    out.append(text.substr(at, a - at));
    out.append("\xE2\x81\xA8");
    out.append(text.substr(a, b - a));
    out.append("\xE2\x81\xA9");
    at = b;
  }
  out.append(text.substr(at));
  return out;
}

std::uint32_t isolated(std::uint32_t p, const PillRanges& ranges) {
  std::uint32_t shift = 0;
  for (const auto& [a, b] : ranges) shift += 3 * ((p >= b) + (p > a));
  return p + shift;
}

std::size_t count_newlines(std::string_view bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto in_word = [](std::uint64_t w) {
    // Exact per-byte zero test of w ^ LF-pattern: no borrow between bytes.
    const std::uint64_t x = w ^ (ones * 0x0A);
    const std::uint64_t t = ((x & ~highs) + ~highs) | x;
    return static_cast<std::size_t>(std::popcount(~t & highs));
  };
  std::size_t n = 0, i = 0;
  for (; i + 64 <= bytes.size(); i += 64) {
    for (std::size_t k = 0; k < 64; k += 8) n += in_word(key_load8(bytes.data() + i + k));
  }
  for (; i + 8 <= bytes.size(); i += 8) n += in_word(key_load8(bytes.data() + i));
  for (; i < bytes.size(); ++i) n += bytes[i] == '\n';
  return n;
}

std::vector<PillChip> usable_pills(std::string_view text, std::span<const PillChip> pills) {
  const auto boundary = [&](std::size_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
  };
  std::vector<PillChip> out;
  std::size_t last_end = 0;
  for (const PillChip& p : pills) {
    if (p.range.start >= p.range.end || p.range.end > text.size()) continue;
    if (p.range.start < last_end || !boundary(p.range.start) || !boundary(p.range.end)) continue;
    last_end = p.range.end;
    out.push_back(p);
  }
  return out;
}

std::vector<const Span*> spans_over(std::span<const Span> spans, bool sorted, std::size_t start, std::size_t end) {
  std::vector<const Span*> out;
  if (sorted && spans.size() > 8) {
    auto it = std::partition_point(spans.begin(), spans.end(), [&](const Span& s) { return s.range.end <= start; });
    for (; it != spans.end() && it->range.start < end; ++it) {
      if (it->range.end > start) out.push_back(&*it);
    }
    return out;
  }
  for (const Span& s : spans) {
    if (s.range.start < end && s.range.end > start) out.push_back(&s);
  }
  return out;
}

std::uint64_t paragraph_key(std::string_view text, std::size_t start, std::size_t end, std::uint64_t seed, Flow flow,
                            std::span<const Span> spans, bool sorted) {
  KeyHasher h;
  h.write_str(text.substr(start, end - start));
  h.write(seed);
  h.write(static_cast<std::uint8_t>(flow));
  h.write(0);  // block kind: a plain paragraph
  const PillRanges none;
  for (const Span* s : spans_over(spans, sorted, start, end)) key_clipped(*s, start, end, none).hash_layout(h);
  return h.finish();
}

std::uint64_t run_key(std::string_view text, std::size_t start, std::size_t end, std::uint64_t seed, Flow flow,
                      std::uint32_t lines, std::span<const Span> spans, bool sorted) {
  KeyHasher h;
  h.write_str(text.substr(start, end - start));
  h.write(seed);
  h.write(static_cast<std::uint8_t>(flow));
  h.write(lines);
  h.write_str(RUN_TAG);
  const PillRanges none;
  for (const Span* s : spans_over(spans, sorted, start, end)) key_clipped(*s, start, end, none).hash_layout(h);
  return h.finish();
}

namespace {

// The flow of a paragraph by the text between its pills, outside isolates.
std::optional<Flow> key_pieces_flow(std::string_view content, const PillRanges& pills) {
  std::size_t at = 0;
  for (std::size_t k = 0; k <= pills.size(); ++k) {
    const std::size_t stop = k < pills.size() ? pills[k].first : content.size();
    if (const auto d = direction::first_strong_char(content.substr(at, stop - at), false)) return *d;
    if (k < pills.size()) at = pills[k].second;
  }
  return std::nullopt;
}

void key_shaped_record(const LayoutInput& in, std::span<const Span> spans, bool sorted, std::uint64_t seed,
                       std::size_t start, std::size_t end, Flow default_flow, std::uint8_t direction_mode,
                       std::vector<ParagraphKey>& out) {
  ParagraphKey rec;
  rec.start = start;
  rec.end = end;
  for (const PillChip& p : in.pills) {
    if (key_pill_inside(p, start, end)) rec.pills.emplace_back(p.range.start - start, p.range.end - start);
  }
  const std::string_view content = in.text.substr(start, end - start);
  if (direction_mode == 2) {
    const auto d = key_pieces_flow(content, rec.pills);
    rec.flow = d ? *d : out.empty() ? default_flow : out.back().flow;
  } else {
    rec.flow = direction_mode == 1 ? Flow::RightToLeft : Flow::LeftToRight;
  }
  const std::size_t index = out.size();
  const block::Block blk = index < in.blocks.size() ? in.blocks[index] : block::Block{};
  KeyHasher h;
  h.write_str(content);
  h.write(seed);
  h.write(static_cast<std::uint8_t>(rec.flow));
  h.write(blk.kind);
  if (blk.kind == 1 || blk.kind == 2) h.write(blk.level);
  for (const Span* s : spans_over(spans, sorted, start, end)) key_clipped(*s, start, end, rec.pills).hash_layout(h);
  std::size_t pi = 0;
  for (const PillChip& p : in.pills) {
    if (!key_pill_inside(p, start, end)) continue;
    const auto& [a, b] = rec.pills[pi++];
    h.write(isolated(a, rec.pills) + 3);
    h.write(isolated(b, rec.pills) - 3);
    h.write(p.lead != 0);
    h.write(static_cast<bool>(p.content));
    if (p.content) {
      h.write_f32(p.content->width);
      h.write_f32(p.content->gap);
    }
  }
  rec.key = h.finish();
  out.push_back(std::move(rec));
}

}  // namespace

void key_paragraphs(const LayoutInput& in, std::span<const Span> spans, bool sorted, std::uint64_t seed,
                    std::size_t start, std::size_t end, Flow default_flow, std::uint8_t direction_mode,
                    const EstimateParams& est, std::optional<LineScan>& slot, std::vector<ParagraphKey>& out) {
  const std::string_view text = in.text;
  std::uint8_t mode = est.ascii ? est.mode : 2;
  std::optional<LineScan> taken;
  std::size_t line_count = 0;
  std::uint64_t text_hash = 0;
  if (mode != 2) {
    text_hash = content_hash(text);
    if (slot && slot->text_hash == text_hash && slot->len == text.size() && slot->start == start &&
        slot->end == end) {
      taken = std::move(slot);
      slot.reset();
      line_count = taken->ends.size();
    } else {
      line_count = count_newlines(text.substr(start, end - start)) + 1;
    }
  }
  const lazy::AsciiLine* ascii = est.ascii.get();
  const bool narrow = mode == 1 && est.max_width < ascii->line_height;
  const bool on = mode != 2 && (!est.large_only || line_count > 64 || narrow);
  if (!on) mode = 2;
  std::optional<LineScan> fresh;
  if (on && !taken) fresh = LineScan{text_hash, text.size(), start, end, {}, {}};
  const bool head_tail = est.large_only && !narrow;

  PendingRun run;
  const auto flush = [&] {
    if (!run.open) return;
    ParagraphKey rec;
    rec.start = run.start;
    rec.end = run.end;
    rec.flow = run.flow;
    rec.estimate = Estimate{static_cast<float>(run.height), run.width, run.lines};
    rec.key = run_key(text, run.start, run.end, seed, run.flow, run.lines, spans, sorted);
    out.push_back(std::move(rec));
    run = PendingRun{};
  };

  std::size_t line_start = start;
  for (std::size_t li = 0;; ++li) {
    std::size_t stop = end;
    if (taken) {
      stop = start + taken->ends[li];
    } else {
      const std::size_t lf = text.substr(0, end).find('\n', line_start);
      if (lf != std::string_view::npos) stop = lf;
    }
    const bool has_lf = stop < end;
    std::size_t content_end = stop;
    if (has_lf && content_end > line_start && text[content_end - 1] == '\r') --content_end;
    const std::string_view content = text.substr(line_start, content_end - line_start);

    std::uint8_t flags = 0;
    if (taken) {
      flags = taken->flags[li];
    } else if (on) {
      bool letter = false;
      if (key_printable(content, letter)) flags = static_cast<std::uint8_t>(1 | (letter ? 2 : 0));
      fresh->ends.push_back(static_cast<std::uint32_t>(stop - start));
      fresh->flags.push_back(flags);
    }

    bool shape = !on || content.empty() || (flags & 1) == 0;
    Flow flow = direction_mode == 1 ? Flow::RightToLeft : Flow::LeftToRight;
    if (!shape && direction_mode == 2) {
      if ((flags & 2) != 0) flow = Flow::LeftToRight;
      else flow = run.open ? run.flow : out.empty() ? default_flow : out.back().flow;
    }
    if (!shape && flow == Flow::RightToLeft && in.force_paragraphs) shape = true;
    if (!shape && head_tail && (li < est.head || li + est.tail >= line_count)) shape = true;

    std::optional<std::pair<float, float>> size;  // height, width
    if (!shape) {
      const float w0 = run.open ? run.width : 0.0f;
      const float bound = static_cast<float>(content.size()) * ascii->max_advance;
      if (mode == 0) {
        if (bound <= w0) size = std::pair{ascii->line_height, w0};
        else if (const auto w = ascii->line_width(content, false, 0)) size = std::pair{ascii->line_height, *w};
      } else if (narrow) {
        size = ascii->narrowest(content, w0);
      } else if (bound <= w0 && bound * 1.03f + 2 <= est.max_width) {
        size = std::pair{ascii->line_height, w0};
      } else if (const auto w = ascii->line_width(content, true, est.max_width)) {
        size = std::pair{ascii->line_height, *w};
      }
      shape = !size;
    }

    if (shape) {
      flush();
      key_shaped_record(in, spans, sorted, seed, line_start, content_end, default_flow, direction_mode, out);
    } else if (!run.open) {
      run = PendingRun{true, line_start, content_end, size->first, size->second, 1, flow};
    } else {
      run.end = content_end;
      run.height += size->first;
      run.width = std::isnan(run.width) ? size->second : std::max(run.width, size->second);
      ++run.lines;
      run.flow = flow;
    }
    if (run.open && run.lines >= MAX_RUN_LINES) flush();

    if (!has_lf) break;
    line_start = stop + 1;
  }
  flush();
  if (fresh) slot = std::move(fresh);
  else if (taken) slot = std::move(taken);
}

std::optional<Reuse> reuse_keys(const ParagraphLayout& prev, std::string_view text, std::uint64_t seed,
                                Flow default_flow, std::optional<TextDiff>& diff) {
  if (!prev.keyed || prev.keyed->flow != default_flow || prev.keyed->seed != seed || !prev.keyed->text) {
    return std::nullopt;
  }
  const std::shared_ptr<const std::string>& old_text = prev.keyed->text;
  const std::string_view old = *old_text;
  const std::uint64_t new_hash = content_hash(text);
  std::size_t prefix = 0, suffix = 0;
  if (diff && diff->old_text == old_text && diff->new_hash == new_hash && diff->new_len == text.size()) {
    prefix = diff->prefix;
    suffix = diff->suffix;
  } else {
    prefix = common_start(old, text);
    suffix = std::min(common_end(old, text), std::min(old.size(), text.size()) - prefix);
    diff = TextDiff{old_text, new_hash, text.size(), prefix, suffix};
  }
  const std::vector<Paragraph>& ps = prev.paragraphs;
  const auto head_end = std::partition_point(ps.begin(), ps.end(), [&](const Paragraph& p) {
    const std::size_t b = p.end < old.size() && old[p.end] == '\r' ? 2 : 1;
    return p.end + b <= prefix;
  });
  const auto tail_begin = std::partition_point(ps.begin(), ps.end(), [&](const Paragraph& p) {
    return p.start <= old.size() - suffix;
  });
  const auto record = [](const Paragraph& p, std::ptrdiff_t shift) {
    ParagraphKey r;
    r.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.start) + shift);
    r.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.end) + shift);
    r.key = p.key;
    r.flow = p.flow;
    if (p.run) r.estimate = Estimate{p.height, p.width, p.lines};
    return r;
  };
  Reuse out;
  for (auto it = ps.begin(); it != head_end; ++it) out.head.push_back(record(*it, 0));
  const auto shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old.size());
  for (auto it = std::max(tail_begin, head_end); it != ps.end(); ++it) out.tail.push_back(record(*it, shift));
  out.tail_flow = tail_begin == ps.begin() ? default_flow : std::prev(tail_begin)->flow;
  return out;
}

}  // namespace rivi_rodu::paragraphs::keying
