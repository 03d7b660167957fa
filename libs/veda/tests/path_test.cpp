#include <veda/runtime/flight.hpp>
#include <veda/runtime/commit/path.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace np = veda::runtime::commit::path;

namespace {

std::string np_segment(std::optional<std::string_view> key, std::size_t index) {
  return np::node_path("", key, index);
}

TEST(NodePath, SegmentsForKeysAndIndices) {
  struct Case {
    std::optional<std::string_view> key;
    std::size_t index;
    std::string_view segment;
  };
  const Case cases[] = {
      {"list", 0, "list"},
      {std::nullopt, 2, "#2"},
      {std::nullopt, 0, "#0"},
      {std::nullopt, 10, "#10"},
      {std::nullopt, 123, "#123"},
      {std::nullopt, std::numeric_limits<std::uint64_t>::max(), "#18446744073709551615"},
      {"", 0, "#!"},
      {"a/b", 0, "#!a%2Fb"},
      {"#7", 0, "#!#7"},
      {"#12", 0, "#!#12"},
      {"#1a", 0, "#1a"},
      {"#x", 0, "#x"},
      {"#", 0, "#"},
      {"#!x", 0, "#!#!x"},
      {"#!", 0, "#!#!"},
      {"5%", 0, "5%"},
      {"a%/b", 0, "#!a%25%2Fb"},
      {"/", 0, "#!%2F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.segment));
    EXPECT_EQ(np_segment(c.key, c.index), c.segment);
  }
}

TEST(NodePath, JoinsParentAndSegmentInOneAllocation) {
  EXPECT_EQ(np::node_path("", "app", 0), "app");
  EXPECT_EQ(np::node_path("app", "list", 0), "app/list");
  EXPECT_EQ(np::node_path("app/list", std::nullopt, 2), "app/list/#2");

  const std::string parent = "a-parent-path-long-enough-to-leave-small-strings/behind";
  const std::size_t before = test_alloc::count();
  const std::string p = np::node_path(parent, "a%/b", 0);
  EXPECT_EQ(test_alloc::count() - before, 1u);
  EXPECT_EQ(p, parent + "/#!a%25%2Fb");

  // In place, as flatten walks: append, then cut back after the subtree.
  std::string buf = "app";
  np::push_segment(buf, "list", 0);
  const std::size_t mark = buf.size();
  np::push_segment(buf, std::nullopt, 7);
  EXPECT_EQ(buf, "app/list/#7");
  buf.resize(mark);
  np::push_segment(buf, "", 0);
  EXPECT_EQ(buf, "app/list/#!");
}

TEST(NodePath, DecodesSegments) {
  struct Case {
    std::string_view segment;
    std::optional<std::string_view> key;
    bool owned;
  };
  const Case cases[] = {
      {"#!", "", false},        {"#!a%2Fb", "a/b", true}, {"#!a%2fb", "a%2fb", true},
      {"#!%25", "%", true},     {"#!a%", "a%", true},     {"#!a%2", "a%2", true},
      {"#!%2F%25", "/%", true}, {"#!%252F", "%2F", true}, {"#!abc", "abc", false},
      {"#", "#", false},        {"list", "list", false},  {"5%", "5%", false},
      {"#x", "#x", false},      {"#12", std::nullopt, false},  {"#0", std::nullopt, false},
      {"x/y", std::nullopt, false},  {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.segment));
    std::optional<np::DecodedKey> key = np::decode_key_segment(c.segment);
    ASSERT_EQ(key.has_value(), c.key.has_value());
    if (!key) continue;
    EXPECT_EQ(key->view(), *c.key);
    EXPECT_EQ(key->is_owned(), c.owned);
    // A borrowed key points into the segment itself.
    if (!c.owned) {
      EXPECT_GE(key->view().data(), c.segment.data());
    }
  }
}

TEST(NodePath, SegmentMatchesKey) {
  struct Case {
    std::string_view segment, key;
    bool matches;
  };
  const Case cases[] = {
      {"#!abc", "abc", false},  // escaped, but abc is written plain
      {"#!a%2Fb", "a/b", true},  {"abc", "abc", true},     {"#!#12", "#12", true},
      {"#12", "#12", false},     {"#", "#", true},         {"#!", "", true},
      {"", "", false},           {"#!a%2fb", "a%2fb", false}, {"#!a%2fb", "a%2Fb", false},
      {"#!%2F", "/", true},      {"abd", "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.segment) + " / " + std::string(c.key));
    EXPECT_EQ(np::segment_matches_key(c.segment, c.key), c.matches);
  }
}

// Every key of up to four bytes over the bytes the escape rule cares about: its segment names
// no index, holds no "/", decodes back to the key and matches it, and reads back through the
// path-level functions too.
TEST(NodePath, EveryGeneratedKeyRoundTrips) {
  const std::string_view alphabet = "#!%/2F5a";
  std::vector<std::string> keys = {""};
  for (std::size_t begin = 0, len = 0; len < 4; ++len) {
    const std::size_t end = keys.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) keys.push_back(keys[i] + c);
    begin = end;
  }
  ASSERT_EQ(keys.size(), 1u + 8 + 64 + 512 + 4096);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const std::string seg = np_segment(key, 0);
    EXPECT_EQ(seg.find('/'), std::string::npos);
    std::optional<np::DecodedKey> back = np::decode_key_segment(seg);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->view(), key);
    EXPECT_TRUE(np::segment_matches_key(seg, key));
    const std::string full = np::node_path("app/#3", key, 0);
    EXPECT_EQ(np::keyed_scope(full), "app/" + key);
    EXPECT_TRUE(np::keyed_suffix_matches(full, "app/" + key));
    EXPECT_TRUE(veda::flight::selects(key, full, key));
    EXPECT_TRUE(veda::flight::selects("app/" + key, full, key));
  }
}

