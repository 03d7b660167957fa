#include <veda/runtime/commit/memo_reuse.hpp>

#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/drop.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/path.hpp>

#include <base/panic.hpp>
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/transition.hpp>
#include <rizo_zozod/pixels.hpp>

#include <bit>
#include <charconv>

namespace veda::runtime::commit::memo_reuse {

using el::El;
using types::Node;
using veda_layout::LayoutStore;
using veda_layout::RetainedSlot;

namespace {

constexpr std::uint16_t REUSE_IGNORED_FLAGS = el::flag::MEMO_IGNORED;

template <class T>
bool same_rc(const zevo_zovi::Rc<T>& a, const zevo_zovi::Rc<T>& b) {
  return ptr_eq(a, b);
}

bool same_curves(const HoverCurves& a, const HoverCurves& b) {
  if (!a || !b) return !a && !b;
  return ptr_eq(a, b) || *a == *b;
}

float current_aspect(const rizo_zozod::pixels::Pixels& p) {
  if (!p.frame) return 0;
  std::lock_guard lock(p.frame->mutex);
  if (!p.frame->frame || p.frame->frame->width == 0 || p.frame->frame->height == 0) return 0;
  return static_cast<float>(p.frame->frame->width) / static_cast<float>(p.frame->frame->height);
}

bool same_visual_cold(const el::visual::VisualCold& a, const el::visual::VisualCold& b) {
  return a.shadows == b.shadows && opt_box_eq(a.two_stop_gradient, b.two_stop_gradient) &&
         opt_box_eq(a.stop_gradient, b.stop_gradient) && a.shape == b.shape && a.grid == b.grid &&
         a.pixels == b.pixels && a.video == b.video && a.icon == b.icon && a.icon_color == b.icon_color &&
         a.icon_color_set == b.icon_color_set && a.clip_radius == b.clip_radius && a.clip_corners == b.clip_corners &&
         a.clip_fade == b.clip_fade && a.clip_on_child == b.clip_on_child && a.border_sides == b.border_sides &&
         a.border_dash == b.border_dash && a.border_bottom_color == b.border_bottom_color && a.outline == b.outline &&
         a.group_color == b.group_color && a.group_opacity == b.group_opacity && a.layer_opacity == b.layer_opacity &&
         a.backdrop_blur == b.backdrop_blur && a.image_mode == b.image_mode && a.image_fit == b.image_fit &&
         a.image_align == b.image_align && a.offset == b.offset &&
         same_curves(a.hover_motion_within, b.hover_motion_within) && opt_box_eq(a.scale_motion, b.scale_motion) &&
         opt_box_eq(a.offset_motion, b.offset_motion) && a.rotation == b.rotation &&
         opt_box_eq(a.rotation_motion, b.rotation_motion) && opt_box_eq(a.child_exit, b.child_exit) &&
         a.enter_delay == b.enter_delay && a.motion_intent == b.motion_intent && a.mirror_in_rtl == b.mirror_in_rtl &&
         a.motion == b.motion && a.zoom_origin == b.zoom_origin && a.device_border == b.device_border &&
         a.spare_factor == b.spare_factor && a.spare_flag_1 == b.spare_flag_1 && a.spare_flag_2 == b.spare_flag_2 &&
         a.blur == b.blur && opt_box_eq(a.blur_motion, b.blur_motion) && a.blur_kind == b.blur_kind &&
         a.effect == b.effect && a.effect_tag == b.effect_tag &&
         a.material == b.material && a.hairline == b.hairline && a.opacity_factor == b.opacity_factor &&
         a.dash_phase == b.dash_phase && a.sticky_shadows == b.sticky_shadows && a.unsnapped == b.unsnapped &&
         a.keep_natural == b.keep_natural && a.cache_layer == b.cache_layer && a.z == b.z &&
         a.raise == b.raise;
}

// Moves the run's slots to new ids, freeing stale slots that held those ids.
void rekey_slots(LayoutStore& store, const std::vector<std::pair<types::NodeId, types::NodeId>>& ids,
                 const std::vector<std::uint32_t>& slots, std::uint32_t first_node) {
  std::vector<veda_layout::store::Rekey> batch;
  batch.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) batch.push_back({ids[i].first, ids[i].second, slots[i]});
  store.rekey_and_reuse_batch(batch, first_node);
}

// The adjustments every spliced node gets.
void settle_spliced(Node& n, std::size_t i, std::optional<std::size_t> parent, std::size_t base, std::size_t first,
                    std::uint8_t quiet) {
  n.text_layout = {};
  n.elision.reset();
  n.clear_run_layout();
  n.rect = {};
  n.local = {};
  n.padding = {};
  n.flag_4 = i == 0 ? quiet : 0;
  if (i == 0)
    n.parent = parent;
  else if (n.parent)
    n.parent = *n.parent + base - first;
}

}  // namespace

