#include <veda/runtime/memo/memo_cache.hpp>

#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <rivi_rodu/icon/swap.hpp>

#include <base/panic.hpp>

#include <bit>
#include <cstring>
#include <unordered_set>

namespace veda::memo {

using runtime::commit::memo_reuse::FlattenedMemo;
using runtime::commit::memo_reuse::PendingFlat;
using runtime::commit::memo_reuse::ReuseSpan;

namespace {

// The root scopes of this thread; a mutable use inside another is refused.
struct ScopeStack {
  std::vector<Scope> scopes;
  bool busy = false;
};
thread_local ScopeStack SCOPES;

struct Borrow {
  Borrow() {
    if (SCOPES.busy) base::panic("memo scope stack already borrowed");
    SCOPES.busy = true;
  }
  ~Borrow() { SCOPES.busy = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
};

std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

std::uint64_t hash_bytes(std::uint64_t h, std::string_view s) {
  h = mix64(h ^ s.size());
  for (std::size_t i = 0; i < s.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, std::min<std::size_t>(8, s.size() - i));
    h = mix64(h ^ w) + 0x9E3779B97F4A7C15ull;
  }
  return h;
}

std::uint64_t hash_float(std::uint64_t h, float v) { return mix64(h ^ std::bit_cast<std::uint32_t>(v)); }

// A key names the prefix when it starts with it or has it right after a "/".
bool under_prefix(std::string_view key, std::string_view prefix) {
  if (key.starts_with(prefix)) return true;
  for (std::size_t at = key.find('/'); at != std::string_view::npos; at = key.find('/', at + 1))
    if (key.substr(at + 1).starts_with(prefix)) return true;
  return false;
}

}  // namespace

void MemoCache::drop_orphan_runs() {
  if (flattened.empty()) return;
  std::unordered_set<std::uint64_t> tags;
  for (const auto& [key, entry] : entries)
    if (entry.built) tags.insert(entry.built->tag);
  std::erase_if(flattened, [&](const auto& kv) { return !tags.contains(kv.first); });
}

void MemoCache::keep_since(std::uint64_t n) {
  if (generation < n) return;
  const std::size_t before = entries.size();
  std::erase_if(entries, [&](const auto& kv) { return kv.second.last_used < n; });
  if (entries.size() != before) drop_orphan_runs();
}

void MemoCache::evict_prefix(std::string_view prefix) {
  std::erase_if(entries, [&](const auto& kv) { return under_prefix(kv.first, prefix); });
  drop_orphan_runs();
}

void MemoCache::on_prune(const std::vector<std::optional<std::size_t>>& remap) {
  const std::size_t covered = std::min<std::size_t>(match_limit, remap.size());
  std::uint64_t survivors = 0;
  for (std::size_t i = 0; i < covered; ++i)
    if (remap[i]) ++survivors;
  match_limit = survivors;
  for (auto it = flattened.begin(); it != flattened.end();) {
    FlattenedMemo& run = it->second;
    const bool drop = [&] {
    if (run.count == 0 || run.first + run.count > remap.size()) return true;
    const auto& a = remap[run.first];
    const auto& b = remap[run.first + run.count - 1];
    if (!a || !b || *b != *a + run.count - 1) return true;
    run.first = *a;
    return false;
    }();
    it = drop ? flattened.erase(it) : std::next(it);
  }
}

void MemoCache::commit_flattened(const std::vector<runtime::types::Node>& nodes, std::size_t new_count,
                                 std::optional<std::vector<PendingFlat>> pending_in, std::vector<ReuseSpan> spans_in,
                                 std::vector<std::pair<std::uint32_t, std::uint32_t>> matches_in) {
  match_limit = new_count;
  matches_in.clear();
  matches = std::move(matches_in);
  if (pending_in) {
    for (auto it = flattened.begin(); it != flattened.end();) {
      FlattenedMemo& run = it->second;
      const bool drop = [&] {
      for (const ReuseSpan& s : spans_in) {
        if (s.old_start <= run.first && s.old_start + s.length >= run.first + run.count) {
          run.first = run.first - s.old_start + s.new_start;
          if (!s.paths_kept && run.first + run.count <= nodes.size() && run.count > 0) {
            run.first_id = nodes[run.first].id;
            run.last_id = nodes[run.first + run.count - 1].id;
          }
          return false;
        }
      }
      return true;
      }();
      it = drop ? flattened.erase(it) : std::next(it);
    }
    for (PendingFlat& p : *pending_in) {
      if (p.count == 0 || p.first + p.count > std::min<std::size_t>(new_count, nodes.size())) continue;
      FlattenedMemo run{p.first, p.count, nodes[p.first].id, nodes[p.first + p.count - 1].id, std::move(p.context),
                        std::move(p.hover), std::move(p.source)};
      flattened.insert_or_assign(p.tag, std::move(run));
    }
    pending_in->clear();
    pending = std::move(*pending_in);
  }
  spans_in.clear();
  spans = std::move(spans_in);
}

void MemoCache::drop_all() {
  entries.clear();
  flattened.clear();
  match_limit = 0;
}

void Scope::note(std::vector<reads::Read> reads) {
  if (recording.empty()) return;
  auto& list = recording.back();
  for (reads::Read& r : reads) {
    if (r.kind != reads::Read::Kind::State && std::find(list.begin(), list.end(), r) != list.end()) continue;
    list.push_back(std::move(r));
  }
}

Guard::Guard(Guard&& other) noexcept : open_(std::exchange(other.open_, false)) {}

Guard::~Guard() {
  if (!open_) return;
  Borrow b;
  if (!SCOPES.scopes.empty()) SCOPES.scopes.pop_back();
}

std::pair<MemoCache, std::vector<reads::LayoutRead>> Guard::finish() {
  Borrow b;
  if (!open_ || SCOPES.scopes.empty() || !SCOPES.scopes.back().cache) base::panic("memo scope");
  open_ = false;
  Scope scope = std::move(SCOPES.scopes.back());
  SCOPES.scopes.pop_back();
  return {std::move(*scope.cache), std::move(scope.layout_reads)};
}

Guard enter(MemoCache cache, const Host& host, std::optional<std::pair<std::string, reads::Rect>> focused,
            reads::LayoutRects rects, float scale) {
  ++cache.generation;
  cache.per_pass.clear();
  std::uint64_t h = mix64(host.window_flag ? 1 : 2);
  const std::size_t pair = host.window_flag ? 2 : 0;
  for (std::size_t i : {pair, pair + 1, std::size_t{4}, std::size_t{5}}) h = hash_float(h, host.insets[i]);
  h = mix64(h ^ host.byte);
  h = mix64(h ^ (host.srgb_blending ? 1 : 0));
  for (float v : host.lengths) h = hash_float(h, v);
  const auto [swap, size] = rivi_rodu::icon::swap_state();
  h = mix64(mix64(h ^ swap) ^ size);
  namespace sb = platform::scroll_bars;
  h = mix64(h ^ (sb::system_scroll_bars() | (sb::system_scroller_jumps() ? 4u : 0u) |
                 (sb::system_scroller_overlay() ? 8u : 0u)));
  h = hash_float(h, scale);
  if (h == 0) h = 1;
  // What was built or flattened in another environment may show what it read there.
  if (cache.env != 0 && cache.env != h) {
    cache.entries.clear();
    cache.flattened.clear();
  }
  cache.env = h;
  Scope scope;
  scope.cache = std::move(cache);
  scope.seen.focus = std::move(focused);
  scope.seen.rects = std::move(rects);
  scope.env_hash = h;
  scope.scale = scale;
  {
    Borrow b;
    SCOPES.scopes.push_back(std::move(scope));
  }
  Guard g;
  g.open_ = true;
  return g;
}

bool with_scope(const std::function<void(Scope&)>& f) {
  Borrow b;
  if (SCOPES.scopes.empty()) return false;
  f(SCOPES.scopes.back());
  return true;
}

std::size_t depth() { return SCOPES.scopes.size(); }

bool flattened(std::uint64_t tag) {
  bool found = false;
  with_scope([&](Scope& s) { found = s.cache && s.cache->flattened.contains(tag); });
  return found;
}

std::uint64_t virtual_row_tag(std::string_view list_path, std::string_view row_key) {
  const std::uint64_t h = hash_bytes(hash_bytes(0x243F6A8885A308D3ull, list_path), row_key);
  return h < 2 ? 1 : h;
}

void keep_nested_rows(MemoCache& cache, KeepStack& stack, std::uint64_t generation) {
  while (!stack.empty()) {
    auto [key, owner] = std::move(stack.back());
    stack.pop_back();
    auto it = cache.entries.find(key);
    if (it == cache.entries.end() || it->second.last_used == generation) continue;
    it->second.last_used = generation;
    it->second.owner_tag = owner;
    for (const std::string& nested : it->second.nested) stack.emplace_back(nested, owner);
  }
}

void keep_rows(std::string_view list_path, const std::vector<std::string>& row_keys) {
  with_scope([&](Scope& s) {
    if (!s.cache) return;
    MemoCache& cache = *s.cache;
    std::unordered_set<std::uint64_t> tags;
    for (const std::string& k : row_keys) tags.insert(virtual_row_tag(list_path, k));
    KeepStack stack = std::move(cache.keep_stack);
    stack.clear();
    for (auto& [key, entry] : cache.entries) {
      if (!tags.contains(entry.owner_tag)) continue;
      entry.last_used = cache.generation;
      for (const std::string& nested : entry.nested) stack.emplace_back(nested, entry.owner_tag);
    }
    keep_nested_rows(cache, stack, cache.generation);
    cache.keep_stack = std::move(stack);
  });
}

VirtualRowGuard::VirtualRowGuard(std::uint64_t row) {
  active_ = with_scope([&](Scope& s) { previous_ = std::exchange(s.current_row, row); });
}

VirtualRowGuard::~VirtualRowGuard() {
  if (active_) with_scope([&](Scope& s) { s.current_row = previous_; });
}

namespace built {

bool has_focused_input(const el::El& element) {
  if (element.cold.present() && element.cold->input && element.cold->input->active) return true;
  if (element.memo && element.memo->shared && (element.memo->shared->flags & Shared::FOCUSED_INPUT) != 0) return true;
  for (const el::El& c : element.children)
    if (has_focused_input(c)) return true;
  return false;
}

}  // namespace built

}  // namespace veda::memo

namespace veda::el {

void El::expand_memo() {
  const bool was_clear = (flags & flag::MEMO) == 0;
  flags = static_cast<std::uint16_t>(flags & ~flag::MEMO);
  if (!memo) return;
  zevo_zovi::Rc<memo::built::Built> record = std::move(memo);
  memo.reset();
  if (record->shared && (record->shared->flags & memo::built::Shared::VIRTUAL_BELOW) != 0) flags |= flag::VIRTUAL_BELOW;
  if (was_clear && record->reusable) cold.deref_mut().expanded_memo = record;
  if (record->shared && !record->shared->children.empty()) {
    std::vector<El> all(record->shared->children.begin(), record->shared->children.end());
    for (El& c : children) all.push_back(std::move(c));
    children = std::move(all);
  }
}

}  // namespace veda::el
