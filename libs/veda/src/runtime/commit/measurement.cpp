#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/relayout.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/scroll/tables.hpp>

#include <base/panic.hpp>

#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>
#include <veda_layout/view.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace veda::runtime::commit {
namespace {

using flexgrid::AvailableSpace;
using veda_layout::store::LayoutStore;
using veda_layout::store::RetainedSlot;

constexpr float FIT_MARGIN = 8;

float round_up_pixels(float v, bool fine) { return fine ? std::round(v * 64.0f) / 64.0f : std::ceil(v); }

float fallback_line(const el::text_spec::TextSpec& spec, float scale) {
  const float lh = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
  return scale * lh;
}

float layout_width(const rivi_rodu::paragraphs::TextLayout& l) {
  if (const auto* w = l.whole()) return *w ? (*w)->width() : 0;
  return l.paragraphs() ? l.paragraphs()->width : 0;
}

// The run layout of a single-run text and the byte its grapheme starts at.
std::optional<std::pair<std::shared_ptr<const rivi_rodu::layout::run::RunLayout>, std::uint32_t>> run_of(
    rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec, float scale) {
  if (!spec.cold.present() || !spec.cold->advance_in || !spec.cold->advance_in->run) return std::nullopt;
  const auto& in = *spec.cold->advance_in;
  auto run = text.run_layout(*in.run, text_layout::layout_style(spec), scale);
  if (!run) return std::nullopt;
  return std::pair{std::move(run), static_cast<std::uint32_t>(in.start)};
}

// The content size of a leaf: a picture by its aspect, a text by laying it out.
flexgrid::Size<float> measure_node(rivi_rodu::TextSystem& text, const Node& n, float scale, flexgrid::OptSize known,
                                   flexgrid::Size<AvailableSpace> avail) {
  const float kw = known.width.value_or(0), kh = known.height.value_or(0);
  if (n.cold.present() && n.cold->picture.present) {
    const float r = n.cold->picture.ratio;
    if (!(r > 0)) return {kw, kh};
    float w = 0;
    if (known.width) w = *known.width;
    else if (known.height) w = r * *known.height;
    else if (avail.width.is_definite()) w = std::max(avail.width.value, 0.0f);
    return {w, known.height ? *known.height : w / r};
  }
  if (!n.text) return {kw, kh};
  const el::text_spec::TextSpec& spec = *n.text;
  // A single run measures its grapheme's advance from the cached run layout.
  if (const auto run = run_of(text, spec, scale)) {
    if (const auto adv = run->first->advance(run->second, scale)) {
      const float w = known.width ? *known.width : *adv;
      if (known.height) return {w, *known.height};
      const float lh = run->first->layout ? run->first->layout->height() : 0.0f;
      return {w, round_up_pixels(std::max(lh, fallback_line(spec, scale)), spec.fractional_height) / scale};
    }
  }
  // The width the text wraps at: the known one, else the definite room; min-content breaks at
  // every opportunity, max-content never.
  std::optional<float> wrap_width = known.width;
  if (!wrap_width && avail.width.is_definite()) wrap_width = std::max(avail.width.value, 0.0f);
  float max_px;
  if (!spec.wrap) max_px = std::numeric_limits<float>::infinity();
  else if (wrap_width) max_px = *wrap_width * scale + 1.0f / 256.0f;
  else if (avail.width.kind == flexgrid::AvailableKind::MinContent) max_px = 0;
  else max_px = std::numeric_limits<float>::infinity();
  const auto in = text_layout::layout_input(spec, static_cast<bool>(n.input), scale);
  const rivi_rodu::paragraphs::TextLayout l =
      text.layout_text(in, false, spec.wrap, text_layout::layout_align(spec), n.text_layout.get(), scale, max_px);
  const float measured = std::max(std::ceil((layout_width(l) - 0.001f) * 64.0f) / 64.0f, 0.0f) / scale;
  float w;
  if (known.width) w = *known.width;
  else if (!wrap_width) w = measured;
  else if (spec.elide || spec.fade_truncate || spec.max_lines.value_or(0) > 0) w = std::min(measured, *wrap_width);
  else w = measured;
  float h;
  if (known.height) {
    h = *known.height;
  } else if (const auto* p = l.paragraphs()) {
    h = l.flow().spec_height(in.style, scale, spec.fractional_height) / scale;
    (void)p;
  } else {
    const typeset::Layout* tl = l.whole() && *l.whole() ? l.whole()->get() : nullptr;
    float px = round_up_pixels(std::max(tl ? tl->height() : 0.0f, fallback_line(spec, scale)), spec.fractional_height);
    const std::uint32_t n_lines = spec.max_lines.value_or(0);
    if (tl && n_lines > 0 && tl->lines().size() > n_lines) px = std::ceil(tl->lines()[n_lines - 1].bottom());
    h = px / scale;
  }
  return {w, h};
}

// Empties a slot's cache and its ancestors', up to the first ancestor already empty.
void dirty_up(LayoutStore& store, const std::vector<Node>& nodes, std::size_t i) {
  RetainedSlot& s = store.slot_mut(nodes[i].layout);
  if (!(s.child_word & RetainedSlot::TOUCHED)) {
    s.child_word |= RetainedSlot::TOUCHED;
    store.touched.push_back(nodes[i].layout);
  }
  s.cache.clear();
  for (auto up = nodes[i].parent; up; up = nodes[*up].parent) {
    RetainedSlot& a = store.slot_mut(nodes[*up].layout);
    if (a.cache.is_empty()) break;
    a.cache.clear();
  }
}

}  // namespace

