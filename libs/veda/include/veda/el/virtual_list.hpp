#pragma once
// The windowing state of one virtual list, kept by the runtime across frames.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace veda::el::virtual_list {

// Key to row index: by a 64-bit hash of the key, and by text for keys whose hash collides.
struct Places {
  std::unordered_map<std::uint64_t, std::size_t> by_hash;
  std::unordered_map<std::string, std::size_t> by_key;
};

// The list's available width, the inner width left for rows and, when computed, the sum of
// the rows' fixed heights.
struct ChildBounds {
  float width = 0;
  float inner = 0;
  std::optional<float> fixed_sum;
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
  bool sums_in_use = false;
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
  std::optional<std::pair<std::string, float>> anchor;  // key, offset when chosen
  bool pinned = false;
  bool at_end = false;
  bool wide_margin = false;
  bool quiet_known = false;
};

}  // namespace veda::el::virtual_list
