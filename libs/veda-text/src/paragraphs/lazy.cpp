#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/paragraphs/lazy.hpp>
#include <rivi_rodu/text_system.hpp>

#include <typeset/layout.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace rivi_rodu::paragraphs::lazy {

namespace {
bool lazy_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
}  // namespace

static float lazy_nanmax(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

std::optional<float> AsciiLine::line_width(std::string_view line, bool wrap, float max_width) const {
  float sum = 0;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (!lazy_printable(c)) return std::nullopt;
    sum += advances[c - 0x20];
  }
  if (wrap && !(sum * 1.03f + 2 <= max_width)) return std::nullopt;
  return sum;
}

std::optional<std::pair<float, float>> AsciiLine::narrowest(std::string_view text, float start_width) const {
  for (const char ch : text) {
    if (!lazy_printable(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  float width = start_width;
  std::size_t words = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t stop = text.find(' ', at);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view word = text.substr(at, stop - at);
    if (!word.empty()) {
      ++words;
      if (static_cast<float>(word.size()) * max_advance > width) width = std::max(width, *line_width(word, false, 0));
    }
    at = stop + 1;
  }
  return std::pair<float, float>{line_height * static_cast<float>(std::max<std::size_t>(1, words)), width};
}

std::string ascii_sample() {
  std::string s;
  for (int c = 0x21; c <= 0x7E; ++c) {
    s.push_back(static_cast<char>(c));
    s.push_back(' ');
  }
  return s;
}

std::optional<AsciiLine> ascii_from_sample(std::size_t lines, std::size_t runs, std::span<const SampleCluster> clusters,
                                           float line_height) {
  if (lines != 1 || runs != 1) return std::nullopt;
  const std::string sample = ascii_sample();
  AsciiLine out;
  out.advances.fill(std::numeric_limits<float>::quiet_NaN());
  for (const SampleCluster& c : clusters) {
    if (c.end != c.start + 1 || c.end > sample.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(sample[c.start]);
    if (!lazy_printable(byte)) return std::nullopt;
    out.advances[byte - 0x20] = c.advance;
  }
  float hi = 0, lo = std::numeric_limits<float>::infinity();
  for (const float a : out.advances) {
    if (!std::isfinite(a)) return std::nullopt;
    hi = lazy_nanmax(hi, a);
    lo = std::min(lo, a);
  }
  out.max_advance = hi;
  out.monospace = std::abs(hi - lo) <= 0.0001f;
  out.line_height = line_height;
  return out;
}

std::vector<Paragraph> split_run(const Lazy& lz, std::uint32_t wrap, float max_width,
                                 std::span<const Paragraph> paragraphs, std::size_t index, float band_top,
                                 float band_bottom) {
  const Paragraph& run = paragraphs[index];
  const AsciiLine& ascii = *lz.ascii;
  const double lh = ascii.line_height;
  const auto lines = static_cast<std::int64_t>(run.lines);
  const auto line_of = [&](float y) {
    const double v = std::floor((static_cast<double>(y) - run.top) / lh);
    return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(lines)));
  };
  const std::int64_t first = line_of(band_top);
  const std::int64_t last = line_of(band_bottom);
  const std::int64_t stop = std::min(last + 1, lines);
  const std::int64_t visible = std::max<std::int64_t>(stop - first, 0);
  const std::int64_t d = (std::max<std::int64_t>(64 - visible, 0) + 1) / 2;
  const std::int64_t window_start = std::min(std::max<std::int64_t>(first - d, 0), std::max<std::int64_t>(lines - 64, 0));
  const std::int64_t window_end = std::min(std::max(stop + d, window_start + 64), lines);

  const std::string_view text = *lz.text;
  const std::span<const layout::span::Span> spans = lz.spans ? std::span<const layout::span::Span>(*lz.spans)
                                                             : std::span<const layout::span::Span>();
  Flow flow = index > 0 ? paragraphs[index - 1].flow : lz.base_flow;
  std::vector<Paragraph> out;
  double y = run.top;

  struct Group {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t lines = 0;
    float width = 0;
    Flow flow;
  } group;
  const auto emit_group = [&] {
    if (group.lines == 0) return;
    Paragraph p;
    p.start = group.start;
    p.end = group.end;
    p.lines = group.lines;
    p.width = p.full_width = group.width;
    p.height = static_cast<float>(lh * group.lines);
    p.top = static_cast<float>(std::round(y));
    p.y_phase = 0;
    p.shaped = false;
    p.run = true;
    p.layout = ascii.empty;
    p.flow = group.flow;
    p.key = keying::run_key(text, group.start, group.end, lz.style_seed, group.flow, group.lines, spans,
                            lz.spans_sorted);
    out.push_back(std::move(p));
    y += lh * group.lines;
    group = Group{};
  };

  std::size_t at = run.start;
  for (std::int64_t li = 0; li < lines; ++li) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos || lf > run.end) lf = run.end;
    std::size_t end = lf;
    if (lf < run.end && end > at && text[end - 1] == '\r') --end;
    const std::string_view content = text.substr(at, end - at);
    if (lz.direction_mode == 2) {
      const bool letter = std::any_of(content.begin(), content.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch | 0x20);
        return c >= 'a' && c <= 'z';
      });
      if (letter) flow = Flow::LeftToRight;
    } else {
      flow = lz.direction_mode == 1 ? Flow::RightToLeft : Flow::LeftToRight;
    }
    if (li == window_start) emit_group();
    if (li >= window_start && li < window_end) {
      Paragraph p;
      p.start = at;
      p.end = end;
      p.width = p.full_width = ascii.line_width(content, wrap != 0, max_width).value_or(0);
      p.height = ascii.line_height;
      p.lines = 1;
      p.top = static_cast<float>(std::round(y));
      p.y_phase = 0;
      p.shaped = false;
      p.run = false;
      p.layout = ascii.empty;
      p.flow = flow;
      p.key = keying::paragraph_key(text, at, end, lz.style_seed, flow, spans, lz.spans_sorted);
      out.push_back(std::move(p));
      y += lh;
    } else {
      if (group.lines == 0) group.start = at;
      group.end = end;
      ++group.lines;
      group.flow = flow;
      if (static_cast<float>(content.size()) * ascii.max_advance > group.width) {
        if (const auto w = ascii.line_width(content, wrap != 0, max_width)) group.width = std::max(group.width, *w);
      }
    }
    at = lf + 1;
  }
  emit_group();
  return out;
}

}  // namespace rivi_rodu::paragraphs::lazy