bool same_visual(const el::visual::Visual& a, const el::visual::Visual& b) {
  if (!el::visual_memo_equal(a, b)) return false;
  if (!same_rc(a.shared, b.shared) && !(a.box() == b.box())) return false;
  if (same(a.cold, b.cold)) return true;
  return same_visual_cold(*a.cold, *b.cold);
}

bool same_gestures(const zevo_zovi::Boxed<::veda::input::canvas_input::CanvasInput>& a,
                   const zevo_zovi::Boxed<::veda::input::canvas_input::CanvasInput>& b) {
  if (!a || !b) return !a && !b;
  return ptr_eq(a->on_wheel, b->on_wheel) && ptr_eq(a->on_magnify, b->on_magnify) &&
         ptr_eq(a->on_rotate, b->on_rotate) && ptr_eq(a->on_smart_magnify, b->on_smart_magnify) &&
         a->buttons == b->buttons;
}

bool same_drop(const zevo_zovi::Boxed<el::drop::DropSpec>& a, const zevo_zovi::Boxed<el::drop::DropSpec>& b) {
  if (!a || !b) return !a && !b;
  return ptr_eq(a->on_drop, b->on_drop) && ptr_eq(a->accepts, b->accepts) && ptr_eq(a->on_hover, b->on_hover) &&
         ptr_eq(a->on_drop_rejected, b->on_drop_rejected) && ptr_eq(a->on_hover_rejected, b->on_hover_rejected) &&
         ptr_eq(a->on_move, b->on_move);
}

