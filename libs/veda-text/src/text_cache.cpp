// The text system's cache upkeep: commit ends, rest, superseded owners and prepared layouts.
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <utility>
#include <tuple>
#include <type_traits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rivi_rodu {

namespace {

// The cost of a text of a mebibyte: one that large leaving the caches is worth handing its
// pages back for, which the allocator keeps otherwise.
constexpr std::uint64_t LARGE_COST = 64u * (1u << 20) + 2048;

struct LargeGone {
  bool any = false;
  template <class E>
  void note(const E& e) {
    any = any || e.cost >= LARGE_COST;
  }
  // Once, after every cache had its turn.
  void give_back() const {
#if defined(__GLIBC__)
    if (any) ::malloc_trim(0);
#endif
  }
};

}  // namespace

void TextSystem::drop_stale_shape_keys() {
  std::erase_if(shape_keys, [&](const auto& kv) { return !layouts.contains(kv.second); });
  shape_keys_stale = false;
}

void TextSystem::tally_recount() {
  tally_ = {};
  for (const auto& [k, e] : layouts) tally_add(e, 1);
  tally_.size = layouts.size();
  tally_.commit = commit;
  tally_.valid = true;
}

void TextSystem::tally_add(const layout::cache::Entry<SharedLayout>& e, int sign) {
  const auto apply = [&](std::uint64_t& v) {
    if (sign > 0) v += e.cost;
    else if (v >= e.cost) v -= e.cost;
    else tally_.valid = false;
  };
  apply(tally_.all);
  if (e.commit == commit) apply(tally_.now);
  else if (e.commit == commit - 1) apply(tally_.prev);
}

void TextSystem::touch_layout(layout::cache::Entry<SharedLayout>& e) {
  if (e.commit == commit) return;
  if (tally_usable()) {
    if (e.commit == commit - 1) {
      if (tally_.prev >= e.cost) tally_.prev -= e.cost;
      else tally_.valid = false;
    }
    tally_.now += e.cost;
  }
  e.commit = commit;
}

layout::cache::Entry<SharedLayout>& TextSystem::put_layout(std::uint64_t key, layout::cache::Entry<SharedLayout> e) {
  const bool usable = tally_usable();
  auto [it, inserted] = layouts.try_emplace(key);
  if (usable) {
    if (inserted) ++tally_.size;
    else tally_add(it->second, -1);
  }
  it->second = std::move(e);
  if (usable) tally_add(it->second, 1);
  return it->second;
}

void TextSystem::map_shape(std::uint64_t shape, std::uint64_t brk, layout::cache::Entry<SharedLayout>& entry) {
  if (entry.mapped && entry.id == shape) return;
  auto [it, inserted] = shape_keys.try_emplace(shape, brk);
  if (!inserted && it->second != brk) {
    if (auto was = layouts.find(it->second); was != layouts.end()) was->second.mapped = false;
    it->second = brk;
  }
  entry.mapped = entry.id == shape;
}

void TextSystem::erase_layout(layout::cache::LayoutTable::iterator it) {
  if (tally_usable()) {
    tally_add(it->second, -1);
    --tally_.size;
  }
  layouts.erase(it);
}

void TextSystem::unmap_erased(std::uint64_t key, const layout::cache::Entry<SharedLayout>& e) {
  if (!e.mapped) return;
  if (auto it = shape_keys.find(e.id); it != shape_keys.end() && it->second == key) shape_keys.erase(it);
}

bool TextSystem::shape_keys_all_named() const {
  // Each marked entry accounts for its own mapping, so as many mappings as marked entries
  // leaves none that names a layout gone.
  std::size_t marked = 0;
  for (const auto& [k, e] : layouts) marked += e.mapped ? 1 : 0;
  return marked == shape_keys.size();
}

