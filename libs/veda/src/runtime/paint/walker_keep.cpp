// The walk's side of the paint keep: each node's record of what it painted, and the copy of
// a subtree that is as it was last frame.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// Whether the element of a live node asks for its help to show without the pointer.
bool Walker::asks_default_help(NodeId id) const {
  const auto& tree = core_.tree;
  const auto at = tree.index.get(id);
  if (!at || *at >= tree.nodes.size() || tree.nodes[*at].id != id) return false;
  const auto& n = tree.nodes[*at];
  return n.cold.present() && n.cold->rare.default_help;
}

// Paint keep. Closes the records of the nodes the walk has left: every open record that is
// not an ancestor of the node whose parent is `parent` (none: every record).
void Walker::keep_close(std::optional<std::size_t> parent) {
  auto& p = core_.paint;
  auto& k = p.keep;
  if (!k.recording) return;
  auto& scopes = p.scopes;
  while (!k.stack.empty()) {
    const std::size_t t = k.stack.back();
    if (parent && *parent >= t) break;
    while (!scopes.empty() && scopes.back().owner >= t) {
      const std::size_t before = core_.instances.size();
      const ScopeEntry e = scopes.back();
      close_top();
      const std::size_t after = core_.instances.size();
      if (after + 1 == before) {
        // Folded into its one child: what follows the opener moved down by one.
        k.written_all = true;
        for (std::size_t j = e.owner; j < tables_.ends[e.owner] && j < k.records.size(); ++j) {
          auto& r = k.records[j].instances;
          if (r.start > e.opener) --r.start;
          if (r.end > e.opener) --r.end;
        }
      } else if (after != before + 1) {
        k.records[e.owner].copyable = 0;
      }
    }
    k.stack.pop_back();
    auto& rec = k.records[t];
    rec.instances.end = u32(core_.instances.size());
    rec.targets.end = u32(core_.hit.targets.size());
    rec.gestures.end = u32(core_.hit.gesture_starts.size());
    rec.regions.end = u32(core_.hit.input_regions.size());
    rec.help.end = u32(core_.hit.help_targets.size());
    rec.drops.end = u32(core_.hit.drop_zones.size());
    rec.touches.end = u32(k.touches.size());
    rec.cached.end = u32(p.cached_layer_count);
    if (const auto up = parent_of(t)) k.records[*up].copyable &= rec.copyable;
  }
}

void Walker::keep_open(std::size_t i) {
  auto& p = core_.paint;
  auto& k = p.keep;
  if (!k.recording) return;
  auto& rec = k.records[i];
  if (!k.written_all) k.written.push_back(u32(i));
  rec.node = nodes_[i].id;
  rec.inh_key = 0;
  rec.instances = {u32(core_.instances.size()), u32(core_.instances.size())};
  rec.targets = {u32(core_.hit.targets.size()), u32(core_.hit.targets.size())};
  rec.gestures = {u32(core_.hit.gesture_starts.size()), u32(core_.hit.gesture_starts.size())};
  rec.regions = {u32(core_.hit.input_regions.size()), u32(core_.hit.input_regions.size())};
  rec.help = {u32(core_.hit.help_targets.size()), u32(core_.hit.help_targets.size())};
  rec.drops = {u32(core_.hit.drop_zones.size()), u32(core_.hit.drop_zones.size())};
  rec.touches = {u32(k.touches.size()), u32(k.touches.size())};
  rec.cached = {u32(p.cached_layer_count), u32(p.cached_layer_count)};
  rec.subtree_end = 0;
  rec.copyable = rec.is_static != 0 ? 1 : 0;  // keep_shown adds what the scene shows
  k.stack.push_back(i);
}

// Once the visit has the node's presence: whether anything changes its paint unrevised.
void Walker::keep_shown(std::size_t i, const dovu_diradi::scene::Presented* shown) {
  auto& k = core_.paint.keep;
  if (!k.recording) return;
  auto& rec = k.records[i];
  if (rec.copyable != 0) rec.copyable = walk::dynamic_ok(core_, i, shown) ? 1 : 0;
}