std::uint8_t stage_of(std::uint32_t pass) { return pass == 0 ? 0 : pass <= 7 ? 1 : 2; }

bool incremental_open(const Gate& g) {
  return g.kept && g.commit_mode != 3 && g.commit_mode != 4 && !g.force_full && g.measured_scale == g.scale &&
         g.measured_blending != 2 && g.measured_blending == (g.blending ? 1 : 0) && !g.playground &&
         g.store_nodes == g.committed_nodes;
}

float snap_to_pixels(float points, float scale, float zoom) {
  const float s = scale / zoom;
  return std::max(std::round(points * s), 1.0f) / s / zoom;
}

el::El Measurement::frame(el::El app) const {
  if (title_bar.chrome_mode == 2) return app;
  app.style.set_width(flexgrid::Dim::percent(1));
  if (!unbounded_height) app.style.set_height(flexgrid::Dim::percent(1));
  el::El root = el::El().key(FRAME_KEY).child(std::move(app));
  if (!title_bar.hide_caption) {
    el::El caption = el::El().key(CAPTION_KEY);
    caption.style.set_absolute_inset({flexgrid::Dim::length(snap_to_pixels(title_bar.leading_inset, scale, content_zoom)),
                                      flexgrid::Dim::length(0), flexgrid::Dim::length(0), flexgrid::Dim::automatic()});
    caption.style.set_height(flexgrid::Dim::length(snap_to_pixels(CAPTION_HEIGHT, scale, content_zoom)));
    root.push_child(std::move(caption));
  }
  return root;
}

el::El Measurement::root_view(driver::ViewDriver& driver, cx::CxCore& cx) const {
  return frame(driver.view(cx, viewport[0], viewport[1]));
}

std::optional<std::size_t> Measurement::committed_node(std::string_view path) const {
  if (tree == nullptr || tree->path_ids.empty() || old_nodes == nullptr) return std::nullopt;
  auto it = tree->path_ids.find(path);
  if (it == tree->path_ids.end()) return std::nullopt;
  if (node_index != nullptr)
    if (auto i = node_index->get(it->second); i && *i < old_nodes->size() && (*old_nodes)[*i].id == it->second)
      return i;
  for (std::size_t i = 0; i < old_nodes->size(); ++i)
    if ((*old_nodes)[i].path == path) return i;
  return std::nullopt;
}

namespace {

// The text marks of a tree: every named highlight of its texts, in tree order. An unchanged
// list keeps the list the tree had.
std::shared_ptr<const std::vector<TextMark>> named_marks(const std::vector<Node>& nodes,
                                                         std::shared_ptr<const std::vector<TextMark>> had) {
  std::vector<TextMark> marks;
  for (const Node& n : nodes) {
    if (!n.text || !n.text->cold.present()) continue;
    for (const auto& h : n.text->cold->highlights)
      if (h.name && !h.name->empty()) marks.push_back({*h.name, n.path, {h.range.start, h.range.end}});
  }
  if (marks.empty()) return nullptr;
  if (had && *had == marks) return had;
  return std::make_shared<const std::vector<TextMark>>(std::move(marks));
}

}  // namespace

