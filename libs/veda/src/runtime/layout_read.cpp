#include <veda/runtime/layout_read.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/flight.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/key_index.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace veda::runtime {

namespace {

using layout_read::LayoutRead;
using layout_read::Rect;

bool lr_within_half(const Rect& a, const Rect& b) {
  for (std::size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 0.5f)) return false;
  return true;
}

const std::vector<Rect>& lr_boxes_of(const layout_read::LayoutRects& rects) {
  static const std::vector<Rect> none;
  return rects.selection ? *rects.selection : none;
}

bool lr_has_selection_read(const std::vector<LayoutRead>& reads) {
  return std::any_of(reads.begin(), reads.end(),
                     [](const LayoutRead& r) { return r.name == layout_read::SELECTION_READ; });
}

[[noreturn]] void lr_stop(const char* what, std::size_t index, std::size_t size) {
  std::fprintf(stderr, "veda: %s: node %zu of %zu\n", what, index, size);
  std::abort();
}

// The scroll states that move a container's content, by axis.
bool lr_scroll_moving(const scroll::ScrollState& s) {
  switch (s.mode.tag()) {
    case 2: return std::get<scroll::ScrollMode::Momentum>(s.mode.v).velocity != 0;
    case 3:  // gliding to a revealed target
    case 4: return true;
    default: break;
  }
  return s.x_motion.tag() != 0 || s.mode.record.touching;
}

bool lr_growth_settled(const zevo_zovi::growth::GrowTrack& g) {
  const float gap = std::fabs(g.target - g.position), speed = std::fabs(g.velocity);
  const bool tight = g.duration > 0 || g.target == 0;
  const bool near = tight ? gap <= 1.0f / 128 && speed <= 0.5f : gap <= 1.0f / 16 && speed <= 1.5f;
  return near && g.rate <= 0.01f;
}

}  // namespace

bool layout_read::boxes_moved(const std::vector<Rect>& old, const std::vector<Rect>& now) {
  if (old.size() != now.size()) return true;
  for (std::size_t i = 0; i < old.size(); ++i)
    if (!lr_within_half(old[i], now[i])) return true;
  return false;
}

std::optional<memo::reads::Rect> cx::CxCore::read_layout(std::string name, std::optional<memo::reads::Same> same,
                                                         std::uint64_t tag) {
  std::optional<memo::reads::Rect> seen;
  if (auto it = layout_rects.rects.find(name); it != layout_rects.rects.end()) seen = it->second;
  memo::reads::note_read_at(layout_reads, std::move(name), std::move(same), tag);
  return seen;
}

Rect RuntimeCore::placed(const std::vector<Node>& nodes, std::size_t index, bool window) const {
  if (index >= nodes.size()) lr_stop("placed past the node list", index, nodes.size());
  const Node& n = nodes[index];
  float x = n.rect[0], y = n.rect[1];
  const float w = n.rect[2] - n.rect[0], h = n.rect[3] - n.rect[1];
  if (window) {
    // Scroll offsets of the containers up to the nearest anchored one, which is placed on its
    // own below.
    for (auto p = n.parent; p; p = nodes[*p].parent) {
      const Node& a = nodes[*p];
      if (auto it = scroll.states.find(a.id); it != scroll.states.end()) {
        const float dx = static_cast<float>(it->second.offset_x);
        x -= a.rtl ? -dx : dx;  // a right-to-left container scrolls from its right edge
        y -= static_cast<float>(it->second.offset_y);
      }
      if (anchor::anchor_of(a) != nullptr) break;
    }
  }
  // An anchored overlay is shown beside where its target is now, scrolling included.
  std::optional<std::size_t> k = index;
  while (k && anchor::anchor_of(nodes[*k]) == nullptr) k = nodes[*k].parent;
  if (k && nodes[*k].parent) {
    const Node& anchored = nodes[*k];
    const el::anchor::Anchor& a = *anchor::anchor_of(anchored);
    if (const auto target = anchor::find_target(nodes, *k, a.key)) {
      const Rect t = placed(nodes, *target, true);
      const float aw = anchored.rect[2] - anchored.rect[0], ah = anchored.rect[3] - anchored.rect[1];
      const auto at =
          anchor::anchor_position(a, {t[0], t[1], t[0] + t[2], t[1] + t[3]}, aw, ah, viewport[0], viewport[1]);
      x += at[0] - anchored.rect[0];
      y += at[1] - anchored.rect[1];
    }
  }
  return {x, y, w, h};
}