// After the node's own paint: what it drew decides whether it may be copied next frame;
// its glyphs' pages are noted so that a copy keeps them resident.
void Walker::keep_painted(std::size_t i, bool copyable) {
  auto& k = core_.paint.keep;
  if (!k.recording) return;
  auto& rec = k.records[i];
  const auto& list = core_.instances;
  for (std::size_t at = rec.instances.start; at < list.size(); ++at) {
    const Instance& inst = list[at];
    const auto kind = inst.kind();
    if (kind == render::instance::Kind::Image || kind == render::instance::Kind::Effect ||
        kind == render::instance::Kind::BackdropBlur) {
      copyable = false;
      continue;
    }
    if (kind != render::instance::Kind::Glyph) continue;
    if (inst.radii[3] > 0) {
      copyable = false;
      continue;
    }
    const float page_f = std::max(inst.params[2], 0.0f);
    const auto page = static_cast<std::uint16_t>(std::min(page_f, 65535.0f));
    const auto texels = static_cast<std::uint32_t>(inst.rect[2] * inst.rect[3] * (inst.radii[0] == 1 ? 3 : 1));
    auto own = std::find_if(k.touches.begin() + rec.touches.start, k.touches.end(),
                            [&](const keep::AtlasTouch& t) { return t.page == page; });
    if (own != k.touches.end()) own->texels += texels;
    else k.touches.push_back({page, texels});
  }
  if (!copyable) rec.copyable = 0;
}