namespace rivi_rodu {

using paragraphs::Paragraph;
using paragraphs::ParagraphLayout;
using paragraphs::lazy::AsciiLine;

std::shared_ptr<const AsciiLine> paragraphs::ParagraphLayout::waiting_ascii() const {
  return lazy && align == 0 ? lazy->ascii : nullptr;
}

std::shared_ptr<const AsciiLine> TextSystem::ascii_line(const layout::span::LayoutStyle& style, bool no_wrap,
                                                        float scale) {
  layout::hash::KeyHasher h;
  h.write(layout::hash::text_hash({}, {}, style, 0, scale, 0));
  h.write(no_wrap);
  const std::uint64_t key = h.finish();
  if (auto it = ascii_lines.find(key); it != ascii_lines.end()) return it->second;

  const std::string sample = paragraphs::lazy::ascii_sample();
  layout::shape::Request req;
  req.text = sample;
  req.style = style;
  req.no_wrap = no_wrap;
  req.cache_mode = 1;
  req.direction = 1;
  req.scale = scale;
  const SharedLayout measured = layout_keyed(req);
  std::shared_ptr<const AsciiLine> out;
  std::vector<paragraphs::lazy::SampleCluster> clusters;
  std::size_t runs = 0;
  if (measured->lines().size() == 1) {
    const typeset::Line& line = measured->lines()[0];
    runs = line.runs.size();
    for (const typeset::GlyphRun& run : line.runs) {
      for (const std::uint32_t ci : run.clusters) {
        const typeset::Cluster& c = measured->clusters()[ci];
        clusters.push_back({c.text.start, c.text.end, c.effective_advance()});
      }
    }
  }
  if (auto table = paragraphs::lazy::ascii_from_sample(measured->lines().size(), runs, clusters, measured->height())) {
    req.text = {};
    table->empty = layout_keyed(req);
    out = std::make_shared<const AsciiLine>(std::move(*table));
  }
  ascii_lines[key] = out;
  return out;
}

namespace {

std::uint32_t lazy_cost(const std::vector<Paragraph>& ps, std::uint64_t shaped_bytes) {
  std::uint64_t shaped = 0;
  for (const Paragraph& p : ps) shaped += p.shaped;
  std::uint64_t cost = ps.size() * 88 + shaped_bytes * 64 + (shaped > 0 ? shaped - 1 : 0) * 2048;
  cost = cost / 64 * 64 + 2048;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(cost, 0xFFFFFFFFull));
}

}  // namespace

