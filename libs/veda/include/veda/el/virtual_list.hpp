#pragma once
// The windowing state of one virtual list, kept by the runtime across frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <veda/el/virtual_rows.hpp>

namespace veda_layout::style {
class CompactStyle;
}
namespace veda::el {
class El;
}
namespace veda::memo::reads {
struct Read;
}
namespace veda::runtime::selection::selectable::virtual_selection::pins {
struct Pins;
}

namespace veda::el::virtual_list {

// A fixed 64-bit hash of a key's bytes (FNV-1a).
std::uint64_t key_hash(std::string_view key);

// Key to row index: by a 64-bit hash of the key, and by text for keys whose hash collides.
struct Places {
  std::unordered_map<std::uint64_t, std::size_t> by_hash;
  std::unordered_map<std::string, std::size_t> by_key;
  std::uint64_t (*hash)(std::string_view) = key_hash;  // tests force collisions through it

  // Indexes the keys in row order; a repeated key keeps its first row.
  void build(const std::vector<std::string>& keys);
  // The row of the key; `keys` are the rows' keys the maps were built from.
  std::optional<std::size_t> get(std::string_view key, const std::vector<std::string>& keys) const;
};

// The list's available width, the inner width left for rows and, when computed, the sum of
// the rows' fixed heights.
struct ChildBounds {
  float width = 0;
  float inner = 0;
  std::optional<float> fixed_sum;

  // The child's extent as the list sees it.
  static float of(const ChildBounds& bounds, const El& child);
};

// Nothing when skipped; otherwise the width, the inner width without the list's side
// paddings and the gaps between children placed across, and the sum of their fixed heights.
std::optional<ChildBounds> child_bounds(const veda_layout::style::CompactStyle& list, bool skip,
                                        std::span<const El> children, float width);
// A child's fixed height: a length height within its length limits; none for hidden,
// absolutely placed or growing children.
std::optional<float> fixed_height(const veda_layout::style::CompactStyle& child);
// The list's height when a length, else the fallback, within its length limits.
float height_bound(const veda_layout::style::CompactStyle& list, float fallback);

struct VirtualList;

// The cached prefix sums, held for reading; rebuilding them meanwhile stops the program.
class SumsView {
 public:
  explicit SumsView(VirtualList& list);
  SumsView(const SumsView&) = delete;
  SumsView& operator=(const SumsView&) = delete;
  ~SumsView();
  std::span<const float> values() const;
  float operator[](std::size_t i) const;
  std::size_t size() const { return values().size(); }

 private:
  VirtualList* list_;
};

struct VirtualList {
  std::vector<std::string> keys;
  Places places;
  std::vector<float> extents;
  std::vector<std::pair<bool, float>> measured;  // the flag marks rows that may anchor the view
  std::vector<std::uint64_t> born;               // the generation each row first appeared in
  std::vector<std::string> keep_keys;
  std::unordered_set<std::string> mounted_keys;
  std::unordered_set<std::string> known_keys;
  std::vector<float> sums;  // prefix sums, sums[0] = 0
  std::uint32_t sums_in_use = 0;  // views handed out and not yet dropped
  bool sums_stale = false;
  float viewport = 0;
  float origin = 0;
  float tail = 0;
  float lead = 0;
  float trail = 0;
  float gap = 0;
  std::size_t window_start = 0;
  std::size_t window_end = 0;
  float before = 0;
  float after = 0;
  float shift = 0;  // carried over from the last commit; paint moves the list node by it
  std::optional<std::pair<std::string, float>> anchor;  // key, offset when chosen
  bool pinned = false;
  bool at_end = false;
  bool wide_margin = false;
  bool quiet_known = false;
  bool keys_changed = false;  // the key list changed in this build
  bool survivors = false;     // rows of the previous key list are still present
  std::optional<std::string> focused_row;  // the key of the row holding keyboard focus
  // Kept by the build between commits.
  float estimate = 0;       // the extent of rows never measured
  std::string scroll_path;  // the node path of the scroll viewport above the list
  bool indexed = false;     // rows come from a row source
  zevo_zovi::Rc<virtual_rows::RowSource> row_source;
  std::optional<std::uint64_t> source_version;
  // What building the mounted rows read; while it holds, a kept memo subtree keeps them.
  std::shared_ptr<const std::vector<memo::reads::Read>> reads;
  std::optional<std::string> owner;  // the nearest enclosing copy-read element's path
  // Selection across rows that are not mounted: the pinned rows and their texts (absent until
  // first needed), the group rows are built under, and the rows given as children that the
  // window left out (those inside the window are moved from).
  std::shared_ptr<runtime::selection::selectable::virtual_selection::pins::Pins> pins;
  std::optional<std::string> group;
  bool unselectable = false;
  bool no_virtual_selection = false;
  std::shared_ptr<std::vector<El>> prepared;
  bool blocked = false;
  // The window last populated for an applied commit.
  struct LastWindow {
    bool valid = false;
    std::size_t start = 0, end = 0;
    float before = 0, after = 0, pad_top = 0, pad_bottom = 0;
    bool operator==(const LastWindow&) const = default;
  };
  LastWindow last_window;
  std::optional<std::pair<std::size_t, std::size_t>> last_visible;  // the range last reported

  // The prefix sums, rebuilt first when stale or of the wrong length.
  SumsView prefix_sums();
  // Rows meeting [x - 2v, x + 3v]: (first, end).
  std::pair<std::size_t, std::size_t> overscan(float x);
  std::pair<std::size_t, std::size_t> visible_range(bool pinned, float x);
  bool needs_window(bool moving, float x);
  // Chooses and places the window and the anchor.
  void select(bool pinned, const std::unordered_set<std::string>* mounted, float x);
  float place(std::size_t start, std::size_t end);
  // The offset to lay out at and whether the caller's pin still applies.
  std::pair<float, bool> at(float x, bool use_pin);
  bool locate(float x, bool use_pin);
  std::size_t unfilled(bool pinned, float x);
  bool viewport_uncovered(bool pinned, float x);
  std::optional<std::pair<std::string, float>> anchor_at(float x);
  float anchor_delta();
  // Whether the row mounts without its enter motion; a row that does not is remembered.
  bool mounts_quietly(std::size_t row, std::uint64_t generation);
  // The content extent: the rows and the gaps between them.
  float total();
};

}  // namespace veda::el::virtual_list