// The copy of a subtree that is as it was: last frame's output for it, appended whole.
bool Walker::keep_copy(std::size_t i, const InheritedPaint& ip) {
  auto& p = core_.paint;
  auto& k = p.keep;
  if (!k.recording) return false;
  auto& rec = k.records[i];
  if (rec.copyable == 0) return false;
  // The same bytes hash alike; padding that differs only asks the hash again.
  if (!keyed_any_ || std::memcmp(static_cast<const void*>(&keyed_ip_), static_cast<const void*>(&ip), sizeof ip) != 0) {
    keyed_ = keep::inh_key(ip);
    std::memcpy(static_cast<void*>(&keyed_ip_), static_cast<const void*>(&ip), sizeof ip);
    keyed_any_ = true;
  }
  rec.inh_key = keyed_;
  if (!k.on || k.keepable[i] == 0) return false;
  const std::uint32_t prev = k.prev_index[i];
  const keep::KeepRecord& last = k.previous.at(prev);
  const std::size_t size = tables_.ends[i] - i;
  if (last.inh_key != rec.inh_key || last.copyable == 0 || last.subtree_end - prev != size) return false;
  // Last frame's lists must still hold what its records say; when one was changed after its
  // paint, nothing of that frame is copied and the nodes paint afresh.
  const auto inside = [](const keep::Range& r, std::size_t length) { return r.start <= r.end && r.end <= length; };
  auto& hit = core_.hit;
  const bool sound = inside(last.instances, p.previous.size()) && inside(last.targets, k.targets.size()) &&
                     inside(last.gestures, k.gestures.size()) && inside(last.regions, k.regions.size()) &&
                     inside(last.help, k.help.size()) && inside(last.drops, k.drops.size()) &&
                     inside(last.touches, k.last_touches.size()) &&
                     prev + size <= (k.in_place ? tables_.inherited.size() : k.last.inherited.size()) &&
                     prev + size <= (k.in_place ? p.records.size() : p.last_records.size()) &&
                     prev + size <= k.previous.size();
  if (!sound) {
    k.on = false;
    k.by_list.reset();
    if (keep::logging()) std::fprintf(stderr, "veda: paint keep: last frame's lists no longer match its records\n");
    return false;
  }
  k.stack.pop_back();
  auto& list = core_.instances;
  const std::size_t at = list.size();
  if (p.gpu_springs) {
    p.spring_ids.resize(at, 0);
    const bool ids = last.instances.end <= k.spring_ids.size();
    for (std::uint32_t j = last.instances.start; j < last.instances.end; ++j)
      p.spring_ids.push_back(ids ? k.spring_ids[j] : 0);
  }
  // Last frame's whole list, taken back rather than copied: nothing reads the copy source
  // after a copy of the whole tree, and the next frame takes this buffer as its source again.
  if (i == 0 && size == core_.tree.nodes.size() && at == 0 && last.instances.start == 0 &&
      last.instances.end == p.previous.size()) {
    list.swap(p.previous);
    p.list_taken = list.data();
  } else
    list.insert(list.end(), p.previous.begin() + last.instances.start, p.previous.begin() + last.instances.end);
  const auto mark_shift = static_cast<std::int64_t>(hit.targets.size()) - last.targets.start;
  const std::size_t targets_at = hit.targets.size(), gestures_at = hit.gesture_starts.size(),
                    regions_at = hit.input_regions.size(), help_at = hit.help_targets.size(),
                    drops_at = hit.drop_zones.size(), touches_at = k.touches.size();
  hit.targets.insert(hit.targets.end(), k.targets.begin() + last.targets.start, k.targets.begin() + last.targets.end);
  hit.gesture_starts.insert(hit.gesture_starts.end(), k.gestures.begin() + last.gestures.start,
                            k.gestures.begin() + last.gestures.end);
  hit.input_regions.insert(hit.input_regions.end(), k.regions.begin() + last.regions.start,
                           k.regions.begin() + last.regions.end);
  k.lists_whole = targets_at == 0 && last.targets.start == 0 && last.targets.end == k.targets.size() &&
                  gestures_at == 0 && last.gestures.start == 0 && last.gestures.end == k.gestures.size() &&
                  regions_at == 0 && last.regions.start == 0 && last.regions.end == k.regions.size();
  for (std::uint32_t j = last.help.start; j < last.help.end; ++j) {
    auto h = k.help[j];
    h.mark = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.mark) + mark_shift);
    hit.help_targets.push_back(h);
    if (!hit.default_help && h.item_tag == 0 && asks_default_help(h.node)) hit.default_help = h.node;
  }
  for (std::uint32_t j = last.drops.start; j < last.drops.end; ++j) {
    auto d = k.drops[j];
    d.mark = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.mark) + mark_shift);
    hit.drop_zones.push_back(d);
  }
  for (std::uint32_t j = last.touches.start; j < last.touches.end; ++j) {
    const auto& t = k.last_touches[j];
    k.touches.push_back(t);
    if (core_.text) core_.text->atlas.touch_page(t.page, t.texels);
  }
  p.cached_layer_count += last.cached.end - last.cached.start;
  // The whole tree as it was: last frame's tables are this frame's. Nothing reads the copy
  // source after this, and the next frame takes these tables as its source again.
  const auto whole = [&](const auto& table, const auto& source) {
    return i == 0 && prev == 0 && table.size() == size && source.size() == size;
  };
  // One copy of the run per table: element by element, each record's copy costs more
  // than its bytes.
  const auto run = [&](auto& table, const auto& source) {
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(prev), size,
                table.begin() + static_cast<std::ptrdiff_t>(i));
  };
  if (k.in_place) {
    // The carried tables hold last frame's entries where they stand, the root's own too:
    // its visit worked on a record of its own (`carry_ip_`).
    copied_ = true;
    if (whole(tables_.scale, k.last.scale) && whole(tables_.flags, k.last.flags) &&
        whole(tables_.visible, k.last.visible)) {
      std::swap(tables_.scale, k.last.scale);
      std::swap(tables_.flags, k.last.flags);
      std::swap(tables_.visible, k.last.visible);
    } else {
      run(tables_.scale, k.last.scale);
      run(tables_.flags, k.last.flags);
      run(tables_.visible, k.last.visible);
    }
  } else if (whole(tables_.inherited, k.last.inherited) && whole(tables_.scale, k.last.scale) &&
      whole(tables_.flags, k.last.flags) && whole(tables_.visible, k.last.visible) &&
      whole(p.drawn, k.last.drawn) && whole(core_.hit.clips, k.last.clips) && whole(p.records, p.last_records) &&
      whole(k.presented, k.last.presented)) {
    std::swap(tables_.inherited, k.last.inherited);
    std::swap(tables_.scale, k.last.scale);
    std::swap(tables_.flags, k.last.flags);
    std::swap(tables_.visible, k.last.visible);
    std::swap(p.drawn, k.last.drawn);
    std::swap(core_.hit.clips, k.last.clips);
    std::swap(p.records, p.last_records);
    std::swap(k.presented, k.last.presented);
  } else {
    run(tables_.inherited, k.last.inherited);
    run(tables_.scale, k.last.scale);
    run(tables_.flags, k.last.flags);
    run(tables_.visible, k.last.visible);
    run(p.drawn, k.last.drawn);
    run(core_.hit.clips, k.last.clips);
    run(p.records, p.last_records);
    run(k.presented, k.last.presented);
  }
  // Records whose lists start where they did are last frame's as they stand; only a run
  // that moved has every range shifted.
  const std::size_t cached_at = p.cached_layer_count - (last.cached.end - last.cached.start);
  const bool in_place = i == prev && at == last.instances.start && targets_at == last.targets.start &&
                        gestures_at == last.gestures.start && regions_at == last.regions.start &&
                        help_at == last.help.start && drops_at == last.drops.start &&
                        touches_at == last.touches.start && cached_at == last.cached.start;
  k.copied += size;
  if (in_place && i == 0 && size == k.records.size() && size == k.previous.size()) {
    // `last` lies in the buffer that moves into `records`; nothing reads it after this.
    std::swap(k.records, k.previous);
    k.whole_swap = true;
    k.written_all = true;
    return true;
  }
  const auto first = k.records.begin() + static_cast<std::ptrdiff_t>(i);
  // Every node of a kept run was found as it was, and its record copied whole where the
  // classification did that at its index; the root's the walk has written over since.
  if (k.records_copied && i == prev) {
    *first = k.previous[prev];
  } else {
    std::copy_n(k.previous.begin() + static_cast<std::ptrdiff_t>(prev), size, first);
    k.written_all = true;
  }
  if (in_place) return true;
  // Past an eighth of the records one copy of them all is the cheaper.
  if (!k.written_all && k.written.size() + size > k.records.size() / 8) k.written_all = true;
  if (!k.written_all)
    for (std::size_t j = i; j < i + size; ++j) k.written.push_back(u32(j));
  const auto shift = [](std::size_t now, std::uint32_t then) { return static_cast<std::int64_t>(now) - then; };
  const std::int64_t d_instances = shift(at, last.instances.start), d_targets = shift(targets_at, last.targets.start),
                     d_gestures = shift(gestures_at, last.gestures.start),
                     d_regions = shift(regions_at, last.regions.start), d_help = shift(help_at, last.help.start),
                     d_drops = shift(drops_at, last.drops.start), d_touches = shift(touches_at, last.touches.start),
                     d_cached = shift(cached_at, last.cached.start), d_end = static_cast<std::int64_t>(i) - prev;
  const auto move = [](keep::Range& range, std::int64_t d) {
    range.start = static_cast<std::uint32_t>(range.start + d);
    range.end = static_cast<std::uint32_t>(range.end + d);
  };
  for (auto r = first; r != first + static_cast<std::ptrdiff_t>(size); ++r) {
    move(r->instances, d_instances);
    move(r->targets, d_targets);
    move(r->gestures, d_gestures);
    move(r->regions, d_regions);
    move(r->help, d_help);
    move(r->drops, d_drops);
    move(r->touches, d_touches);
    move(r->cached, d_cached);
    r->subtree_end = static_cast<std::uint32_t>(r->subtree_end + d_end);
  }
  return true;
}