std::optional<std::pair<std::shared_ptr<const ParagraphLayout>, bool>> TextSystem::fill_paragraphs(
    const ParagraphLayout& layout, std::uint64_t seconds, std::uint32_t nanos, float band_top, float band_bottom,
    float max_distance) {
  if (!layout.lazy) return std::nullopt;
  const std::shared_ptr<const paragraphs::lazy::Lazy> lz = layout.lazy;
  const auto began = std::chrono::steady_clock::now();
  std::vector<Paragraph> ps = layout.paragraphs;
  bool heights_changed = false;
  std::size_t shaped_now = 0;
  const std::span<const layout::span::Span> all_spans =
      lz->spans ? std::span<const layout::span::Span>(*lz->spans) : std::span<const layout::span::Span>();

  layout::shape::Request req;
  req.style = lz->style;
  req.no_wrap = lz->no_wrap;
  req.wrap = layout.wrap;
  req.align = layout.align;
  req.cache_mode = 1;
  req.scale = lz->scale;
  req.width = layout.max_width;

  for (;;) {
    if (shaped_now > 0) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
      const auto secs = static_cast<std::uint64_t>(ns / 1'000'000'000);
      const auto rest = static_cast<std::uint32_t>(ns % 1'000'000'000);
      if (secs > seconds || (secs == seconds && rest >= nanos)) break;
    }
    const auto from = std::partition_point(ps.begin(), ps.end(), [&](const Paragraph& p) { return p.top + p.height < band_top; });
    const std::size_t b = static_cast<std::size_t>(from - ps.begin());
    std::optional<std::size_t> fwd, back;
    for (std::size_t i = b; i < ps.size(); ++i) {
      if (!ps[i].shaped) {
        fwd = i;
        break;
      }
    }
    for (std::size_t i = b; i-- > 0;) {
      if (!ps[i].shaped) {
        back = i;
        break;
      }
    }
    const auto distance = [&](const Paragraph& p) {
      const float bottom = p.top + p.height;
      if (p.top <= band_bottom && bottom >= band_top) return 0.0f;
      return std::max(band_top - bottom, p.top - band_bottom);
    };
    std::optional<std::size_t> pick = fwd;
    if (back && (!fwd || distance(ps[*back]) < distance(ps[*fwd]))) pick = back;
    if (!pick || distance(ps[*pick]) > max_distance) break;
    const std::size_t i = *pick;
    if (ps[i].run) {
      std::vector<Paragraph> parts = paragraphs::lazy::split_run(*lz, layout.wrap, layout.max_width, ps, i, band_top, band_bottom);
      ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(i));
      ps.insert(ps.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(parts.begin()),
                std::make_move_iterator(parts.end()));
      continue;
    }
    Paragraph& p = ps[i];
    std::vector<layout::span::Span> spans;
    for (const layout::span::Span* s : paragraphs::keying::spans_over(all_spans, lz->spans_sorted, p.start, p.end)) {
      layout::span::Span c = *s;
      c.range.start = static_cast<std::uint32_t>(std::max<std::size_t>(s->range.start, p.start) - p.start);
      c.range.end = static_cast<std::uint32_t>(std::min<std::size_t>(s->range.end, p.end) - p.start);
      spans.push_back(c);
    }
    req.shape_key = p.key;
    req.text = std::string_view(*lz->text).substr(p.start, p.end - p.start);
    req.spans = spans;
    req.direction = p.flow == paragraphs::Flow::RightToLeft ? 2 : 1;
    SharedLayout l = layout_keyed(req);
    if (l->height() != p.height) heights_changed = true;
    p.height = l->height();
    p.width = l->width();
    p.full_width = l->full_width();
    p.layout = std::move(l);
    p.shaped = true;
    ++shaped_now;
  }

  // Restack: what was shaped may differ from its estimate, and multi-line layouts follow
  // the fraction of a pixel they now start at.
  double y = 0;
  float width = 0, full_width = 0;
  std::uint64_t shaped_bytes = 0;
  req.shape_key.reset();
  req.text = {};
  req.spans = {};
  for (Paragraph& p : ps) {
    if (p.shaped) {
      shaped_bytes += p.end - p.start;
      const float phase = p.layout->lines().size() > 1 ? static_cast<float>(y - std::floor(y)) : 0.0f;
      if (std::abs(phase - p.y_phase) > 0.00001f) {
        SharedLayout l = p.layout.use_count() > 1 ? std::make_shared<typeset::Layout>(*p.layout) : std::move(p.layout);
        break_and_align(*l, req, phase);
        stamp(l);
        p.height = l->height() - phase;
        p.width = l->width();
        p.full_width = l->full_width();
        p.layout = std::move(l);
      }
      p.y_phase = phase;
      p.top = static_cast<float>(phase != 0 ? std::floor(y) : std::round(y));
      y += p.height;
    } else {
      p.top = static_cast<float>(std::round(y));
      p.y_phase = 0;
      for (std::uint32_t k = 0; k < p.lines; ++k) y += lz->ascii->line_height;
    }
    width = paragraphs::lazy::lazy_nanmax(width, p.width);
    full_width = paragraphs::lazy::lazy_nanmax(full_width, p.full_width);
  }

  auto out = std::make_shared<ParagraphLayout>(layout);
  out->paragraphs = std::move(ps);
  out->width = width;
  out->full_width = full_width;
  out->height = static_cast<float>(y);
  if (std::all_of(out->paragraphs.begin(), out->paragraphs.end(), [](const Paragraph& p) { return p.shaped; })) {
    out->lazy.reset();
  }
  std::shared_ptr<const ParagraphLayout> shared = out;
  paragraphs[lz->cache_key] = {shared, layout.shape_key, commit, lazy_cost(shared->paragraphs, shaped_bytes), 0};
  if (last_paragraphs.get() == &layout) last_paragraphs = shared;
  return std::pair{shared, heights_changed};
}