bool same_handlers(const zevo_zovi::Cold<el::handler_set::Handlers>& ca,
                   const zevo_zovi::Cold<el::handler_set::Handlers>& cb) {
  if (same(ca, cb)) return true;
  const auto& a = *ca;
  const auto& b = *cb;
  if (a.paste || b.paste) return false;
  auto fc = [](const std::optional<el::handler_set::FocusChange>& x,
               const std::optional<el::handler_set::FocusChange>& y) {
    if (!x || !y) return !x && !y;
    return x->flag == y->flag && ptr_eq(x->handler, y->handler);
  };
  auto hold = [](const std::optional<el::handler_set::Hold>& x, const std::optional<el::handler_set::Hold>& y) {
    if (!x || !y) return !x && !y;
    const bool names = (!x->name && !y->name) || (x->name && y->name && *x->name == *y->name);
    return names && x->value == y->value && ptr_eq(x->handler, y->handler);
  };
  auto modal = [](const std::optional<el::focus::ModalSpec>& x, const std::optional<el::focus::ModalSpec>& y) {
    if (!x || !y) return !x && !y;
    return x->flag == y->flag && ptr_eq(x->dismiss, y->dismiss);
  };
  auto spell = [](const std::optional<el::handler_set::Spellcheck>& x,
                  const std::optional<el::handler_set::Spellcheck>& y) {
    if (!x || !y) return !x && !y;
    return x->on == y->on && ptr_eq(x->toggle, y->toggle);
  };
  return fc(a.focus_change, b.focus_change) && ptr_eq(a.on_window_focus, b.on_window_focus) &&
         ptr_eq(a.field_menu, b.field_menu) && modal(a.modal, b.modal) && ptr_eq(a.on_press, b.on_press) &&
         ptr_eq(a.on_double_press, b.on_double_press) && ptr_eq(a.on_secondary_press, b.on_secondary_press) &&
         ptr_eq(a.on_middle_press, b.on_middle_press) && ptr_eq(a.on_hover, b.on_hover) &&
         ptr_eq(a.on_hover_change, b.on_hover_change) && ptr_eq(a.on_pointer_move, b.on_pointer_move) &&
         same_gestures(a.gestures, b.gestures) && ptr_eq(a.on_drag, b.on_drag) &&
         ptr_eq(a.on_pointer_move_local, b.on_pointer_move_local) && ptr_eq(a.on_drag_start, b.on_drag_start) &&
         ptr_eq(a.on_drag_end, b.on_drag_end) && same_drop(a.drop, b.drop) && ptr_eq(a.at_bottom, b.at_bottom) &&
         a.at_bottom_threshold == b.at_bottom_threshold && a.at_bottom_tail == b.at_bottom_tail &&
         hold(a.hold, b.hold) && ptr_eq(a.on_visible_rows, b.on_visible_rows) && ptr_eq(a.on_layout, b.on_layout) &&
         ptr_eq(a.on_screen_rect, b.on_screen_rect) && ptr_eq(a.on_drawn_layout, b.on_drawn_layout) &&
         ptr_eq(a.on_visible, b.on_visible) && a.live_source == b.live_source &&
         ptr_eq(a.scroll_watch, b.scroll_watch) && ptr_eq(a.copy_source, b.copy_source) &&
         ptr_eq(a.on_selection_change, b.on_selection_change) && ptr_eq(a.on_copy, b.on_copy) &&
         ptr_eq(a.drag_out_source, b.drag_out_source) &&
         a.press_scale == b.press_scale &&
         a.drag_out_distance == b.drag_out_distance && a.cursor == b.cursor &&
         a.hover_enter_delay == b.hover_enter_delay && a.hover_leave_delay == b.hover_leave_delay &&
         a.selection_word == b.selection_word && a.touch_drag_at_once == b.touch_drag_at_once &&
         a.press_on_down == b.press_on_down && spell(a.spellcheck, b.spellcheck) &&
         ptr_eq(a.spellcheck_languages, b.spellcheck_languages);
}

bool same_el_cold(const el::rare::ElCold& a, const el::rare::ElCold& b) {
  if (ptr_eq(a.expanded_memo, b.expanded_memo)) return a == b;
  // The kept memo record is flatten's own business, not a difference between the elements.
  el::rare::ElCold other = a;
  other.expanded_memo = b.expanded_memo;
  return other == b;
}

bool same_root_el(const El& element, const El& root, bool ignore_children) {
  if (!ignore_children) {
    if (!element.children.empty()) return false;
    if (!element.memo || !root.memo) {
      if (element.memo || root.memo) return false;
    } else if (!ptr_eq(element.memo->shared, root.memo->shared)) {
      return false;
    }
  }
  if ((element.flags & ~REUSE_IGNORED_FLAGS) != (root.flags & ~REUSE_IGNORED_FLAGS)) return false;
  if (element.spare_byte != root.spare_byte || element.role != root.role) return false;
  if (element.style.cold || root.style.cold) {
    if (!veda_layout::style::eq_cold(element.style, root.style)) return false;
  } else if (!element.style.hot_equal(root.style)) {
    return false;
  }
  if (!same_visual(element.visual, root.visual)) return false;
  if (!ptr_eq(element.text, root.text)) return false;
  if (!same_handlers(element.handlers, root.handlers)) return false;
  if (element.spare_factor != root.spare_factor) return false;
  if (root.cold.present() && (!root.cold->live.empty() || root.cold->input)) return false;
  return same(element.cold, root.cold) || same_el_cold(*element.cold, *root.cold);
}