// After the walk: every record's subtree end, and the statistics line.
void Walker::keep_end() {
  auto& k = core_.paint.keep;
  if (!k.recording) {
    k.records.clear();
    k.ends_records = nullptr;
    return;
  }
  // Records taken back whole are those the last frame ended with, ends written.
  const types::TreeStamp stamp = core_.tree_stamp();
  if (!(k.whole_swap && k.ends_records == k.records.data() && k.ends_written == stamp)) {
    for (std::size_t i = 0; i < k.records.size(); ++i) k.records[i].subtree_end = u32(tables_.ends[i]);
    k.ends_records = k.records.data();
    k.ends_written = stamp;
  }
  if (!keep::logging()) return;
  auto& c = k.counters;
  std::fprintf(stderr,
               "veda: paint keep: %llu of %zu nodes copied (on: %s; unfit %llu, new %llu, moved %llu, rebuilt %llu, "
               "rows %llu, as they were %llu)\n",
               static_cast<unsigned long long>(k.copied), nodes_.size(), k.on ? "true" : "false",
               static_cast<unsigned long long>(c.unfit), static_cast<unsigned long long>(c.fresh),
               static_cast<unsigned long long>(c.moved), static_cast<unsigned long long>(c.rebuilt),
               static_cast<unsigned long long>(c.rows), static_cast<unsigned long long>(c.as_they_were));
  c = {};
}

}  // namespace veda::runtime::paint::walker
