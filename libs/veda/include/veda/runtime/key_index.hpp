#pragma once
// The element-key index of a node list: which node a name selects first, and which nodes
// carry a text mark of a given name, without scanning the list.
#include <veda_layout/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime::types {
struct Node;
}

namespace veda::runtime::key_index {

// A text mark carried by a node: (node index, mark name).
using NodeMark = std::pair<std::uint32_t, std::string_view>;

struct KeyIndex {
  // Set by the caller after a build: the index describes the tree named by the built fields.
  std::uint64_t valid = 0;
  std::uint64_t built_generation = 0;
  std::uint64_t built_count = 0;
  const void* built_nodes = nullptr;
  // The tree the previous query looked at.
  std::uint64_t seen = 0;
  std::uint64_t seen_generation = 0;
  std::uint64_t seen_count = 0;
  const void* seen_nodes = nullptr;
  // Per node: the next node whose key has the same hash, or -1.
  std::vector<std::int32_t> next;
  // (node index, next entry or -1): chains of nodes carrying a mark.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mark_entries;
  std::unordered_map<std::uint64_t, std::uint32_t, veda_layout::hash::FxU64> key_heads;
  std::unordered_map<std::uint64_t, std::uint32_t, veda_layout::hash::FxU64> mark_heads;

  // Rebuilds the index for the nodes and the marks their texts carry; clears `valid`.
  void build(const std::vector<types::Node>& nodes, std::span<const NodeMark> marks = {});
  // The first node in store order that the name selects.
  std::optional<std::size_t> first(const std::vector<types::Node>& nodes, std::string_view name) const;
  // Ascending, distinct nodes carrying a mark named by the name or one of its tails.
  std::vector<std::size_t> marked(std::string_view name) const;

  // The caching rule for queries of a committed tree: true when the index answers (rebuilt
  // first when that pays off: many reads, or the same tree queried twice), false when the
  // query should scan. Records the tree as seen either way.
  bool prepare(const std::vector<types::Node>& nodes, std::uint64_t generation, std::size_t reads,
               std::span<const NodeMark> marks = {});
};

// The same answer as KeyIndex::first, by a scan.
std::optional<std::size_t> scan_first(const std::vector<types::Node>& nodes, std::string_view name);
// For every "/" in the name, the part after it, in order of position.
std::vector<std::string_view> tails(std::string_view name);
// A tree not yet installed: an index is worth building only for more than 8 reads.
inline bool temporary_index_pays(std::size_t reads) { return reads > 8; }

}  // namespace veda::runtime::key_index

namespace veda::runtime {
using key_index::KeyIndex;
}