bool path_matches(std::string_view old_root_path, std::string_view parent_path, std::optional<std::string_view> key,
                  std::uint64_t index) {
  std::string_view rest = old_root_path;
  if (!parent_path.empty()) {
    if (rest.size() <= parent_path.size() || !rest.starts_with(parent_path) || rest[parent_path.size()] != '/')
      return false;
    rest.remove_prefix(parent_path.size() + 1);
  }
  if (rest.find('/') != std::string_view::npos) return false;
  if (key) return path::segment_matches_key(rest, *key);
  if (rest.size() < 2 || rest[0] != '#') return false;
  std::uint64_t v = 0;
  const auto digits = rest.substr(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return ec == std::errc() && end == digits.data() + digits.size() && v == index &&
         (digits.size() == 1 || digits[0] != '0');
}

std::pair<InheritedFlatten, HoverCurves> inherited_for(std::optional<std::size_t> parent,
                                                       const std::vector<Node>& nodes, std::uint8_t row_kind,
                                                       std::optional<zevo_zovi::color::Color> foreground, float scale,
                                                       std::array<float, 2> spring) {
  InheritedFlatten ctx;
  ctx.scale = scale;
  ctx.spring = spring;
  ctx.foreground = foreground;
  ctx.row_kind = row_kind;
  HoverCurves curves;
  if (parent) {
    const Node& p = nodes.at(*parent);
    ctx.span = p.cold->rare.span_record;
    ctx.virtual_source = static_cast<bool>(p.cold->rare.rows);
    ctx.still = p.still != 0;
    ctx.hidden = p.hidden != 0;
    ctx.rtl = p.rtl != 0;
    ctx.direction_set = p.direction_set != 0;
    curves = p.hover_motion;
  }
  return {std::move(ctx), std::move(curves)};
}

Reused try_reuse_memo(const El& element, const ReuseInput& in, LayoutStore& store, std::vector<Node>& nodes,
                      flatten::FlattenScratch& scratch) {
  // 1.-2. A record whose tag has a run within the covered old nodes.
  if (!element.memo || (element.flags & el::flag::MEMO) != 0 || !element.memo->reusable) return {};
  if (scratch.flattened == nullptr) return {};
  const auto found = scratch.flattened->find(element.memo->tag);
  if (found == scratch.flattened->end()) return {};
  const FlattenedMemo& run = found->second;
  // Old nodes by index: in place, those no new node has replaced are still in `nodes`.
  const auto old = [&scratch](std::size_t i) -> Node& { return flatten::old_node(scratch, i); };
  if (run.count == 0 || run.first + run.count > scratch.match_limit || run.first + run.count > scratch.old_nodes.size())
    return {};
  // 3. The run's ends are still the nodes it was stored with.
  const Node& head = old(run.first);
  if (head.moved != 0 || head.path.empty() || head.id != run.first_id) return {};
  if (old(run.first + run.count - 1).id != run.last_id) return {};
  // 4. The same context.
  auto [context, curves] = inherited_for(in.parent, nodes, in.row_kind, scratch.default_foreground, in.scale, in.spring);
  if (!(context == run.context) || !same_curves(curves, run.hover)) return {};
  // 5.-6. The same root.
  if (head.key != element.key_text) return {};
  if (!same_root_el(element, run.source ? run.source->root : element.memo->root, false)) return {};
  // 7.-8. Every node still owns its slot and shows the same image.
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    const Node& n = old(i);
    if (n.moved != 0 || n.path.empty()) return {};
    const auto s = store.slot_of(n.id);
    if (!s || *s != n.layout || store.node_index.at(*s) != LayoutStore::UNREACHED ||
        (store.slot(*s).child_word & RetainedSlot::TOUCHED) != 0)
      return {};
    if (n.cold.present() && n.cold->picture.present != 0) {
      const auto& vc = *n.visual.cold;
      if (!vc.pixels || current_aspect(*vc.pixels) != n.cold->picture.ratio) return {};
    }
  }

  const std::size_t base = flatten::placed(scratch, nodes);
  const std::size_t first = run.first;
  const std::size_t count = run.count;
  std::optional<std::string_view> key;
  if (element.key_text) key = *element.key_text;
  const std::uint8_t quiet = (element.flags & el::flag::QUIET_ROW) != 0 ? 1 : 0;
  const std::string_view old_root = head.path;  // read before any node is placed
  const bool paths_kept = path_matches(old_root, in.parent_path, key, in.index);
  bool moved = false;

  if (paths_kept) {
    // 9. Same place: the nodes keep their paths, ids and slots.
    if (scratch.reuse_paths) {
      moved = true;
      for (std::size_t i = 0; i < count; ++i) {
        if (flatten::stays_at(scratch, first + i)) {
          // At its own place the node stays put; the old tree gets its stub.
          Node& n = flatten::stay(scratch, nodes, first + i);
          store.reuse_slot(n.layout, static_cast<std::uint32_t>(base + i));
          scratch.old_nodes[first + i] = Node::moved_stub(n);
          settle_spliced(n, i, in.parent, base, first, quiet);
          continue;
        }
        Node& n = old(first + i);
        store.reuse_slot(n.layout, static_cast<std::uint32_t>(base + i));
        Node stub = Node::moved_stub(n);
        Node& moved_to = flatten::place(scratch, nodes, std::move(n));
        n = std::move(stub);
        settle_spliced(moved_to, i, in.parent, base, first, quiet);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const Node& n = old(first + i);
        store.reuse_slot(n.layout, static_cast<std::uint32_t>(base + i));
        settle_spliced(flatten::place_copy(scratch, nodes, n), i, in.parent, base, first, quiet);
      }
    }
    scratch.cursor = first + count;
  } else {
    // 10. Elsewhere in the tree: new paths under the new root path.
    const std::string new_root = path::node_path(in.parent_path, key, in.index);
    std::vector<std::string> paths;
    std::vector<std::pair<types::NodeId, types::NodeId>> ids;
    std::vector<std::uint32_t> slots;
    paths.reserve(count);
    ids.reserve(count);
    slots.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Node& n = old(first + i);
      std::string p = new_root;
      if (i > 0) {
        if (!n.path.starts_with(old_root)) return {};
        p.append(n.path, old_root.size(), std::string::npos);
      }
      types::NodeId id = 0;
      if (scratch.path_ids != nullptr)
        if (auto it = scratch.path_ids->find(p); it != scratch.path_ids->end()) id = it->second;
      if (id != 0)
        if (auto s = store.slot_of(id); s && store.node_index.at(*s) != LayoutStore::UNREACHED) return {};
      ids.emplace_back(n.id, id);
      slots.push_back(n.layout);
      paths.push_back(std::move(p));
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (ids[i].second != 0) continue;
      ids[i].second = scratch.next_id != nullptr ? (*scratch.next_id)++ : 0;
      if (scratch.path_ids != nullptr) scratch.path_ids->emplace(paths[i], ids[i].second);
    }
    rekey_slots(store, ids, slots, static_cast<std::uint32_t>(base));
    for (std::size_t i = 0; i < count; ++i) {
      Node& n = flatten::place_copy(scratch, nodes, old(first + i));
      n.path = std::move(paths[i]);
      n.id = ids[i].second;
      settle_spliced(n, i, in.parent, base, first, quiet);
    }
  }
  // Nodes moved over at their own paths are the ones last painted: they keep their paint
  // epochs, and apply renews those whose boxes the solve moved. Copies and re-pathed runs paint
  // anew.
  if (!(paths_kept && moved))
    for (std::size_t i = 0; i < count; ++i) nodes[base + i].epoch = types::next_epoch();

  // 11. Stored again at its new place after apply.
  scratch.pending.push_back(
      PendingFlat{element.memo->tag, base, count, std::move(context), std::move(curves), run.source});
  scratch.moved.push_back(ReuseSpan{base, first, count, paths_kept, moved});
  return {true, nodes[base].layout};
}

void restore_moved_nodes(std::vector<Node>& old_nodes, std::vector<Node>& new_nodes, const std::vector<ReuseSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& matches) {
  for (const auto& [o, n] : matches) old_nodes.at(o).path = std::exchange(new_nodes.at(n).path, std::string());
  for (const ReuseSpan& span : spans) {
    if (!span.moved) continue;
    for (std::size_t i = 0; i < span.length; ++i) {
      Node& back = new_nodes.at(span.new_start + i);
      Node& stub = old_nodes.at(span.old_start + i);
      back.parent = stub.parent;
      back.rect = stub.rect;
      back.local = stub.local;
      back.padding = stub.padding;
      back.zoom_animated = stub.zoom_animated;
      back.motion_mark = stub.motion_mark;
      back.text_layout = {};
      back.elision.reset();
      back.clear_run_layout();
      std::swap(back, stub);
    }
  }
}

}  // namespace veda::runtime::commit::memo_reuse