Measured Measurement::result(LayoutStore solved, std::vector<Node> laid) {
  Measured out;
  out.outputs = std::move(outputs);
  out.outputs.marks = named_marks(laid, std::move(out.outputs.marks));
  out.layout = std::move(solved);
  out.nodes = std::move(laid);
  // The solve placed these very nodes last and indexed them as it went.
  out.indexed = out.nodes.size();
  out.index = std::move(index);
  out.time_scale = time_scale;
  out.content_zoom = content_zoom;
  out.check_caret = check_caret;
  out.reduced_motion = reduce_motion;
  return out;
}

namespace {

// A node's box from its slot and its parent's box, anchors aside: what `place` writes.
struct Placer {
  const RetainedSlot* slots;
  std::size_t slot_count;
  Node* all;
  TreeState* tree;

  // Writes node `i`'s id and box; true when the box differs from the one it held.
  bool operator()(std::size_t i) const {
    Node& n = all[i];
    // 1. The id, in tree order (the index follows the walk: the boxes read no ids).
    if (n.id == 0 && tree != nullptr) n.id = tree->resolve_id(n.path);
    // 2. The solved box, mirrored inside a right-to-left parent.
    if (n.layout >= slot_count) base::panic("layout store: slot index out of range");
    const RetainedSlot& s = slots[n.layout];
    float x = s.result[4], y = s.result[5];
    const float w = s.result[6], h = s.result[7];
    const Node* parent = n.parent ? &all[*n.parent] : nullptr;
    if (parent && parent->rtl && !n.no_mirror) x = parent->local[2] - x - w;
    // 3. Local box and padding (left, top, right, bottom); 4. inside the parent.
    const float px = parent ? parent->rect[0] : 0, py = parent ? parent->rect[1] : 0;
    std::array<float, 4> padding{s.result[0], s.result[2], s.result[1], s.result[3]};
    if (n.rtl) std::swap(padding[0], padding[2]);
    const std::array<float, 4> local{x, y, w, h}, rect{px + x, py + y, px + x + w, py + y + h};
    // Bit for bit, as the children's boxes are made from it.
    const bool same = std::memcmp(local.data(), n.local.data(), sizeof local) == 0 &&
                      std::memcmp(rect.data(), n.rect.data(), sizeof rect) == 0 &&
                      std::memcmp(padding.data(), n.padding.data(), sizeof padding) == 0;
    n.local = local;
    n.rect = rect;
    n.padding = padding;
    return !same;
  }
};

// The positions of the nodes whose slots moved since the committed nodes were placed, in
// order; none when the store lost count.
std::optional<std::vector<std::uint32_t>> moved_nodes(const LayoutStore& store, std::size_t count) {
  if (store.moved_all) return std::nullopt;
  std::vector<std::uint32_t> at;
  at.reserve(store.moved.size());
  for (const std::uint32_t s : store.moved)
    if (s < store.node_index.size() && store.node_index[s] < count) at.push_back(store.node_index[s]);
  std::sort(at.begin(), at.end());
  return at;
}

// Whether the kept spans are runs in order, apart and inside the tree, as the walk reads them.
bool spans_in_order(const std::vector<memo_reuse::ReuseSpan>& spans, std::size_t count) {
  std::uint64_t next = 0;
  for (const memo_reuse::ReuseSpan& r : spans) {
    if (!r.kept) continue;
    if (r.new_start < next || r.length == 0 || r.new_start + r.length > count) return false;
    next = r.new_start + r.length;
  }
  return true;
}

}  // namespace

