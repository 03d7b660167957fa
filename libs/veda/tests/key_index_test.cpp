#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/key_index.hpp>
#include <veda/runtime/types.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

using veda::runtime::Node;
namespace ki = veda::runtime::key_index;

// Pre-order nodes from (parent index or -1, key or empty) pairs.
std::vector<Node> key_tree(const std::vector<std::pair<int, std::string>>& spec) {
  std::vector<Node> nodes;
  std::vector<std::size_t> counts(spec.size(), 0);
  for (const auto& [parent, key] : spec) {
    Node n;
    std::optional<std::string_view> k;
    if (!key.empty()) k = key;
    const std::string parent_path = parent < 0 ? std::string() : nodes[parent].path;
    const std::size_t index = parent < 0 ? 0 : counts[parent]++;
    n.path = veda::runtime::commit::node_path(parent_path, k, index);
    if (!key.empty()) n.key = key;
    if (parent >= 0) n.parent = static_cast<std::size_t>(parent);
    nodes.push_back(std::move(n));
  }
  return nodes;
}

TEST(KeyIndex, FirstAnswersLikeTheScan) {
  const auto nodes = key_tree({{-1, "root"}, {0, "a"}, {1, "b"}, {0, "b"}, {0, ""}, {4, "a"}, {5, "b"}});
  ki::KeyIndex index;
  index.build(nodes);
  struct Case {
    std::string name;
    std::optional<std::size_t> first;
  };
  const Case cases[] = {
      {"b", 2},          // the earlier of two when both are selected
      {"root/b", 3},     // only the later one through the path prefix
      {"a/b", 2},        // found through the tail b
      {"x/a/b", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},  // an unkeyed node is never found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(index.first(nodes, c.name), c.first);
    EXPECT_EQ(ki::scan_first(nodes, c.name), c.first);
  }
}

TEST(KeyIndex, RandomTreesAgreeWithTheScan) {
  std::mt19937 rng(7);
  const char* keys[] = {"", "", "a", "b", "c", "row", "a/b"};
  for (int round = 0; round < 60; ++round) {
    std::vector<std::pair<int, std::string>> spec{{-1, rng() % 2 ? "root" : ""}};
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 1; i < n; ++i) spec.emplace_back(static_cast<int>(rng() % i), keys[rng() % std::size(keys)]);
    const auto nodes = key_tree(spec);
    ki::KeyIndex index;
    index.build(nodes);
    for (int q = 0; q < 20; ++q) {
      std::string name = keys[rng() % std::size(keys)];
      for (int parts = static_cast<int>(rng() % 3); parts > 0; --parts)
        name = std::string(keys[2 + rng() % 4]) + "/" + name;
      SCOPED_TRACE(name);
      EXPECT_EQ(index.first(nodes, name), ki::scan_first(nodes, name));
    }
  }
}

TEST(KeyIndex, MarksAndEmptyLists) {
  const auto nodes = key_tree({{-1, "root"}, {0, "a"}, {0, "b"}});
  const ki::NodeMark marks[] = {{2, "hit"}, {2, "hit"}, {1, "hit"}, {1, "other"}};
  ki::KeyIndex index;
  index.build(nodes, marks);
  EXPECT_EQ(index.marked("hit"), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(index.marked("x/other"), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(index.marked("none").empty());

  const std::vector<Node> empty;
  index.build(empty);
  EXPECT_EQ(index.first(empty, "a"), std::nullopt);
  EXPECT_TRUE(index.marked("hit").empty());
  EXPECT_EQ(ki::tails("a/b/c"), (std::vector<std::string_view>{"b/c", "c"}));
}

TEST(KeyIndex, CachingRule) {
  const auto nodes = key_tree({{-1, "root"}, {0, "a"}});
  ki::KeyIndex index;
  EXPECT_FALSE(index.prepare(nodes, 1, 3));  // first look at a tree with few reads: scan
  EXPECT_TRUE(index.prepare(nodes, 1, 3));   // the same tree again: built
  EXPECT_TRUE(index.prepare(nodes, 1, 1));   // and then used as it is
  EXPECT_FALSE(index.prepare(nodes, 2, 1));  // a new generation scans
  EXPECT_TRUE(index.prepare(nodes, 3, 9));   // many reads build at once
  EXPECT_EQ(index.first(nodes, "a"), std::optional<std::size_t>(1));
}

}  // namespace
