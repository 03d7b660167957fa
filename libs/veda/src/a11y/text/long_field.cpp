#include <veda/a11y/text/long_field.hpp>

#include <veda/a11y/tree.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/core.hpp>
#include <veda_layout/hash.hpp>
#include <dudo_veru/display.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <charconv>
#include <string>

namespace veda::a11y::text::long_field {

namespace {

using veda_layout::hash::fx_add;

std::uint64_t float_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

double round32(double v) { return std::round(v * 32) / 32; }

std::string number(std::uint64_t v, int base) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, end);
}

// What the field shows: the masked text never reaches here (secure fields are not long).
std::string displayed(const dudo_veru::TextEdit& edit) {
  return edit.composition ? std::string(edit.display().text.view()) : std::string(edit.text.view());
}

std::optional<Composition> composition_of(const dudo_veru::TextEdit& edit) {
  if (!edit.composition) return std::nullopt;
  const auto [lo, hi] = edit.range();
  const std::size_t model = edit.text.size();
  Composition c;
  c.start = std::min(lo, model);
  c.replaced_end = std::max(std::min(hi, model), c.start);
  c.length = edit.composition->text.view().size();
  c.caret = edit.composition->cursor ? std::min(edit.composition->cursor->second, c.length) : c.length;
  return c;
}

std::size_t model_start(std::size_t d, const std::optional<Composition>& c) {
  if (!c) return d;
  if (d <= c->start) return d;
  if (d < c->start + c->length) return c->replaced_end;
  return d - c->length + (c->replaced_end - c->start);
}

std::size_t model_end(std::size_t d, const std::optional<Composition>& c) {
  if (!c) return d;
  if (d < c->start) return d;
  if (d < c->start + c->length) return c->replaced_end;
  return d - c->length + (c->replaced_end - c->start);
}

bool caret_flag(const dudo_veru::TextEdit& edit) {
  return edit.focused && edit.anchor == edit.caret && edit.upstream;
}

}  // namespace

bool a11y_uses_long_field(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& n = core.tree.nodes.at(index);
  if (!n.input || !n.text || !n.text_layout || n.input->secure || n.text->secure) return false;
  if (n.elision) return true;
  if (const auto* p = n.text_layout->paragraphs(); p && p->lazy) return true;
  const std::size_t model = n.input->edit ? n.input->edit->text.size() : 0;
  if (model > LONG_BYTES || n.text->text.size() > LONG_BYTES) return true;
  const auto drawn = runs::a11y_drawn_len(core, index);
  if (!drawn) return false;
  if (*drawn > LONG_BYTES || *drawn != n.text->text.size()) return true;
  return runs::layout_end_byte(*n.text_layout, n.text->text) != *drawn;
}

std::uint64_t text_identity(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& n = core.tree.nodes.at(index);
  if (!n.text_layout) return 0;
  // Hashed from the text itself: a layout object's address is reused after free, and an
  // edit that keeps the length and both ends must still change the identity.
  std::string_view text = n.text ? std::string_view(n.text->text) : std::string_view();
  std::string shown;
  if (n.input && n.input->edit) {
    shown = displayed(*n.input->edit);
    text = shown;
  }
  const std::uint64_t h = fx_add(veda_layout::hash::FxStr{}(text), text.size());
  return h == 0 ? 1 : h;
}