std::optional<Rect> RuntimeCore::layout_of(const std::vector<Node>& nodes, std::string_view name,
                                           const KeyIndex* keys, const std::vector<commit::TextMark>* marks) const {
  // 1.-2. The selection is no rectangle; the window prefix asks for scroll offsets applied.
  if (name == layout_read::SELECTION_READ) return std::nullopt;
  const bool window = name.starts_with(layout_read::WINDOW_PREFIX);
  if (window) name.remove_prefix(layout_read::WINDOW_PREFIX.size());
  // 3. The first element the name selects.
  const auto found = keys != nullptr ? keys->first(nodes, name) : key_index::scan_first(nodes, name);
  if (found) return placed(nodes, *found, window);
  // 4. A keyed highlight inside a text moves with its node.
  const bool committed = &nodes == &tree.nodes;
  const auto* shown = marks != nullptr ? marks : (committed ? commit.outputs.marks.get() : nullptr);
  if (const auto target = highlight_target_with(nodes, shown, name, committed)) {
    const Node& n = nodes[target->first];
    const Rect at = placed(nodes, target->first, window);
    const auto& b = target->second;
    return Rect{at[0] + (b[0] - n.rect[0]), at[1] + (b[1] - n.rect[1]), b[2] - b[0], b[3] - b[1]};
  }
  // 5.
  return std::nullopt;
}

bool RuntimeCore::layout_moved(std::optional<std::vector<LayoutRead>> given, const std::vector<Node>* measured,
                               const std::vector<layout_read::SelectionRange>* ranges, bool final,
                               const std::vector<commit::TextMark>* marks) {
  layout_read::LayoutSeen& seen = commit.layout_seen;
  std::vector<LayoutRead> reads = given ? std::move(*given) : std::move(seen.reads);
  const std::vector<Node>& nodes = measured != nullptr ? *measured : tree.nodes;
  KeyIndex fresh;
  const KeyIndex* keys = nullptr;
  if (measured != nullptr) {
    if (key_index::temporary_index_pays(reads.size())) {
      fresh.build(nodes);
      keys = &fresh;
    }
  } else if (tree.keys.prepare(nodes, commit.store_generation, reads.size())) {
    keys = &tree.keys;
  }
  std::vector<std::optional<Rect>> now;
  now.reserve(reads.size());
  for (const LayoutRead& r : reads) now.push_back(layout_of(nodes, r.name, keys, measured != nullptr ? marks : nullptr));
  const bool selection = lr_has_selection_read(reads);
  std::vector<Rect> boxes;
  if (selection) {
    if (measured == nullptr) {
      boxes = selection_boxes();
    } else if (ranges != nullptr) {
      for (const auto& range : *ranges)
        for (std::size_t i = 0; i < nodes.size(); ++i)
          if (nodes[i].path == range.path) {
            text_boxes(nodes, i, range.start, range.end, boxes);
            break;
          }
    }
  }
  bool moved = false;
  for (std::size_t i = 0; i < reads.size() && !moved; ++i) {
    const auto it = seen.rects.rects.find(reads[i].name);
    moved = it == seen.rects.rects.end() || reads[i].moved(it->second, now[i]);
  }
  if (!moved && selection) moved = layout_read::boxes_moved(lr_boxes_of(seen.rects), boxes);
  if (moved || final) {
    if (selection) seen.rects.selection = std::make_shared<const std::vector<Rect>>(std::move(boxes));
    for (std::size_t i = 0; i < reads.size(); ++i) seen.rects.rects[reads[i].name] = now[i];
  }
  seen.reads = std::move(reads);
  return moved;
}

