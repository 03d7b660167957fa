#pragma once
// The element-key index of a node list: which node a name selects first, and which nodes
// carry a text mark of a given name, without scanning the list. Declared here with its
// fields; building and querying come with the key routing.
#include <veda_layout/hash.hpp>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime::key_index {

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
};

}  // namespace veda::runtime::key_index

namespace veda::runtime {
using key_index::KeyIndex;
}
