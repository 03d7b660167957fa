#include <veda/a11y/text/runs.hpp>

#include <veda/a11y/text/long_field.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/display.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/paragraphs/lazy.hpp>
#include <rivi_rodu/segmenter.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>

namespace veda::a11y::text::runs {

namespace {

using rivi_rodu::paragraphs::Piece;

std::size_t break_after(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text.substr(at).starts_with("\r\n")) return 2;
  return text[at] == '\n' ? 1 : 0;
}

// One cluster of a visual line, in points from the line's start offset.
struct Entry {
  std::size_t start = 0;
  std::size_t end = 0;
  float x = 0;
  float advance = 0;
  bool word = false;
  bool rtl = false;
};

// Word starts of the whole text: the segmenter's boundaries before a non-space character.
std::vector<std::uint32_t> word_boundaries(std::string_view text) {
  std::vector<std::uint32_t> b = rivi_rodu::segmenter::words(text);
  b.insert(b.begin(), 0);
  return b;
}

bool starts_word(const std::vector<std::uint32_t>& bounds, std::size_t at) {
  return std::binary_search(bounds.begin(), bounds.end(), static_cast<std::uint32_t>(at));
}

// What a secure field shows: its mask, also when the editor record itself was never
// switched to secure, so the secret can never reach a run.
std::string secure_display(const dudo_veru::TextEdit& edit) {
  if (edit.secure && !edit.revealed) return std::string(edit.masked_display().view());
  std::string out;
  for (char c : edit.text.view())
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out.append(dudo_veru::display::BULLET);
  return out;
}

float last_edge(const Line& run) {
  return run.positions.empty() ? 0.0f : run.positions.back() + run.widths.back();
}

// The line break after a paragraph of a flow joins its last run.
void finish_piece_newline(const Piece& piece, std::string_view text, std::size_t first_run, bool act,
                          bool rtl_at_zero, std::vector<Line>& runs) {
  if (!act || runs.size() <= first_run) return;
  const std::size_t len = break_after(text, piece.end);
  if (len == 0) return;
  if (piece.end > piece.start && text[piece.end - 1] == '\r' && runs.size() - first_run > 1 &&
      runs.back().start == piece.end && runs.back().end == piece.end) {
    runs.pop_back();
  }
  Line& last = runs.back();
  last.end += len;
  last.char_lens.push_back(static_cast<std::uint8_t>(len));
  last.positions.push_back(rtl_at_zero && last.rtl ? 0.0f : last.width);
  last.widths.push_back(0);
}

// The shaped lines of one paragraph as runs cut by direction.
void push_shaped(const Piece& piece, std::string_view text, Origin origin, const std::vector<std::uint32_t>& words,
                 std::vector<Line>& out) {
  const typeset::Layout& layout = *piece.layout;
  const auto& clusters = layout.clusters();
  bool first_line = true;
  std::vector<Entry> entries;
  for (const typeset::Line& line : layout.lines()) {
    const float top = line.top(), bottom = line.bottom();
    if (!std::isfinite(top) || !std::isfinite(bottom) || bottom < top) break;
    const std::size_t line_start = piece.content(line.text.start);
    const std::size_t line_end = piece.content(line.text.end);
    if (line_end > text.size() || line_start > line_end) break;
    const float offset = line.left();
    entries.clear();
    float right_edge = -INFINITY;
    for (std::uint32_t c = line.cluster_start; c < line.cluster_end && c < clusters.size(); ++c) {
      const typeset::Cluster& cl = clusters[c];
      const float width = layout.cluster_width(c);
      right_edge = std::max(right_edge, cl.x + width);
      const std::size_t a = piece.content(cl.text.start), b = piece.content(cl.text.end);
      if (b <= a || a < line_start || b > line_end) continue;
      entries.push_back({a, b, (cl.x - offset) / origin.scale, width / origin.scale,
                         cl.whitespace == typeset::Whitespace::None && starts_word(words, a), cl.rtl()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) { return l.start < r.start; });
    const float y = origin.y + (piece.top + top) / origin.scale;
    const float height = (bottom - top) / origin.scale;
    if (entries.empty()) {
      Line run;
      run.start = line_start;
      run.end = line_end;
      push_span_chunks(text, line_start, line_end, run, 0, 0);
      run.x = origin.x + offset / origin.scale;
      run.y = y;
      run.width = std::isfinite(right_edge) ? std::max(right_edge - offset, 0.0f) / origin.scale : 0.0f;
      run.height = height;
      run.rtl = piece.flow.is_rtl();
      out.push_back(std::move(run));
      first_line = false;
      continue;
    }
    std::size_t reached = line_start;
    bool first_group = true;
    for (std::size_t g = 0; g < entries.size();) {
      std::size_t h = g;
      while (h < entries.size() && entries[h].rtl == entries[g].rtl) ++h;
      const bool rtl = entries[g].rtl;
      float left = INFINITY, right = -INFINITY;
      for (std::size_t k = g; k < h; ++k) {
        left = std::min(left, entries[k].x);
        right = std::max(right, entries[k].x + std::max(entries[k].advance, 0.0f));
      }
      if (!std::isfinite(left) || !std::isfinite(right)) left = right = 0;
      Line run;
      run.start = reached;
      run.width = std::max(right - left, 0.0f);
      for (std::size_t k = g; k < h; ++k) {
        const Entry& e = entries[k];
        if (e.end <= reached) continue;
        const float adv = std::max(e.advance, 0.0f);
        const float pos = rtl ? right - (e.x + adv) : e.x - left;
        std::size_t from = std::max(e.start, reached);
        if (e.start > reached) {
          const std::size_t gap = e.start - reached;
          if (!run.char_lens.empty() && run.char_lens.back() + gap <= CHAR_BYTES) {
            run.char_lens.back() = static_cast<std::uint8_t>(run.char_lens.back() + gap);
          } else if (run.char_lens.empty() && e.end - reached < 256) {
            from = reached;  // the gap opens the entry's first character
          } else {
            push_span_chunks(text, reached, e.start, run, last_edge(run), 0);
          }
        }
        if (e.word) {
          const std::size_t n = run.char_lens.size();
          if (n <= 255 && (n > 0 || !(first_line && first_group))) run.word_starts.push_back(static_cast<std::uint8_t>(n));
        }
        push_span_chunks(text, from, e.end, run, pos, e.advance);
        reached = e.end;
      }
      run.end = reached;
      run.x = origin.x + offset / origin.scale + left;
      run.y = y;
      run.height = height;
      run.rtl = rtl;
      run.continued = !first_group;
      out.push_back(std::move(run));
      first_group = false;
      g = h;
    }
    // What the line holds after its last cluster (a hanging break) joins the last run.
    Line& last = out.back();
    if (line_end > reached) {
      if (!last.char_lens.empty() && last.char_lens.back() + (line_end - reached) <= CHAR_BYTES) {
        last.char_lens.back() = static_cast<std::uint8_t>(last.char_lens.back() + (line_end - reached));
      } else {
        push_span_chunks(text, reached, line_end, last, last.width, 0);
      }
      last.end = line_end;
    }
    for (auto it = out.end() - 1;; --it) {
      std::erase_if(it->word_starts, [&](std::uint8_t w) { return w >= it->char_lens.size(); });
      if (!it->continued || it == out.begin()) break;
    }
    first_line = false;
  }
}

// An estimated paragraph: printable ASCII measured with the estimate's advances.
bool push_estimated(const Piece& piece, std::string_view text, Origin origin, const rivi_rodu::paragraphs::lazy::AsciiLine& ascii,
                    float& running, std::vector<Line>& out) {
  const std::size_t end = std::min(piece.end, text.size());
  std::size_t at = piece.start;
  while (at <= end) {
    std::size_t nl = text.substr(0, end).find('\n', at);
    const bool last_piece = nl == std::string_view::npos;
    if (last_piece) nl = end;
    std::size_t stop = nl;
    if (!last_piece && stop > at && text[stop - 1] == '\r') --stop;
    Line run;
    run.start = at;
    float x = 0;
    for (std::size_t b = at; b < stop; ++b) {
      const auto c = static_cast<unsigned char>(text[b]);
      if (c < 0x20 || c > 0x7E) return false;
      const float w = ascii.advances[c - 0x20] / origin.scale;
      run.char_lens.push_back(1);
      run.positions.push_back(x);
      run.widths.push_back(w);
      x += w;
    }
    run.word_starts = rivi_rodu::segmenter::non_complex_word_starts(text.substr(at, stop - at), stop - at);
    run.width = run.positions.empty() ? 0.0f : run.positions.back() + std::max(run.widths.back(), 0.0f);
    std::size_t next = stop;
    if (!last_piece) {
      const std::size_t len = nl + 1 - stop;
      run.char_lens.push_back(static_cast<std::uint8_t>(len));
      run.positions.push_back(run.width);
      run.widths.push_back(0);
      next = nl + 1;
    }
    run.end = next;
    run.x = origin.x;
    run.y = origin.y + std::round(running) / origin.scale;
    run.height = ascii.line_height / origin.scale;
    running += ascii.line_height;
    out.push_back(std::move(run));
    if (last_piece) break;
    at = next;
  }
  return true;
}

}  // namespace

std::optional<Line> build_visual_line(const Piece& piece, std::size_t line_index, std::string_view text, Origin origin) {
  if (piece.layout == nullptr || line_index >= piece.layout->lines().size()) return std::nullopt;
  const typeset::Line& line = piece.layout->lines()[line_index];
  const float top = line.top(), bottom = line.bottom();
  if (!std::isfinite(top) || !std::isfinite(bottom) || bottom < top) return std::nullopt;
  const std::size_t line_start = piece.content(line.text.start);
  const std::size_t line_end = std::min(piece.content(line.text.end), text.size());
  if (line_start > line_end) return std::nullopt;
  const float offset = line.left();
  const auto& clusters = piece.layout->clusters();
  std::vector<std::uint32_t> words = rivi_rodu::segmenter::words(text.substr(line_start, line_end - line_start));
  std::vector<Entry> entries;
  float right_edge = offset;
  for (std::uint32_t c = line.cluster_start; c < line.cluster_end && c < clusters.size(); ++c) {
    const typeset::Cluster& cl = clusters[c];
    const float width = piece.layout->cluster_width(c);
    right_edge = std::max(right_edge, cl.x + width);
    const std::size_t a = piece.content(cl.text.start), b = piece.content(cl.text.end);
    if (b <= a || a < line_start || b > line_end) continue;
    const bool word = cl.whitespace == typeset::Whitespace::None &&
                      std::binary_search(words.begin(), words.end(), static_cast<std::uint32_t>(a - line_start));
    entries.push_back({a, b, (cl.x - offset) / origin.scale, width / origin.scale, word, false});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) { return l.start < r.start; });
  Line run;
  run.start = line_start;
  std::size_t reached = line_start;
  for (const Entry& e : entries) {
    if (e.end <= reached) continue;
    if (e.start > reached) {
      const std::size_t gap = e.start - reached;
      if (!run.char_lens.empty() && run.char_lens.back() + gap <= CHAR_BYTES) {
        run.char_lens.back() = static_cast<std::uint8_t>(run.char_lens.back() + gap);
      } else {
        push_span_chunks(text, reached, e.start, run, last_edge(run), 0);
      }
    }
    const std::size_t n = run.char_lens.size();
    if (e.word && n >= 1 && n <= 255) run.word_starts.push_back(static_cast<std::uint8_t>(n));
    push_span_chunks(text, std::max(e.start, reached), e.end, run, e.x, e.advance);
    reached = e.end;
  }
  const float width = std::max(right_edge - offset, 0.0f) / origin.scale;
  if (line_end > reached) push_span_chunks(text, reached, line_end, run, width, 0);
  run.end = std::max(reached, line_end);
  run.x = origin.x + offset / origin.scale;
  run.y = origin.y + (top + piece.top) / origin.scale;
  run.width = width;
  run.height = (bottom - top) / origin.scale;
  run.rtl = piece.flow.is_rtl();
  return run;
}