void TextSystem::prepare_highlights(std::shared_ptr<const ParagraphLayout>& flow,
                                    std::span<const layout::span::TextHighlight> highlights) {
  for (const layout::span::TextHighlight& hl : highlights) {
    if (!flow || !flow->lazy) return;
    const std::string_view text = *flow->lazy->text;
    const std::size_t start = hl.range.start;
    const std::size_t end = std::min<std::size_t>(hl.range.end, text.size());
    if (start >= end) continue;
    const auto& ps = flow->paragraphs;
    const auto it = std::partition_point(ps.begin(), ps.end(), [&](const Paragraph& p) { return p.end < start; });
    const Paragraph* first = nullptr;
    const Paragraph* last = nullptr;
    for (auto q = it; q != ps.end() && q->start < end; ++q) {
      if (q->shaped) continue;
      if (first == nullptr) first = &*q;
      last = &*q;
    }
    if (first == nullptr) continue;
    const double lh = flow->lazy->ascii->line_height;
    const auto feeds_before = [&](const Paragraph& p, std::size_t at) {
      const std::size_t stop = std::clamp(at, p.start, p.end);
      return static_cast<double>(paragraphs::keying::count_newlines(text.substr(p.start, stop - p.start)));
    };
    const auto y1 = static_cast<float>(first->top + (feeds_before(*first, start) + 0.5) * lh);
    const auto y2 = static_cast<float>(last->top + (feeds_before(*last, end - 1) + 0.5) * lh);
    constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
    auto filled = fill_paragraphs(*flow, forever, 999'999'999, y1, y2, 0);
    if (!filled) continue;
    flow = filled->first;
    if (filled->second) {
      if (auto again = fill_paragraphs(*flow, forever, 999'999'999, y1, y2, std::numeric_limits<float>::infinity())) {
        flow = again->first;
      }
    }
  }
}

}  // namespace rivi_rodu
