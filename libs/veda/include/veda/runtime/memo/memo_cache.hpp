#pragma once
// Memoised subtrees, flattened runs and recycled buffers kept between commits, and the
// thread-local root scope that holds them while a view builds.
#include <veda/el/memo/built.hpp>
#include <veda/runtime/memo/reads.hpp>
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/hash.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::memo {

struct Entry {
  std::vector<reads::Read> reads;
  std::vector<std::string> nested;  // memo keys of the entries built inside this one
  std::optional<std::string> path;
  std::shared_ptr<const std::string> name;
  zevo_zovi::Rc<built::Built> built;
  std::uint64_t last_used = 0;
  std::uint64_t owner_tag = 0;  // the top-level virtual row that keeps it alive
};

using KeepStack = std::vector<std::pair<std::string, std::uint64_t>>;  // (memo key, owner tag)

struct MemoCache {
  std::vector<runtime::commit::memo_reuse::PendingFlat> pending;
  // Buffers recycled by the measure and flatten steps.
  std::vector<runtime::commit::memo_reuse::ReuseSpan> spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;
  std::string path_buffer;
  KeepStack keep_stack;
  std::unordered_map<std::string, Entry, veda_layout::hash::FxStr, std::equal_to<>> entries;
  runtime::commit::memo_reuse::FlattenedMap flattened;
  std::unordered_map<std::uint64_t, std::uint64_t, veda_layout::hash::FxU64> per_pass;
  std::uint64_t match_limit = 0;
  std::uint64_t generation = 0;
  // The environment hash of the last build; 0 before the first. Entries and flattened runs
  // belong to it: a build in another environment starts without them.
  std::uint64_t env = 0;

  // Drops entries not used since commit `n` began, when a build ran during it.
  void keep_since(std::uint64_t n);
  // Drops entries keyed by the prefix or with it right after a "/".
  void evict_prefix(std::string_view prefix);
  // After pruning: per old index, its new index when it survived.
  void on_prune(const std::vector<std::optional<std::size_t>>& remap);
  // After apply installed `nodes` (the first `new_count` of them the new tree).
  void commit_flattened(const std::vector<runtime::types::Node>& nodes, std::size_t new_count,
                        std::optional<std::vector<runtime::commit::memo_reuse::PendingFlat>> pending,
                        std::vector<runtime::commit::memo_reuse::ReuseSpan> spans,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> matches);
  // Empties both maps and zeroes the match limit.
  void drop_all();

 private:
  void drop_orphan_runs();
};

// The host values the environment hash is made of.
struct Host {
  bool window_flag = false;
  std::array<float, 6> insets{};  // two pairs chosen by the window flag, then one more pair
  std::uint8_t byte = 0;
  bool srgb_blending = false;
  std::array<float, 2> lengths{};
};

// One open root scope.
struct Scope {
  std::optional<MemoCache> cache;
  std::vector<std::string> used;
  std::vector<std::vector<std::string>> nested;
  std::vector<std::vector<reads::Read>> recording;
  std::vector<reads::LayoutRead> layout_reads;
  bool focus_read = false;
  reads::Seen seen;
  std::uint64_t current_row = 0;
  std::uint64_t env_hash = 0;
  float scale = 1;

  // Adds reads to the innermost open list; a non-State read already there is skipped.
  void note(std::vector<reads::Read> reads);
};

class Guard {
 public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  // An unfinished guard closes its scope and discards everything in it.
  ~Guard();
  // Closes the root scope: the memo cache and the layout reads the build recorded.
  std::pair<MemoCache, std::vector<reads::LayoutRead>> finish();

 private:
  friend Guard enter(MemoCache, const Host&, std::optional<std::pair<std::string, reads::Rect>>,
                     reads::LayoutRects, float);
  Guard() = default;
  bool open_ = false;
};

// Opens the root scope with the cache moved in.
Guard enter(MemoCache cache, const Host& host, std::optional<std::pair<std::string, reads::Rect>> focused,
            reads::LayoutRects rects, float scale);

// Runs `f` on the top scope; false when no scope is open.
bool with_scope(const std::function<void(Scope&)>& f);
// The number of open scopes on this thread.
std::size_t depth();

// Whether the open scope's cache has a flattened run for the tag.
bool flattened(std::uint64_t tag);

// The tag of a virtual row: stable for the process, never 0.
std::uint64_t virtual_row_tag(std::string_view list_path, std::string_view row_key);
// Marks the entries of kept rows, and what they nest, as used in this generation.
void keep_rows(std::string_view list_path, const std::vector<std::string>& row_keys);
void keep_nested_rows(MemoCache& cache, KeepStack& stack, std::uint64_t generation);

// Sets the scope's current virtual row and restores the previous one when dropped.
class VirtualRowGuard {
 public:
  explicit VirtualRowGuard(std::uint64_t row);
  VirtualRowGuard(const VirtualRowGuard&) = delete;
  VirtualRowGuard& operator=(const VirtualRowGuard&) = delete;
  ~VirtualRowGuard();

 private:
  std::uint64_t previous_ = 0;
  bool active_ = false;
};

}  // namespace veda::memo
