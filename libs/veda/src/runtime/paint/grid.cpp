// Grid painting: rows culled against the clip, laid out once per scale and width, and
// replayed from their drawn instances while nothing that shapes them changed.
#include <veda/runtime/paint/grid.hpp>

#include <veda/el/grid.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/grid_lines.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/shape.hpp>
#include <veda/runtime/paint/state.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>
#include <zevo_zovi/shape.hpp>

#include "word_hash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace veda::runtime::paint {
namespace {

using render::instance::Instance;
using Rect4 = std::array<float, 4>;

const el::text_spec::TextSpec& plain_spec() {
  static const el::text_spec::TextSpec spec;
  return spec;
}

float grid_line_height(const el::text_spec::TextSpec& spec) {
  float h = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
  for (const auto& sp : spec.spans)
    if (sp.size) h = std::max(h, 1.25f * *sp.size);
  return h;
}

std::shared_ptr<typeset::Layout> lay_grid_text(rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec,
                                               const std::string& s, float scale, float width) {
  if (s.empty()) return nullptr;
  auto in = commit::text_layout::layout_input(spec, false, scale);
  in.shape_key.reset();  // the spec's key is for its own text
  in.text = s;
  in.blocks = {};
  in.pills = {};
  in.allow_paragraphs = false;
  in.force_paragraphs = false;
  return text.layout_for_spec(in, spec.wrap ? 1 : 0, commit::text_layout::layout_align(spec), scale, width);
}

// Where a row's glyphs went in the atlas; `cacheable` drops once a glyph came from elsewhere.
struct AtlasUse {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pages;
  bool cacheable = true;
};

struct GridText {
  const std::shared_ptr<typeset::Layout>* layout = nullptr;
  const el::text_spec::TextSpec* spec = nullptr;
  std::array<float, 2> at{};
  Rect4 clip{};
  Rect4 fade{};
  float alpha = 1;
  float scale = 1;
  bool srgb = false;
};

void paint_grid_text(rivi_rodu::TextSystem& text, rizo_zozod::pixels::ImageAtlas* images, const GridText& g,
                     std::vector<rivi_rodu::atlas::GlyphQuad>& scratch,
                     std::vector<rivi_rodu::layout::decorations::PaintedDeco>& decos, std::vector<Instance>& list,
                     std::uint64_t& glyphs, std::uint32_t& row_glyphs, AtlasUse& use) {
  const auto& spec = *g.spec;
  const std::span<const rivi_rodu::layout::span::Span> spans = spec.spans;
  // 1. Decorations.
  decos.clear();
  text.decorations_with_rings(**g.layout, spans, {}, {g.at[0], g.at[1]}, 0, g.scale, decos);
  for (const auto& d : decos) {
    Instance i;
    i.rect = {d.x, d.y, d.width, d.height};
    i.radii = {d.radius, d.radius, d.radius, d.radius};
    i.fill = blend::premul({d.color[0], d.color[1], d.color[2], d.color[3]}, g.srgb, g.alpha);
    i.params = {0, 0, 0, 1};
    if (d.ring) {
      i.border = blend::premul({d.ring->color[0], d.ring->color[1], d.ring->color[2], d.ring->color[3]}, g.srgb,
                               g.alpha);
      i.params = {d.ring->width, 0, 0, g.alpha};
    }
    i.clip = g.clip;
    i.fade = render::instance::pack_fade(g.fade, g.clip, g.clip);
    if (i.fill[3] > 0.0005f || i.border[3] > 0.0005f) list.push_back(i);
  }
  // 2. Glyphs of the clip's rows, widened by a line.
  const float h = grid_line_height(spec) * g.scale;
  const float top = g.clip[1] - g.at[1] - h, bottom = g.clip[3] - g.at[1] + h;
  const zevo_zovi::Color ink = spec.color;
  text.set_glyph_inks({ink.r, ink.g, ink.b}, spans);
  scratch.clear();
  text.glyphs_in_band_cached(*g.layout, g.at, false, scratch, 1, top, bottom);
  // 3. Instances.
  for (const auto& q : scratch) {
    const auto& r = q.rect;
    if (r[0] > g.clip[2] || r[1] > g.clip[3] || r[0] + r[2] < g.clip[0] || r[1] + r[3] < g.clip[1]) continue;
    zevo_zovi::Color c = ink;
    if (q.ink > 0 && q.ink <= spans.size() && spans[q.ink - 1].color) {
      const auto& sc = *spans[q.ink - 1].color;
      c = {sc[0], sc[1], sc[2], sc[3]};
    }
    const auto inst = helpers::glyph_or_image(q, text, images, blend::premul(c, g.srgb, g.alpha), g.clip, g.fade, 0);
    // 4. Atlas use: a glyph from elsewhere (an image, an outline) keeps the row from replaying.
    if (q.kind != 0 || q.image != 0) use.cacheable = false;
    if (!inst) continue;
    list.push_back(*inst);
    ++glyphs;
    ++row_glyphs;
    if (q.kind == 0 && q.image == 0) {
      const auto page = static_cast<std::uint32_t>(q.uv[1]) >> 11;
      const auto area = static_cast<std::uint64_t>(std::trunc(r[3] * r[2] * (q.slot_kind != 0 ? 3.0f : 1.0f)));
      const auto it = std::find_if(use.pages.begin(), use.pages.end(), [&](const auto& e) { return e.first == page; });
      if (it == use.pages.end()) use.pages.emplace_back(page, area);
      else it->second += area;
    }
  }
}

}  // namespace