commit::Measured RuntimeCore::settle_layout_reads(commit::Measured measured,
                                                  const std::function<commit::Measured()>& measure_again) {
  layout_read::LayoutSeen& seen = commit.layout_seen;
  if (measured.layout_reads.empty()) {
    seen.reads.clear();
    seen.rects.rects.clear();
    seen.rects.selection.reset();
    return measured;
  }
  bool moved = layout_moved(measured.layout_reads, &measured.nodes, &measured.selection_ranges, false,
                            measured.outputs.marks.get());
  // A view that keeps moving what it reads is measured three times at most.
  for (int again = 0; moved && again < 2; ++again) {
    commit.discard_measured(tree.nodes, tree.spare, std::move(measured));
    measured = measure_again();
    moved = layout_moved(measured.layout_reads, &measured.nodes, &measured.selection_ranges, again == 1,
                         measured.outputs.marks.get());
  }
  std::unordered_set<std::string_view> names;
  for (const LayoutRead& r : seen.reads) names.insert(r.name);
  std::erase_if(seen.rects.rects, [&](const auto& entry) { return !names.contains(entry.first); });
  if (!seen.rects.rects.contains(std::string(layout_read::SELECTION_READ))) seen.rects.selection.reset();
  return measured;
}

void RuntimeCore::refresh_layout_seen() {
  layout_read::LayoutRects& rects = commit.layout_seen.rects;
  if (rects.rects.empty()) return;
  const KeyIndex* keys = tree.keys.prepare(tree.nodes, commit.store_generation, rects.rects.size()) ? &tree.keys : nullptr;
  for (auto& [name, rect] : rects.rects) rect = layout_of(tree.nodes, name, keys);
  if (rects.rects.contains(std::string(layout_read::SELECTION_READ)))
    rects.selection = std::make_shared<const std::vector<Rect>>(selection_boxes());
}

bool RuntimeCore::report_rects(bool settled, bool screen) {
  auto& kept = screen ? rect_reports.screen : rect_reports.window;
  const auto old = std::exchange(kept, {});
  std::unordered_map<std::uint64_t, Rect> fresh;
  const auto& nodes = tree.nodes;
  // Nodes playing their exit, and everything under them, report nothing.
  std::vector<std::uint8_t> exiting(nodes.size(), 0);
  const bool mask_current = tree.exit_mask.generation == commit.store_generation &&
                            tree.exit_mask.count == nodes.size() && tree.exit_mask.flags.size() == nodes.size();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto phase = scene.phase(nodes[i].id);
    exiting[i] = (mask_current && tree.exit_mask.flags[i] != 0) ||
                 (phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving) ||
                 (nodes[i].parent && *nodes[i].parent < i && exiting[*nodes[i].parent] != 0);
  }
  const float s = rect_reports.screen_scale;
  const auto origin = rect_reports.origin;
  bool queued = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!n.handlers || exiting[i] != 0) continue;
    if (screen ? !n.handlers->on_screen_rect : !n.handlers->on_layout) continue;
    Rect r = placed(nodes, i, true);
    if (screen) r = {origin[0] + s * r[0], origin[1] + s * r[1], s * r[2], s * r[3]};
    if (!settled) {
      if (auto it = old.find(n.id); it != old.end() && lr_within_half(it->second, r)) {
        fresh[n.id] = it->second;  // drift is measured from the last report
        continue;
      }
      using namespace input::action;
      if (screen) {
        frame.actions.retain([&](const Queued& q) {
          const auto* l = std::get_if<Layout>(&q.action.v);
          return l == nullptr || l->path != n.path;
        });
        frame.actions.push(Action{Layout{n.path, r}});
      } else {
        frame.actions.push(Action{LayoutTx{n.path, r}});
      }
      queued = true;
    }
    fresh[n.id] = r;
  }
  kept = std::move(fresh);
  return queued;
}

bool RuntimeCore::set_window_origin(float x, float y) {
  if (rect_reports.origin[0] == x && rect_reports.origin[1] == y) return false;
  rect_reports.origin = {x, y};
  layout_settle.clear();
  return report_rects(false, true);
}

bool RuntimeCore::scrolling() const {
  return std::any_of(scroll.states.begin(), scroll.states.end(),
                     [](const auto& entry) { return lr_scroll_moving(entry.second); });
}