runs::Line fold_line_preedit(std::string_view model, const runs::Line& line, const Composition& c) {
  runs::Line out = line;
  out.char_lens.clear();
  out.positions.clear();
  out.widths.clear();
  out.word_starts.clear();
  const std::size_t a = c.start, e = c.start + c.length, caret = c.start + std::min(c.caret, c.length);
  float ext_left = INFINITY, ext_right = -INFINITY;
  std::optional<float> caret_x;
  bool emitted = false;
  auto emit = [&] {
    if (emitted) return;
    emitted = true;
    const bool set = std::isfinite(ext_left);
    const float left = set ? ext_left : (line.rtl ? line.width : 0.0f);
    const float right = set ? ext_right : (line.rtl ? line.width : 0.0f);
    if (line.start > a) {
      if (caret >= line.start && caret <= line.end && caret_x) {
        out.char_lens.push_back(0);
        out.positions.push_back(*caret_x);
        out.widths.push_back(0);
      }
    } else if (c.replaced_end > c.start) {
      runs::push_span_chunks(model, c.start, c.replaced_end, out, left, std::max(right - left, 0.0f));
    } else {
      out.char_lens.push_back(0);
      out.positions.push_back(caret_x ? *caret_x : (line.rtl ? left : right));
      out.widths.push_back(0);
    }
  };
  std::size_t at = line.start;
  for (std::size_t k = 0; k < line.char_lens.size(); ++k) {
    const std::size_t s = at, t = at + line.char_lens[k];
    at = t;
    const float l = line.positions[k], r = line.positions[k] + std::max(line.widths[k], 0.0f);
    if (t <= a) {
      out.char_lens.push_back(line.char_lens[k]);
      out.positions.push_back(line.positions[k]);
      out.widths.push_back(line.widths[k]);
      continue;
    }
    if (s < e) {
      ext_left = std::min(ext_left, l);
      ext_right = std::max(ext_right, r);
      const float lead = line.rtl ? r : l, trail = line.rtl ? l : r;
      if (caret <= s && !caret_x) {
        caret_x = lead;
      } else if (caret >= t) {
        caret_x = trail;
      } else if (caret > s && caret < t) {
        caret_x = (l + r) / 2;
      }
      continue;
    }
    emit();
    out.char_lens.push_back(line.char_lens[k]);
    out.positions.push_back(line.positions[k]);
    out.widths.push_back(line.widths[k]);
  }
  emit();
  return out;
}