void TextSystem::end_commit() {
  const std::uint32_t c = commit;
  // Layouts that go take their own shaping keys along; any other mapping left naming one
  // is found by the full sweep.
  std::size_t dropped = 0;
  LargeGone large;
  large.any = std::exchange(large_made_, false);
  const auto noted = [&large](const std::uint64_t, const auto& e) { large.note(e); };
  if (!superseded.empty()) {
    const auto gone = [&](const auto& kv) {
      const bool out = kv.second.commit != c && superseded.contains(kv.second.id);
      if (out) large.note(kv.second);
      return out;
    };
    for (auto it = layouts.begin(); it != layouts.end();) {
      if (!gone(*it)) {
        ++it;
        continue;
      }
      unmap_erased(it->first, it->second);
      it = layouts.erase(it);
      ++dropped;
    }
    if (dropped != 0) tally_.valid = false;
    std::erase_if(elisions, gone);
    std::erase_if(paragraphs, gone);
    superseded.clear();
  }
  // A large text not used by this commit leaves at once rather than after two more: its
  // layout outweighs the rest of the cache many times over.
  const auto idle = [&](const auto& e) { return e.commit != c && e.cost >= LARGE_COST; };
  const auto idle_kv = [&](const auto& kv) {
    const bool out = idle(kv.second);
    if (out) large.note(kv.second);
    return out;
  };
  // The tally spares the walk over the full layouts when none of them is large.
  if (!tally_usable() || tally_.all >= LARGE_COST) {
    for (auto it = layouts.begin(); it != layouts.end();) {
      if (!idle(it->second)) {
        ++it;
        continue;
      }
      large.note(it->second);
      unmap_erased(it->first, it->second);
      it = layouts.erase(it);
      ++dropped;
      tally_.valid = false;
    }
  }
  std::erase_if(elisions, idle_kv);
  std::erase_if(paragraphs, idle_kv);
  std::erase_if(runs, idle_kv);
  // Only entries older than the last two commits count against the budget; the tally
  // tells when they cannot be over it.
  if (!tally_usable()) tally_recount();
  if (tally_.now + tally_.prev > tally_.all) tally_recount();
  if (tally_.all - tally_.now - tally_.prev > layout::cache::COMMIT_BUDGET) {
    // Evicted entries are old: they leave only the whole sum.
    dropped += layout::cache::evict_to(layouts, c, layout::cache::COMMIT_BUDGET,
                                       [&](std::uint64_t k, const layout::cache::Entry<SharedLayout>& e) {
                                         large.note(e);
                                         unmap_erased(k, e);
                                         tally_add(e, -1);
                                         --tally_.size;
                                       });
  }
  layout::cache::evict_to(paragraphs, c, layout::cache::COMMIT_BUDGET, noted);
  last_paragraphs.reset();
  forget_diff();
  if (shape_keys_stale || (dropped != 0 && !shape_keys_all_named())) drop_stale_shape_keys();
  layout::cache::evict_to(elisions, c, layout::cache::COMMIT_BUDGET, noted);
  layout::cache::evict_to(runs, c, layout::cache::COMMIT_BUDGET, noted);
  large.give_back();
  const bool tallied = tally_usable();
  commit = c + 1;
  std::swap(reuse_trail_, reuse_next_);
  reuse_next_.clear();
  reuse_at_ = 0;
  // What this commit stamped is the last commit's from now on.
  if (tallied) {
    tally_.prev = tally_.now;
    tally_.now = 0;
    tally_.commit = commit;
  } else {
    tally_.valid = false;
  }
}

void TextSystem::rest() {
  const std::uint32_t c = commit - 1;
  // A layout made after the last commit end (a live value) counts as used in that commit,
  // so the freshest layout survives.
  const auto fresh = [&](auto& cache) {
    for (auto& [k, e] : cache) {
      if (e.commit == commit) e.commit = c;
    }
  };
  fresh(layouts);
  fresh(paragraphs);
  fresh(elisions);
  fresh(runs);
  LargeGone large;
  large.any = std::exchange(large_made_, false);
  const auto noted = [&large](const std::uint64_t, const auto& e) { large.note(e); };
  layout::cache::evict_to(layouts, c, 0, noted);
  layout::cache::evict_to(paragraphs, c, 0, noted);
  layout::cache::evict_to(elisions, c, 0, noted);
  layout::cache::evict_to(runs, c, 0, noted);
  drop_stale_shape_keys();
  glyph_cache.drop_orphans();
  tally_.valid = false;
  large.give_back();
}