void push_piece_lines_in(const Piece& piece, std::string_view text, Origin origin,
                         std::optional<std::pair<float, float>> window, std::size_t maximum, std::vector<Line>& out) {
  if (out.size() >= maximum) return;
  const std::size_t first = out.size();
  if (!piece.whole && piece.start == piece.end) {
    if (window && !(piece.top <= window->second && window->first <= piece.top + piece.height)) return;
    Line empty;
    empty.start = empty.end = piece.start;
    empty.x = origin.x;
    empty.y = origin.y + piece.top / origin.scale;
    empty.height = piece.height / origin.scale;
    empty.rtl = piece.flow.is_rtl();
    out.push_back(std::move(empty));
    finish_piece_newline(piece, text, first, true, true, out);
    return;
  }
  if (piece.layout == nullptr) return;
  const auto& all = piece.layout->lines();
  std::size_t k = 0;
  if (window) {
    k = static_cast<std::size_t>(std::partition_point(all.begin(), all.end(), [&](const typeset::Line& l) {
                                   return piece.top + l.bottom() < window->first;
                                 }) - all.begin());
  }
  bool took_last = false;
  for (; k < all.size() && out.size() < maximum; ++k) {
    if (window && piece.top + all[k].top() > window->second) break;
    if (auto run = build_visual_line(piece, k, text, origin)) out.push_back(std::move(*run));
    took_last = k + 1 == all.size();
  }
  if (took_last && out.size() > first) finish_piece_newline(piece, text, first, !piece.whole, true, out);
}