bool RuntimeCore::rect_springing(std::size_t index) const {
  const auto& nodes = tree.nodes;
  if (index >= nodes.size()) lr_stop("springing test past the node list", index, nodes.size());
  const Node& first = nodes[index];
  const std::optional<std::string_view> key =
      first.key ? std::optional<std::string_view>(*first.key) : std::nullopt;
  for (const auto& f : motion.text_flights)
    if (flight::selects(f.name, first.path, key)) return true;
  static constexpr dovu_diradi::scene::PropId PLACING[] = {1, 2, 3, 4, 10, 11, 79, 89};
  const auto& store = scene.store();
  const double loop_time = motion_clock + motion.offset;
  std::optional<std::size_t> at = index;
  // Every step goes to an earlier node, so the walk ends.
  while (at) {
    const Node& n = nodes[*at];
    for (const auto prop : PLACING)
      if (const auto slot = store.find(n.id, prop); slot && store.is_active(*slot)) return true;
    if (auto g = motion.grow_tracks.find(n.id); g != motion.grow_tracks.end() && !lr_growth_settled(g->second))
      return true;
    if (auto l = motion.loops.find(n.id); l != motion.loops.end() && !l->second.parked && l->second.active(loop_time))
      return true;
    if (auto s = scroll.states.find(n.id); s != scroll.states.end() && lr_scroll_moving(s->second)) return true;
    std::optional<std::size_t> next = n.parent;
    if (const auto* a = anchor::anchor_of(n))
      if (const auto target = anchor::find_target(nodes, *at, a->key)) next = *target;
    at = next;
  }
  return false;
}

void RuntimeCore::text_boxes(const std::vector<Node>& nodes, std::size_t index, std::uint64_t start,
                             std::uint64_t end, std::vector<Rect>& out) const {
  if (index >= nodes.size()) lr_stop("text boxes past the node list", index, nodes.size());
  const Node& n = nodes[index];
  if (!n.text_layout || !n.text || start >= end) return;
  const std::uint64_t length = n.text->text.size();
  end = std::min(end, length);
  if (start >= end) return;
  // Source positions to the shown text, where an elided span shows as the ellipsis.
  if (n.elision) {
    const std::uint64_t s = n.elision->keep_end, t = n.elision->resume;
    const auto shown = [&](std::uint64_t i, bool is_end) -> std::uint64_t {
      if (i < s) return i;
      if (i < t) return is_end ? s + 3 : s;
      return s + 3 + (i - t);
    };
    start = shown(start, false);
    end = shown(end, true);
    if (start >= end) return;
  }
  const Rect p = placed(nodes, index, true);
  const rivi_rodu::paragraphs::TextFlow flow = n.text_layout->flow();
  const float sc = scale > 0 ? scale : 1;
  float shift = 0;
  if (!n.text->layout_places_lines) {
    const auto extent = flow.extent();
    const float px = extent ? static_cast<float>(extent->second - extent->first) : 0;
    const float measured = std::ceil((px - 0.001f) * 64) / 64 / sc;
    const float free = p[2] - n.padding[0] - n.padding[2] - measured;
    if (free > 0) {
      const bool rtl = n.text->rtl || n.rtl != 0;
      if (n.text->align == 1) shift = free / 2;
      else if ((n.text->align == 2) != rtl) shift = free;
    }
  }
  for (const auto& [box, baseline] : flow.range_boxes(start, end, false)) {
    (void)baseline;
    out.push_back({p[0] + n.padding[0] + shift + static_cast<float>(box.x0) / sc,
                   p[1] + n.padding[1] + static_cast<float>(box.y0) / sc, static_cast<float>(box.x1 - box.x0) / sc,
                   static_cast<float>(box.y1 - box.y0) / sc});
  }
}

std::vector<Rect> RuntimeCore::selection_boxes() const {
  std::vector<Rect> boxes;
  for (const auto& range : selected_ranges)
    if (const auto i = tree.index_of_path(range.path)) text_boxes(tree.nodes, *i, range.start, range.end, boxes);
  return boxes;
}

}  // namespace veda::runtime