std::vector<std::pair<axtree::NodeId, axtree::Node>> a11y_build_lines_box(const runtime::RuntimeCore& core,
                                                                          std::size_t index, const View& view) {
  const auto& n = core.tree.nodes.at(index);
  const axtree::NodeId base = tree::element_id(n.id);
  std::vector<std::pair<axtree::NodeId, axtree::Node>> out;
  axtree::Node box;
  box.role = axtree::Role::Unknown;
  box.class_name = std::string(BOX_CLASS);
  out.emplace_back(base + tree::LINE_BOX, std::move(box));
  if (!n.input || !n.input->edit) return out;
  const dudo_veru::TextEdit& edit = *n.input->edit;
  out[0].second.author_id = number(text_identity(core, index), 16) + (caret_flag(edit) ? ":1" : ":0");
  if (!n.text || !n.text_layout || n.elision) return out;

  const std::string shown = displayed(edit);
  const rivi_rodu::paragraphs::TextLayout& layout = *n.text_layout;
  const auto flow = layout.flow();
  const runs::Origin origin = runs::a11y_text_origin(core, index, *n.text, layout);
  const float total = flow.spec_height(runtime::commit::text_layout::layout_style(*n.text), 1, true);
  std::vector<runs::Line> lines;
  if (view.band_top < view.band_bottom) {
    const float bottom = (view.band_bottom - origin.y) * origin.scale;
    const float top = (view.band_top - origin.y) * origin.scale;
    if (bottom >= 0 && top <= total) {
      const float lo = std::max(top, 0.0f), hi = std::max(bottom, lo);
      auto pieces = flow.pieces_in(lo, hi);
      while (auto piece = pieces.next()) {
        if (!piece->is_shaped) continue;
        runs::push_piece_lines_in(*piece, shown, origin, std::pair{lo, hi}, MAX_LINES, lines);
        if (lines.size() >= MAX_LINES) break;
      }
    }
  }
  // The caret's line, wherever it is drawn.
  if (edit.focused && lines.size() < MAX_LINES) {
    std::size_t caret = edit.composition ? runtime::commit::text_layout::caret_index(edit, shown.size())
                                         : edit.display_index(edit.caret);
    caret = std::min(caret, shown.size());
    const bool covered = std::any_of(lines.begin(), lines.end(), [&](const runs::Line& l) {
      if (l.start <= caret && caret < l.end) return true;
      if (caret < shown.size() && l.start == caret && l.end == caret) return true;
      return caret == shown.size() && l.start < caret && l.end == caret && !shown.ends_with('\n');
    });
    if (!covered) {
      std::vector<runs::Line> extra;
      const auto piece = flow.piece_at(caret);
      if (piece.is_shaped && piece.layout != nullptr) {
        const auto& all = piece.layout->lines();
        if (all.empty() || (!piece.whole && piece.start == piece.end)) {
          runs::push_piece_lines_in(piece, shown, origin, std::nullopt, 1, extra);
        } else {
          const bool upstream = caret_flag(edit);
          const auto it = std::partition_point(all.begin(), all.end(), [&](const typeset::Line& l) {
            const std::size_t end = piece.content(l.text.end);
            return upstream ? end < caret : end <= caret;
          });
          const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(it - all.begin()), all.size() - 1);
          if (auto run = runs::build_visual_line(piece, k, shown, origin)) extra.push_back(std::move(*run));
        }
      }
      for (auto& run : extra) {
        const auto at = std::partition_point(lines.begin(), lines.end(),
                                             [&](const runs::Line& l) { return l.start < run.start; });
        lines.insert(at, std::move(run));
      }
    }
  }

  const auto comp = composition_of(edit);
  const std::string_view model = edit.text.view();
  for (std::size_t k = 0; k < lines.size() && k < MAX_LINES; ++k) {
    runs::Line line = lines[k];
    if (comp && line.start < comp->start + comp->length && line.end > comp->start) line = fold_line_preedit(model, line, *comp);
    const std::size_t start = std::min(model_start(line.start, comp), model.size());
    const std::size_t end = model_end(line.end, comp);
    axtree::Node rec;
    rec.role = axtree::Role::Unknown;
    rec.class_name = std::string(LINE_CLASS);
    rec.author_id = number(start, 10) + ":" + number(end, 10);
    rec.text_direction = line.rtl ? axtree::TextDirection::RightToLeft : axtree::TextDirection::LeftToRight;
    const double x0 = line.x + view.offset_x, y0 = line.y + view.offset_y;
    rec.bounds = axtree::Rect{round32(x0), round32(y0), round32(x0 + line.width), round32(y0 + line.height)};
    rec.character_lengths = std::move(line.char_lens);
    rec.character_positions = std::move(line.positions);
    rec.character_widths = std::move(line.widths);
    const axtree::NodeId id = base + k + 1;
    out[0].second.children.push_back(id);
    out.emplace_back(id, std::move(rec));
  }
  return out;
}

std::uint64_t a11y_lines_box_print(const runtime::RuntimeCore& core, std::size_t index, const View& view) {
  const auto& n = core.tree.nodes.at(index);
  std::uint64_t h = fx_add(0, n.text_layout ? (n.text_layout->is_whole() ? 1 : 2) : 0);
  h = fx_add(h, text_identity(core, index));
  h = fx_add(h, n.text ? n.text->text.size() : 0);
  h = fx_add(h, float_bits(core.scale));
  for (float v : {view.offset_x, view.offset_y, view.band_top, view.band_bottom}) h = fx_add(h, float_bits(v));
  for (float v : n.rect) h = fx_add(h, float_bits(v));
  h = fx_add(h, float_bits(n.zoom));
  if (n.input && n.input->single_line) {
    const auto& scrolls = core.paint.content.input_scroll;
    if (auto it = scrolls.find(n.path); it != scrolls.end()) h = fx_add(h, float_bits(it->second));
  }
  if (n.input && n.input->edit) {
    const auto& e = *n.input->edit;
    h = fx_add(h, e.focused);
    h = fx_add(h, e.anchor);
    h = fx_add(h, e.caret);
    h = fx_add(h, caret_flag(e));
    h = fx_add(h, e.text.size());
    if (const auto c = composition_of(e)) {
      h = fx_add(h, 1);
      h = fx_add(h, c->length);
      h = fx_add(h, c->caret);
    }
  }
  return h;
}

}  // namespace veda::a11y::text::long_field