TEST(NodePath, KeyedScope) {
  struct Case {
    std::string_view path, scope;
  };
  const Case cases[] = {
      {"app/#2/#!a%2Fb", "app/a/b"},
      {"#0/#1/#22", ""},
      {"", ""},
      {"app", "app"},
      {"#!/x", "/x"},  // the empty key still takes its place
      {"app/list/#2", "app/list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(np::keyed_scope(c.path), c.scope);
  }
}

TEST(NodePath, KeyedSuffixMatches) {
  struct Case {
    std::string_view path, suffix;
    bool matches;
  };
  const Case cases[] = {
      {"app/#2/list/#!x%2Fy", "list/x/y", true},
      {"app/#2/list/#!x%2Fy", "x/y", true},
      {"app/#2/list/#!x%2Fy", "app/list/x/y", true},
      {"app/#2/list/#!x%2Fy", "y", false},
      {"app/#2/list/#!x%2Fy", "st/x/y", false},
      {"app/#2/list/#!x%2Fy", "", false},
      {"app/#2/list/#!x%2Fy", "top/app/list/x/y", false},  // the path runs out first
      {"app/#2/list/#!x%2Fy", "/x/y", false},
      {"#0/#1", "a", false},
      {"app", "app", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " ~ " + std::string(c.suffix));
    EXPECT_EQ(np::keyed_suffix_matches(c.path, c.suffix), c.matches);
  }
}

TEST(FlightSelects, NamesSelectNodes) {
  struct Case {
    std::string_view name, path;
    std::optional<std::string_view> key;
    bool selected;
  };
  const Case cases[] = {
      {"list", "app/list", "list", true},
      {"list", "other/deep/#4/list", "list", true},  // a bare key selects anywhere
      {"app/list", "app/list", "list", true},
      {"app/list", "app/#3/list", "list", true},  // index segments are skipped
      {"x/list", "app/list", "list", false},
      {"app/list", "list", "list", false},  // a path without "/" is not selected by it
      {"app/list", "app/list", std::nullopt, false},
      {"app/#1", "app/#1", std::nullopt, false},  // not even by its exact path
      {"app/a/b", "app/#!a%2Fb", "a/b", true},
      {"a/b", "app/#!a%2Fb", "a/b", true},
      {"app/list", "app/#!list", "list", false},  // the segment is not the key's
      {"/list", "app/list", "list", false},
      {"app/lis", "app/list", "list", false},
      {"apps/list", "app/list", "list", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + std::string(c.path));
    EXPECT_EQ(veda::flight::selects(c.name, c.path, c.key), c.selected);
  }
}

}  // namespace