void Measurement::place(const LayoutStore& store, std::vector<Node>& nodes, bool anchors) {
  const Placer put{store.slots.data(), store.slots.size(), nodes.data(), tree};
  const std::size_t count = nodes.size();
  std::optional<std::vector<std::uint32_t>> moved;
  if (!anchors && kept_spans != nullptr && spans_in_order(*kept_spans, count)) moved = moved_nodes(store, count);
  if (moved) {
    // A kept run's nodes hold the boxes the last placing gave them: while its root's box
    // comes out the same and none of its slots moved, the rest of the run stands. While
    // every node sits where the committed node of its id sat, the committed index serves.
    const NodeIndex* same_index =
        node_index != nullptr && old_nodes != nullptr && old_nodes->size() == count ? node_index : nullptr;
    const auto fresh = [&](std::size_t at) {
      put(at);
      if (same_index != nullptr && (nodes[at].id == 0 || same_index->get(nodes[at].id) != at)) same_index = nullptr;
    };
    std::size_t i = 0;
    for (const memo_reuse::ReuseSpan& r : *kept_spans) {
      if (!r.kept) continue;
      for (; i < r.new_start; ++i) fresh(i);
      if (r.old_start != r.new_start) same_index = nullptr;
      const std::size_t end = r.new_start + r.length;
      const bool root_moved = put(i++);
      const auto hot = std::lower_bound(moved->begin(), moved->end(), static_cast<std::uint32_t>(i));
      if (root_moved || (hot != moved->end() && *hot < end))
        for (; i < end; ++i) put(i);
      i = end;
    }
    for (; i < count; ++i) fresh(i);
#ifndef NDEBUG
    // Each passed-over box must be the one the whole walk writes.
    std::vector<Node> check;
    check.reserve(count);
    for (const Node& n : nodes) {
      Node& c = check.emplace_back();
      c.parent = n.parent;
      c.id = n.id;
      c.layout = n.layout;
      c.rtl = n.rtl;
      c.no_mirror = n.no_mirror;
    }
    const Placer whole{store.slots.data(), store.slots.size(), check.data(), nullptr};
    for (std::size_t k = 0; k < count; ++k) {
      whole(k);
      if (std::memcmp(check[k].rect.data(), nodes[k].rect.data(), sizeof check[k].rect) != 0 ||
          std::memcmp(check[k].local.data(), nodes[k].local.data(), sizeof check[k].local) != 0 ||
          std::memcmp(check[k].padding.data(), nodes[k].padding.data(), sizeof check[k].padding) != 0 ||
          (tree != nullptr && nodes[k].id == 0))
        base::panic("measurement: a kept node's box differs from the one placing gives it");
    }
#endif
    if (same_index != nullptr) {
      index = *same_index;
#ifndef NDEBUG
      for (std::size_t k = 0; k < count; ++k)
        if (index.get(nodes[k].id) != k) base::panic("measurement: the committed index does not serve the new tree");
#endif
      return;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      Node& n = nodes[i];
      put(i);
      // Anchors are rare fields.
      const el::anchor::Anchor* a = n.cold.present() ? anchor::anchor_of(n) : nullptr;
      if (a == nullptr) continue;
      const Node* parent = n.parent ? &nodes[*n.parent] : nullptr;
      const float w = n.local[2], h = n.local[3];
      // 5. Beside the anchor; an unresolved one is an empty box at the origin.
      const auto target = anchor::find_target(nodes, i, a->key);
      if (!target) {
        n.local[0] = n.local[1] = 0;
        n.rect = {0, 0, 0, 0};
        continue;
      }
      const auto at = anchor::anchor_position(*a, nodes[*target].rect, w, h, viewport[0], viewport[1]);
      n.local[0] = at[0] - (parent ? parent->rect[0] : 0);
      n.local[1] = at[1] - (parent ? parent->rect[1] : 0);
      n.rect = {at[0], at[1], at[0] + w, at[1] + h};
    }
  }
  // 6. The index, over the ids resolved above.
  index.rebuild(nodes);
}