std::vector<Line> lines(const rivi_rodu::paragraphs::TextLayout& layout, std::string_view text, Origin origin) {
  std::vector<Line> out;
  const rivi_rodu::paragraphs::TextFlow flow = layout.flow();
  const auto* paragraphs = layout.paragraphs();
  const auto ascii = paragraphs ? paragraphs->waiting_ascii() : nullptr;
  const std::vector<std::uint32_t> words = word_boundaries(text);
  float running = 0;
  auto pieces = flow.pieces();
  while (auto piece = pieces.next()) {
    const std::size_t first = out.size();
    if (piece->is_shaped && piece->layout != nullptr) {
      push_shaped(*piece, text, origin, words, out);
    } else if (!ascii || !push_estimated(*piece, text, origin, *ascii, running, out)) {
      return out;
    } else {
      finish_piece_newline(*piece, text, first, !piece->whole, false, out);
      continue;
    }
    if (out.size() == first && !piece->whole) {
      Line empty;
      empty.start = empty.end = piece->start;
      empty.x = origin.x;
      empty.y = origin.y + piece->top / origin.scale;
      empty.height = piece->height / origin.scale;
      empty.rtl = piece->flow.is_rtl();
      out.push_back(std::move(empty));
    }
    finish_piece_newline(*piece, text, first, !piece->whole, false, out);
    running += piece->height;
  }
  return out;
}