void TextSystem::supersede(std::uint64_t id) { superseded.insert(id); }

void TextSystem::release_unheld_large() {
  if (tally_usable() && tally_.all < LARGE_COST) return;
  LargeGone large;
  const auto unheld = [&](const auto& e) {
    // The last paragraphs looked up are only a hint of this system's own.
    long own = 1;
    if constexpr (std::is_same_v<std::decay_t<decltype(e.value)>, decltype(last_paragraphs)>)
      own += last_paragraphs == e.value ? 1 : 0;
    const bool out = e.cost >= LARGE_COST && e.value.use_count() == own;
    if (out) large.note(e);
    return out;
  };
  for (auto it = layouts.begin(); it != layouts.end();) {
    if (!unheld(it->second)) {
      ++it;
      continue;
    }
    unmap_erased(it->first, it->second);
    it = layouts.erase(it);
    tally_.valid = false;
  }
  std::erase_if(paragraphs, [&](const auto& kv) { return unheld(kv.second); });
  std::erase_if(runs, [&](const auto& kv) { return unheld(kv.second); });
  if (large.any) {
    last_paragraphs.reset();
    drop_stale_shape_keys();
  }
  large.give_back();
}

void TextSystem::forget_diff() {
  diff.reset();
  line_scan.reset();
}

std::unordered_set<std::uint64_t> TextSystem::layout_keys() const {
  std::unordered_set<std::uint64_t> keys;
  keys.reserve(layouts.size());
  for (const auto& [k, e] : layouts) keys.insert(k);
  return keys;
}

std::size_t TextSystem::keep_prepared(const std::unordered_set<std::uint64_t>& before, std::uint64_t budget) {
  const std::uint32_t pass = layout::cache::next_pass();
  std::size_t stamped = 0;
  for (auto& [k, e] : layouts) {
    if (before.contains(k)) continue;
    e.pass = pass;
    ++stamped;
  }
  std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> prepared;  // key, age, cost
  std::uint64_t sum = 0;
  for (const auto& [k, e] : layouts) {
    if (e.pass == 0 || e.value.use_count() != 1) continue;
    prepared.emplace_back(k, pass - e.pass, e.cost);
    sum += e.cost;
  }
  std::sort(prepared.begin(), prepared.end(), [](const auto& a, const auto& b) {
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
    return std::get<2>(a) > std::get<2>(b);
  });
  std::size_t dropped = 0;
  for (const auto& [k, age, cost] : prepared) {
    if (sum <= budget) break;
    if (auto it = layouts.find(k); it != layouts.end()) {
      erase_layout(it);
      ++dropped;
    }
    sum -= cost;
  }
  if (dropped != 0 || shape_keys_stale) drop_stale_shape_keys();
  return stamped;
}

SharedLayout TextSystem::layout_live(std::string_view text, const layout::span::LayoutStyle& style, float scale) {
  const std::uint64_t key = layout::hash::shape_key(text, {}, style, false, {}, scale);
  const bool had = layouts.contains(key);
  const auto mapped = shape_keys.find(key);
  const bool was_mapped = mapped != shape_keys.end();
  const std::uint64_t previous = was_mapped ? mapped->second : 0;
  layout::shape::Request req;
  req.text = text;
  req.style = style;
  req.scale = scale;
  SharedLayout l = layout_keyed(req);
  if (!had) {
    if (auto it = layouts.find(key); it != layouts.end()) {
      erase_layout(it);
      shape_keys_stale = true;
    }
    // Put back as it was; the entry named again is not marked, which only costs a look-up.
    if (was_mapped) shape_keys[key] = previous;
    else shape_keys.erase(key);
  }
  return l;
}

}  // namespace rivi_rodu