std::pair<LayoutStore, std::vector<Node>> Measurement::solve(rivi_rodu::TextSystem& text, LayoutStore store,
                                                             std::uint32_t root, std::vector<Node> nodes) {
  // 2. The root's room: the viewport, or content height for a window sized to it.
  const flexgrid::Size<AvailableSpace> space{
      AvailableSpace::definite(viewport[0]),
      unbounded_height ? AvailableSpace::max_content() : AvailableSpace::definite(viewport[1])};
  const float sc = scale;
  veda_layout::LayoutStoreView view(store, sc, [&](std::uint32_t i, flexgrid::OptSize known,
                                                   flexgrid::Size<AvailableSpace> avail) {
    return measure_node(text, nodes.at(i), sc, known, avail);
  });
  const auto root_layout = [&] {
    text.diff.reset();
    view.compute_root(root, space);
  };
  // 3. The first layout.
  root_layout();
  // 4. Room pass: room-fitted elements take the largest box of their ratio inside the first
  // result.
  bool changed = false;
  // Rooms and anchors are rare fields: a tree with none skips the fit pass's walk.
  bool any_cold = false, anchors = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!n.cold.present()) continue;
    any_cold = true;
    anchors = anchors || anchor::anchor_of(n) != nullptr;
    if (!n.cold->room || !(n.cold->room->value > 0)) continue;
    const float r = n.cold->room->value;
    const auto size = store.size(n.layout);
    const float w = std::max(std::min(size.width, r * size.height), 0.0f);
    veda_layout::style::CompactStyle st = n.cold->room->style;
    st.set_width(flexgrid::Dim::length(w));
    st.set_height(flexgrid::Dim::length(w / r));
    store.slot_mut(n.layout).style = std::move(st);
    view.restyled(n.layout);
    dirty_up(store, nodes, i);
    changed = true;
  }
  if (changed) root_layout();
  // 6. Boxes.
  place(store, nodes, anchors);
  // 7. Fit pass: fitted anchors are limited to the larger room beside their target.
  const scroll::ScrollTables no_scroll;
  changed = false;
  for (std::size_t i = 0; i < nodes.size() && any_cold; ++i) {
    const el::anchor::Anchor* a = anchor::anchor_of(nodes[i]);
    if (a == nullptr || !a->fit) continue;
    const auto target = anchor::find_target(nodes, i, a->key);
    if (!target) continue;
    const float z = std::max(anchor::inherited_zoom(nodes, i), 0.001f);
    auto box = nodes[*target].rect;
    float gap = a->gap;
    if (z != 1.0f) {
      box = anchor::zoomed_rect(nodes, *target, no_scroll, box, viewport);
      gap *= z;
    }
    const bool vertical = a->side <= 1;
    const float bound = vertical ? viewport[1] : viewport[0];
    const float near_edge = vertical ? box[1] : box[0], far_edge = vertical ? box[3] : box[2];
    const float after = bound - FIT_MARGIN - (far_edge + gap);
    const float before = near_edge - gap - FIT_MARGIN;
    const bool side_after = a->side == 1 || a->side == 3;
    const float room = side_after ? after : before, other = side_after ? before : after;
    const float extent = (vertical ? nodes[i].local[3] : nodes[i].local[2]) * z;
    if (extent <= room || extent <= other) continue;
    const float limit = std::max(std::floor(std::max(before, after) - 0.5f), 0.0f) / z;
    RetainedSlot& slot = store.slot_mut(nodes[i].layout);
    veda_layout::style::CompactStyle st = slot.style;
    if (st.cold) {
      vertical ? st.set_max_height(flexgrid::Dim::length(limit)) : st.set_max_width(flexgrid::Dim::length(limit));
    } else if (vertical) {
      st.max_height = limit;
      st.kinds = static_cast<std::uint16_t>(st.kinds & ~(3u << 10));
    } else {
      st.max_width = limit;
      st.kinds = static_cast<std::uint16_t>(st.kinds & ~(3u << 8));
    }
    slot.style = std::move(st);
    view.restyled(nodes[i].layout);
    dirty_up(store, nodes, i);
    changed = true;
  }
  if (changed) {
    root_layout();
    place(store, nodes, anchors);
  }
  computed = view.computed;
  // 8. Text pass: every text at its final content width.
  constexpr std::uint32_t KEPT = flatten::FlattenScratch::KEPT_TEXT;
  const std::size_t slot_count = store.slots.size();
  const auto lay_out = [&](std::size_t i, bool is_carried, bool kept) {
    Node& n = nodes[i];
    if (!n.text) return;
    if (n.layout >= slot_count) base::panic("layout store: slot index out of range");
    const RetainedSlot& s = store.slots[n.layout];
    const float width = std::max(s.result[6] - s.result[0] - s.result[1], 0.0f);
    // A carried layout made at this width is what laying the text out again would answer.
    if (is_carried && n.text_layout && n.text_width == width && text.reuse_layout(n.text_key, *n.text_layout->whole()))
      return;
    if (!kept) {
      relayout::lay_out_text(text, n, width, scale);
      return;
    }
    // A kept node keeps its paint epoch only while its text shows as it did.
    const auto before = std::tuple(n.text_width, n.content, n.text_key, n.elision);
    relayout::lay_out_text(text, n, width, scale);
    if (std::tuple(n.text_width, n.content, n.text_key, n.elision) != before || n.text_key == 0 || !n.text_layout)
      n.epoch = types::next_epoch();
  };
  auto carried = carried_text.begin();
  const auto carried_end = carried_text.end();
  const auto scan = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!nodes[i].text) continue;
      while (carried != carried_end && (*carried & ~KEPT) < i) ++carried;
      const bool is_carried = carried != carried_end && (*carried & ~KEPT) == i;
      lay_out(i, is_carried, is_carried && (*carried & KEPT) != 0);
    }
  };
  if (kept_spans == nullptr || !spans_in_order(*kept_spans, nodes.size())) {
    scan(0, nodes.size());
    return {std::move(store), std::move(nodes)};
  }
  // Every text of a kept run is carried: the run's carried entries are its texts.
  std::size_t i = 0;
  for (const memo_reuse::ReuseSpan& r : *kept_spans) {
    if (!r.kept) continue;
    scan(i, r.new_start);
    const std::size_t end = r.new_start + r.length;
#ifndef NDEBUG
    const auto texts = std::count_if(nodes.begin() + static_cast<std::ptrdiff_t>(r.new_start),
                                     nodes.begin() + static_cast<std::ptrdiff_t>(end), [](const Node& n) { return !!n.text; });
    const auto listed = std::count_if(carried, carried_end, [&](std::uint32_t c) {
      const std::size_t at = c & ~KEPT;
      return at >= r.new_start && at < end && nodes[at].text;
    });
    if (texts != listed) base::panic("measurement: a kept run's text is not carried");
#endif
    for (; carried != carried_end && (*carried & ~KEPT) < end; ++carried)
      if ((*carried & ~KEPT) >= r.new_start) lay_out(*carried & ~KEPT, true, (*carried & KEPT) != 0);
    i = end;
  }
  scan(i, nodes.size());
  return {std::move(store), std::move(nodes)};
}

}  // namespace veda::runtime::commit