std::optional<std::size_t> layout_end_byte(const rivi_rodu::paragraphs::TextLayout& layout, std::string_view text) {
  if (text.empty()) return 0;
  const auto* paragraphs = layout.paragraphs();
  if (paragraphs && paragraphs->paragraphs.empty()) return 0;
  const rivi_rodu::paragraphs::TextFlow flow = layout.flow();
  const Piece last = flow.piece_at(std::numeric_limits<std::size_t>::max());
  std::size_t candidate = 0;
  if (!last.is_shaped || last.layout == nullptr) {
    candidate = last.end;
  } else if (last.layout->lines().empty()) {
    candidate = last.start;
  } else {
    candidate = last.content(last.layout->lines().back().text.end);
  }
  if (candidate > text.size()) return std::nullopt;
  if (!last.whole) candidate += break_after(text, candidate);
  if (candidate > text.size()) return std::nullopt;
  return candidate;
}

Origin a11y_text_origin(const runtime::RuntimeCore& core, std::size_t index, const el::text_spec::TextSpec& spec,
                        const rivi_rodu::paragraphs::TextLayout& layout) {
  const auto& n = core.tree.nodes.at(index);
  const float z = n.zoom > 0 ? std::max(n.zoom, 0.0001f) : 1.0f;
  const float window = core.scale > 0 ? core.scale : 1.0f;
  Origin o;
  o.x = n.rect[0] + z * n.padding[0];
  o.y = n.rect[1] + z * n.padding[1];
  if (!spec.wrap) {
    const float right = n.rect[2] - z * n.padding[2];
    float laid = 0;
    if (const auto* whole = layout.whole()) {
      laid = *whole ? (*whole)->width() : 0.0f;
    } else if (const auto* p = layout.paragraphs()) {
      laid = p->width;
    }
    const float width = std::max(std::ceil((z * laid - 0.001f) * 64), 0.0f) / 64 / window;
    const bool rtl = layout.flow().flow().is_rtl();
    if (spec.align == 0 && rtl) {
      o.x = right - width;
    } else if (spec.align == 1) {
      o.x += (right - o.x - width) * 0.5f;
    } else if (spec.align == 2 && !rtl) {
      o.x = right - width;
    }
  }
  if (n.input && n.input->single_line) {
    const auto& scrolls = core.paint.content.input_scroll;
    if (auto it = scrolls.find(n.path); it != scrolls.end()) o.x -= z * it->second;
  }
  o.scale = window / z;
  return o;
}

