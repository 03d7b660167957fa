#include <rivi_rodu/layout/inline_fit.hpp>
#include <rivi_rodu/layout/pretty.hpp>
#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace rivi_rodu::layout {

namespace {

// One code point at byte i and its length; a bad byte counts as one character.
std::pair<char32_t, std::uint32_t> pretty_decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::uint32_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + n > s.size()) return {b, 1};
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::uint32_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

bool pretty_boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

bool pretty_all_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [c, n] = pretty_decode(s, i);
    if (!typeset::is_white_space(c)) return false;
    i += n;
  }
  return true;
}

// The end of [start, end) once trailing White_Space is dropped.
std::uint32_t pretty_trim_end(std::string_view text, std::uint32_t start, std::uint32_t end) {
  while (end > start) {
    std::uint32_t b = end - 1;
    while (b > start && !pretty_boundary(text, b)) --b;
    if (!typeset::is_white_space(pretty_decode(text, b).first)) break;
    end = b;
  }
  return end;
}

bool pretty_has_isolate(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [c, n] = pretty_decode(s, i);
    if (c >= 0x2066 && c <= 0x2069) return true;
    i += n;
  }
  return false;
}

std::atomic<bool> pretty_switch{false};

}  // namespace

namespace pretty {

namespace {
std::optional<std::vector<TabStop>>& pretty_test_stops() {
  thread_local std::optional<std::vector<TabStop>> stops;
  return stops;
}

struct Candidate {
  std::uint32_t offset = 0;
  float start_x = 0;
  float end_x = 0;
  float penalty = 0;
};
struct Atom {
  std::uint32_t offset = 0;
  float x = 0;
  float width = 0;
  bool space = false;
};
}  // namespace

bool pretty_wrap() { return pretty_switch.load(std::memory_order_relaxed); }

std::vector<std::pair<std::size_t, float>> paragraph(const typeset::Layout& layout, std::size_t first,
                                                     std::size_t last, std::string_view text, float size, float scale,
                                                     float max_width) {
  const auto& lines = layout.lines();
  const std::size_t n = last - first + 1;
  if (n < 2 || scale <= 0) return {};
  for (std::size_t i = first; i <= last; ++i) {
    if (lines[i].ended_in_emergency()) return {};
    for (const typeset::GlyphRun& r : lines[i].runs) {
      if (r.direction == typeset::Direction::RightToLeft) return {};
    }
  }
  const typeset::Line& tail = lines[last];
  if (tail.metrics.advance - tail.metrics.trailing_whitespace >= max_width / 3) return {};
  const auto clamp = [&](std::uint32_t v) { return std::min<std::uint32_t>(v, static_cast<std::uint32_t>(text.size())); };
  if (pretty_has_isolate(text.substr(clamp(tail.text.start), clamp(tail.text.end) - clamp(tail.text.start)))) return {};

  const std::size_t w0 = last + 1 - std::min<std::size_t>(4, n);
  const std::uint32_t ws = clamp(lines[w0].text.start);
  const std::uint32_t we = pretty_trim_end(text, ws, clamp(tail.text.end));
  if (we <= ws) return {};
  std::vector<std::uint32_t> breaks;
  for (const typeset::BreakOpportunity& b : typeset::line_breaks(text.substr(ws, we - ws), typeset::Dictionaries::Off)) {
    const std::uint32_t at = ws + b.offset;
    if (at <= ws || at >= we) continue;
    // Only a last line that is one unbreakable piece is rebalanced.
    if (at > tail.text.start) return {};
    breaks.push_back(at);
  }

  std::vector<Atom> atoms;
  float x = 0;
  for (std::size_t li = w0; li <= last; ++li) {
    const typeset::Line& line = lines[li];
    for (const typeset::LineItem& item : line.items) {
      if (item.kind == typeset::LineItem::Kind::Box) {
        const typeset::PlacedBox& b = line.boxes[item.index];
        atoms.push_back({b.index, x, b.width, false});
        x += b.width;
        continue;
      }
      for (std::uint32_t ci : line.runs[item.index].clusters) {
        const typeset::Cluster& c = layout.clusters()[ci];
        atoms.push_back({c.text.start, x, c.effective_advance(), c.whitespace == typeset::Whitespace::Space});
        x += c.effective_advance();
      }
    }
  }
  std::vector<Candidate> cand{{ws, 0, 0, 0}};
  for (std::uint32_t b : breaks) {
    const auto it = std::find_if(atoms.begin(), atoms.end(), [&](const Atom& a) { return a.offset == b; });
    if (it == atoms.end()) continue;
    float end_x = 0;
    for (auto p = it; p != atoms.begin();) {
      --p;
      if (!p->space) {
        end_x = p->x + p->width;
        break;
      }
    }
    cand.push_back({b, it->x / scale, end_x / scale, 0});
  }
  float total = 0;
  for (auto p = atoms.rbegin(); p != atoms.rend(); ++p) {
    if (!p->space) {
      total = (p->x + p->width) / scale;
      break;
    }
  }
  cand.push_back({we, total, total, 0});
  const std::size_t m = cand.size();
  if (m < 5) return {};
  cand[m - 2].penalty = 10000;

  const float W = max_width / scale;
  const float K = 4 * size * W;
  const float NO_FIT = 1e12f;
  std::vector<float> best(m, 0);
  std::vector<std::size_t> count(m, 0), pred(m, 0);
  std::size_t allowed = 0;
  for (std::size_t j = 1; j < m; ++j) {
    const bool end = j == m - 1;
    const float limit = cand[j].end_x - (W + 0.015625f);
    float smallest = std::numeric_limits<float>::max();
    std::size_t chosen = j - 1;
    float c_last = 0;
    std::size_t next_allowed = allowed;
    for (std::size_t i = allowed; i < j; ++i) {
      if (best[i] + c_last >= smallest) continue;
      const bool fits = cand[i].start_x >= limit;
      float cost = NO_FIT;
      if (fits) {
        const float slack = cand[i].start_x - limit;
        cost = end ? 4 * cand[i].penalty : slack * slack;
        if (!end) c_last = cost;
      } else {
        next_allowed = std::max(next_allowed, i + 1);
      }
      const float sum = best[i] + cost;
      if (sum <= smallest) {
        smallest = sum;
        chosen = i;
      }
    }
    allowed = next_allowed;
    best[j] = K + cand[j].penalty + smallest;
    count[j] = count[chosen] + 1;
    pred[j] = chosen;
  }
  const std::size_t window = last - w0 + 1;
  if (count[m - 1] != window) return {};
  std::vector<std::size_t> path{m - 1};
  while (path.back() != 0) path.push_back(pred[path.back()]);
  std::reverse(path.begin(), path.end());  // start, breaks…, end
  bool same = true;
  for (std::size_t k = 1; k + 1 < path.size(); ++k) same = same && cand[path[k]].offset == lines[w0 + k].text.start;
  if (same) return {};
  std::vector<std::pair<std::size_t, float>> out;
  for (std::size_t k = 0; k + 1 < window; ++k) {
    const float w = scale * (cand[path[k + 1]].end_x - cand[path[k]].start_x) + 0.5f;
    out.emplace_back(w0 + k - first, w);
  }
  return out;
}

std::vector<line_break::Cap> caps(const typeset::Layout& layout, std::string_view text, float size, float scale,
                                  float max_width) {
  std::vector<line_break::Cap> out;
  const auto& lines = layout.lines();
  std::size_t p = 0;
  for (std::size_t i = 0; i < lines.size(); ++p) {
    std::size_t e = i;
    while (e + 1 < lines.size() && !lines[e].ended_explicitly()) ++e;
    for (const auto& [line, width] : paragraph(layout, i, e, text, size, scale, max_width)) {
      out.push_back({{p, line}, width});
    }
    i = e + 1;
  }
  return out;
}

std::vector<TabStop> mono_tab_stops(std::string_view text, std::span<const span::Span> spans, bool mono) {
  if (pretty_test_stops()) return *pretty_test_stops();
  const auto len = static_cast<std::uint32_t>(text.size());
  std::vector<TextRange> ranges;
  if (mono) {
    ranges.push_back({0, len});
  } else {
    std::vector<TextRange> raw;
    for (const span::Span& s : spans) {
      if (s.mono && s.range.start < s.range.end) raw.push_back({s.range.start, std::min(s.range.end, len)});
    }
    std::sort(raw.begin(), raw.end(), [](const TextRange& a, const TextRange& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (const TextRange& r : raw) {
      if (!ranges.empty() && r.start <= ranges.back().end) ranges.back().end = std::max(ranges.back().end, r.end);
      else ranges.push_back(r);
    }
  }
  std::vector<TabStop> out;
  for (const TextRange& r : ranges) {
    if (r.start >= r.end || !pretty_boundary(text, r.start) || !pretty_boundary(text, r.end)) continue;
    std::uint32_t column = 0;
    for (std::uint32_t i = r.start; i < r.end;) {
      const auto [c, n] = pretty_decode(text, i);
      if (c == U'\t') {
        const std::uint32_t cols = 4 - column % 4;
        out.push_back({i, cols});
        column += cols;
      } else if (c == U'\n') {
        column = 0;
      } else {
        ++column;
      }
      i += n;
    }
  }
  return out;
}

void set_tab_stops_for_test(std::optional<std::vector<TabStop>> stops) { pretty_test_stops() = std::move(stops); }

}  // namespace pretty

namespace inline_fit {

std::vector<LineHeightRange> mono_fits(const typeset::Layout& layout, std::string_view text,
                                       std::span<const span::Span> spans, const span::LayoutStyle& style, float scale,
                                       std::pair<float, float> extents) {
  std::vector<LineHeightRange> out;
  const float u = scale, v = style.size;
  const bool any_mono = std::any_of(spans.begin(), spans.end(), [](const span::Span& s) { return s.mono; });
  if (!any_mono || !(u > 0) || !(v > 0)) return out;
  const float F = u * (style.line_height > 0 ? style.line_height : 1.25f * v);
  const float A = std::round(u * extents.first * v);
  const float D = std::round(u * v * extents.second);
  const float H = A + std::floor((F - A - D) * 0.5f);
  const float B = F - H;
  const float R = F / (u * v);
  const auto len = static_cast<std::uint32_t>(text.size());
  for (const typeset::Line& line : layout.lines()) {
    for (const typeset::GlyphRun& run : line.runs) {
      if (run.text.empty()) continue;
      const span::Span* found = nullptr;
      for (const span::Span& s : spans) {
        if (s.mono || !s.size || !(*s.size < v) || s.range.start >= s.range.end || s.range.end > len) continue;
        if (run.text.start < s.range.start || run.text.start >= s.range.end) continue;
        if (!pretty_all_space(text.substr(s.range.start, s.range.end - s.range.start))) continue;
        found = &s;
      }
      if (found == nullptr || run.font_size > u * v + 0.001f) continue;
      const float box = R * run.font_size;
      const float a = std::round(run.ascent), d = std::round(run.descent);
      const float h0 = std::floor((box - a - d) * 0.5f);
      if (a + h0 <= H && box - (a + h0) <= B) continue;
      float height = 0;
      for (int t = 0; t < 64; ++t) {
        const float h = h0 - static_cast<float>(t);
        const float hh = std::min({box, B + a + h, a + d + 2 * h + 2 - 0.015625f});
        if (hh > 0 && a + h <= H && hh >= a + d + 2 * h) {
          height = hh;
          break;
        }
      }
      const float value = height / u;
      if (!out.empty() && out.back().range.end == run.text.start && out.back().height == value) {
        out.back().range.end = run.text.end;
      } else {
        out.push_back({{run.text.start, run.text.end}, value});
      }
    }
  }
  return out;
}

}  // namespace inline_fit

}  // namespace rivi_rodu::layout