namespace veda::runtime::commit::relayout {

void lay_out_text(rivi_rodu::TextSystem& text, Node& n, float c, float s) {
  if (!n.text) return;
  const el::text_spec::TextSpec& spec = *n.text;
  // The size painting snaps the node's box to.
  n.content = {};
  const auto note = [&](const rivi_rodu::SharedLayout& l) {
    if (l && s > 0) n.content = {l->width() / s, l->height() / s};
  };
  // A single run shows its cached line; the node keeps the run layout for painting.
  if (const auto run = run_of(text, spec, s); run && run->first->x(run->second)) {
    n.text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(
        rivi_rodu::paragraphs::TextLayout{rivi_rodu::paragraphs::TextLayout::Whole{run->first->layout}});
    n.cold.deref_mut().run_layout = zevo_zovi::Rc<rivi_rodu::layout::run::RunLayout>::make(*run->first);
    note(run->first->layout);
    n.elision.reset();
    n.text_width = -1;
    n.text_key = 0;
    return;
  }
  const auto in = text_layout::layout_input(spec, static_cast<bool>(n.input), s);
  const float max_px = c * s + 1.0f / 256.0f;
  text.last_layout_key = 0;
  rivi_rodu::paragraphs::TextLayout l =
      text.layout_text(in, false, spec.wrap, text_layout::layout_align(spec), n.text_layout.get(), s, max_px);
  if (!l.is_whole()) {
    n.text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(std::move(l));
    n.elision.reset();
    n.text_width = -1;
    n.text_key = 0;
    return;
  }
  n.text_width = c;
  n.text_key = text.last_layout_key;
  const rivi_rodu::SharedLayout& whole = *l.whole();
  std::optional<text_layout::Elided> cut;
  if (whole) {
    if (spec.elide && whole->width() > c * s + 0.5f) cut = text_layout::truncated(text, spec, s, c * s);
    else cut = text_layout::clamped(text, spec, *whole, s, c * s);
  }
  if (cut && cut->layout) {
    n.text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(
        rivi_rodu::paragraphs::TextLayout{rivi_rodu::paragraphs::TextLayout::Whole{cut->layout}});
    n.elision = types::Elision{cut->keep_end, cut->resume};
    note(cut->layout);
  } else {
    note(whole);
    n.text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(std::move(l));
    n.elision.reset();
  }
}

}  // namespace veda::runtime::commit::relayout