std::optional<NodeRuns> a11y_lines(const runtime::RuntimeCore& core, std::size_t index) {
  if (long_field::a11y_uses_long_field(core, index)) return std::nullopt;
  const auto& n = core.tree.nodes.at(index);
  if (!n.text || !n.text_layout || n.elision) return std::nullopt;
  const el::text_spec::TextSpec& spec = *n.text;
  const rivi_rodu::paragraphs::TextLayout& layout = *n.text_layout;
  if (const auto* p = layout.paragraphs(); p && p->lazy && !spec.paragraphs) return std::nullopt;
  NodeRuns out;
  if (n.input && n.input->edit) {
    const auto& edit = *n.input->edit;
    if (n.input->secure || spec.secure) {
      out.owned = secure_display(edit);
      out.is_owned = true;
    } else if (edit.composition) {
      out.owned = std::string(edit.display().text.view());
      out.is_owned = true;
    } else {
      out.borrowed = edit.text.view();
    }
  } else {
    out.borrowed = spec.text;
  }
  const std::string_view text = out.text();
  if (!spec.paragraphs && text.size() > long_field::LONG_BYTES) return std::nullopt;
  if (layout_end_byte(layout, text) != text.size()) return std::nullopt;
  out.lines = lines(layout, text, a11y_text_origin(core, index, spec, layout));
  if (out.lines.size() > MAX_RUNS) return std::nullopt;
  std::size_t covered = 0;
  for (const Line& l : out.lines) {
    if (l.start != covered) return std::nullopt;
    std::size_t sum = 0;
    for (auto len : l.char_lens) sum += len;
    if (sum != l.end - l.start) return std::nullopt;
    covered = l.end;
  }
  if (covered != text.size()) return std::nullopt;
  return out;
}

void push_span_chunks(std::string_view text, std::size_t start, std::size_t end, Line& line, float position,
                      float width) {
  end = std::min(end, text.size());
  bool first = true;
  while (start < end) {
    std::size_t take = std::min(end - start, CHAR_BYTES);
    // Back off to a character start, unless that would leave nothing.
    std::size_t cut = take;
    while (cut > 0 && start + cut < end && (static_cast<unsigned char>(text[start + cut]) & 0xC0) == 0x80) --cut;
    if (cut > 0) take = cut;
    line.char_lens.push_back(static_cast<std::uint8_t>(take));
    line.positions.push_back(first ? position : position + width);
    line.widths.push_back(first ? width : 0.0f);
    first = false;
    start += take;
  }
}

std::optional<std::pair<std::size_t, std::size_t>> position(const std::vector<Line>& lines, std::size_t offset) {
  if (lines.empty()) return std::nullopt;
  std::size_t r = 0;
  while (r + 1 < lines.size() && lines[r].end <= offset) ++r;
  const Line& line = lines[r];
  std::size_t at = line.start;
  for (std::size_t k = 0; k < line.char_lens.size(); ++k) {
    at += line.char_lens[k];
    if (at > offset) return std::pair{r, k};
  }
  return std::pair{r, line.char_lens.size()};
}

std::optional<std::size_t> a11y_drawn_len(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& n = core.tree.nodes.at(index);
  if (!n.input) return n.text ? std::optional(n.text->text.size()) : std::nullopt;
  if (!n.input->edit) return std::nullopt;
  const auto& edit = *n.input->edit;
  if (n.input->secure || (n.text && n.text->secure)) return secure_display(edit).size();
  const std::size_t model = edit.text.size();
  if (!edit.composition) return model;
  // The preedit replaces the selected model range as the display draws it.
  const auto [lo, hi] = edit.range();
  const std::size_t replaced = hi > lo ? std::min(hi, model) - std::min(lo, model) : 0;
  return model - replaced + edit.composition->text.view().size();
}

}  // namespace veda::a11y::text::runs