namespace state {

void PaintState::paint_grid(const grid::GridPaint& g, rivi_rodu::TextSystem& text,
                            rizo_zozod::pixels::ImageAtlas* images, std::vector<Instance>& list,
                            std::uint64_t& glyphs) {
  if (!g.grid) return;
  const el::grid::Grid& grid = *g.grid;
  const float s = g.scale;
  // 1. One text for the whole grid.
  text.begin_text(g.node, false);
  // 2. The grid origin in points on the device grid; its fraction rides along.
  const float ox = g.box[0] - std::floor(g.box[0]), oy = g.box[1] - std::floor(g.box[1]);
  const std::array<float, 2> origin{std::floor(g.box[0]) / s, std::floor(g.box[1]) / s};
  const auto col_x = [&](std::uint32_t c) { return grid::grid_line(origin[0] + c * grid.cell_width, s, ox); };
  const float left = col_x(0), right = col_x(grid.columns);
  const float total = right - left;
  const auto packed = render::instance::pack_fade(g.fade, g.clip, g.clip);
  auto& scratch = content.glyph_scratch;
  auto& decos = content.decos;
  for (std::size_t r = 0; r < grid.rows.size(); ++r) {
    const el::grid::GridRow& row = grid.rows[r];
    const float y0 = grid::grid_line(origin[1] + static_cast<float>(r) * grid.row_height, s, oy);
    const float y1 = grid::grid_line(origin[1] + static_cast<float>(r + 1) * grid.row_height, s, oy);
    // 3. Culling.
    if (y0 > g.clip[3] || y1 < g.clip[1]) continue;
    // 4. The drawn row's key.
    WordHash wh;
    for (float v : {left, y0, right, y1}) wh.add(v);
    for (float v : g.clip) wh.add(v);
    for (const std::uint32_t v : packed) wh.add(std::uint64_t{v});
    wh.add(g.alpha);
    wh.add(s);
    wh.add(g.node);
    wh.add(text.emit_key());
    wh.add(std::uint64_t{g.srgb});
    auto drawn = row.drawn.borrow();
    if (drawn.value && drawn.value->key == wh.h) {
      list.insert(list.end(), drawn.value->instances.begin(), drawn.value->instances.end());
      for (const auto& [page, area] : drawn.value->pages) text.atlas.touch_page(page, area);
      glyphs += drawn.value->glyphs;
      continue;
    }
    // 5. The laid row, kept while the scale and the width hold.
    const auto& row_spec = row.spec ? *row.spec : plain_spec();
    auto laid = row.laid.borrow();
    if (!laid.value || laid.value->scale != s || laid.value->width != total) {
      auto next = std::make_shared<grid::LaidRow>();
      next->scale = s;
      next->width = total;
      next->row = lay_grid_text(text, row_spec, row.text, s, total);
      if (next->row) {
        next->row_width = next->row->width();
        next->rtl = next->row->is_rtl();
      }
      next->cells.reserve(row.cells.size());
      for (const auto& cell : row.cells)
        next->cells.push_back(
            lay_grid_text(text, cell.spec ? *cell.spec : row_spec, cell.text, s, std::numeric_limits<float>::infinity()));
      laid.value = std::move(next);
    }
    const grid::LaidRow& lr = *laid.value;
    const std::size_t first = list.size();
    std::uint32_t row_glyphs = 0;
    AtlasUse use;
    // 6. Bands.
    for (const auto& b : row.bands) {
      const float a = g.alpha * b.color[3];
      if (!(a > 0.0005f)) continue;
      Instance i;
      const float bx0 = col_x(b.first), bx1 = col_x(b.end);
      i.rect = {bx0, y0, bx1 - bx0, y1 - y0};
      i.fill = blend::premul({b.color[0], b.color[1], b.color[2], b.color[3]}, g.srgb, g.alpha);
      i.params = {0, 0, 0, 1};
      i.clip = g.clip;
      i.fade = packed;
      list.push_back(i);
    }
    // 7. The row's own text, aligned unless its spec places its lines itself.
    if (lr.row) {
      const float x = row_spec.layout_places_lines
                          ? left
                          : grid::grid_text_x(row_spec.align, lr.rtl || g.rtl, left, right, lr.row_width);
      float span_l = left, span_r = right;
      const float quantised = std::trunc(total * 64) / 64;
      if (lr.row_width <= total + 0.5f) {
        const float need = std::max(lr.row_width, quantised);
        if (lr.rtl) span_l = std::min(span_l, span_r - need);
        else span_r = std::max(span_r, span_l + need);
      }
      GridText t;
      t.layout = &lr.row;
      t.spec = &row_spec;
      t.at = {x, y0};
      t.clip = {std::max(g.clip[0], span_l), g.clip[1], std::min(g.clip[2], span_r), g.clip[3]};
      t.fade = g.fade;
      t.alpha = g.alpha;
      t.scale = s;
      t.srgb = g.srgb;
      paint_grid_text(text, images, t, scratch, decos, list, glyphs, row_glyphs, use);
    }
    // 8. Cells at their columns.
    for (std::size_t c = 0; c < row.cells.size() && c < lr.cells.size(); ++c) {
      if (!lr.cells[c]) continue;
      GridText t;
      t.layout = &lr.cells[c];
      t.spec = row.cells[c].spec ? row.cells[c].spec.get() : &row_spec;
      t.at = {col_x(row.cells[c].column), y0};
      t.clip = g.clip;
      t.fade = g.fade;
      t.alpha = g.alpha;
      t.scale = s;
      t.srgb = g.srgb;
      paint_grid_text(text, images, t, scratch, decos, list, glyphs, row_glyphs, use);
    }
    // 9. The row's shape.
    if (row.shape) shape::push_shape(list, *row.shape, {left, y0}, {s, s}, s, g.alpha, g.srgb, g.clip, g.fade);
    // 10. Kept for replay unless a glyph came from outside the atlas.
    if (!use.cacheable) {
      drawn.value.reset();
      continue;
    }
    if (!drawn.value) drawn.value = std::make_shared<grid::DrawnRow>();
    auto& d = *drawn.value;
    d.instances.assign(list.begin() + static_cast<std::ptrdiff_t>(first), list.end());
    d.pages = std::move(use.pages);
    d.key = wh.h;
    d.glyphs = row_glyphs;
    d.frame = frame;
  }
}

}  // namespace state
}  // namespace veda::runtime::paint
