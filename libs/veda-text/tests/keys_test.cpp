#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/id.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using rivi_rodu::block::Block;
using rivi_rodu::layout::hash::KeyHasher;
using rivi_rodu::layout::span::LayoutStyle;
using rivi_rodu::layout::span::Span;

// Vectors from key_hasher_vectors.py, which computes them from the hasher's definition.
TEST(KeyHasher, TextVectorsForEveryLengthClass) {
  struct Case {
    const char* text;
    std::uint64_t state;
  };
  const Case cases[] = {
      {"", 0x029900D74F988426ull},
      {"a", 0xF760D6D55FCBB517ull},
      {"abc", 0x24DA88EBCBD06184ull},
      {"abcd", 0x5551D474AFE08B45ull},
      {"abcdefg", 0x0F163207D54FF511ull},
      {"abcdefgh", 0xFBE1C5CD52578425ull},
      {"0123456789abcdef", 0xA618EADD1BBAA393ull},
      {"0123456789abcdefg", 0x3347BAA7CD7C231Full},
      {"0123456789abcdef0123456789abcdef", 0xB7B521546486F612ull},
      {"0123456789abcdef0123456789abcdef0123456789abcdef!", 0xDE4D2C3C9553CF14ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KeyHasher h;
    h.write_str(c.text);
    EXPECT_EQ(h.finish(), c.state);
    EXPECT_EQ(rivi_rodu::layout::hash::run_hash(c.text), c.state);
  }
  KeyHasher w;
  w.write(7);
  w.write(~0ull);
  EXPECT_EQ(w.finish(), 0x98CC5E6FB785787Full);
}

Span keys_span(std::uint32_t a, std::uint32_t b) {
  Span s;
  s.range = {a, b};
  return s;
}

TEST(FlattenSpans, OverlapsOverridesAndMerges) {
  Span bold = keys_span(0, 10);
  bold.weight = 700;
  Span big = keys_span(5, 15);
  big.size = 20;
  Span plain_inner = keys_span(2, 4);
  plain_inner.italic = true;
  Span light = keys_span(2, 4);
  light.weight = 300;
  Span first = keys_span(0, 3), second = keys_span(3, 6);
  first.mono = second.mono = true;
  Span far = keys_span(10, 12);
  far.mono = true;

  struct Piece {
    std::uint32_t a, b;
    std::optional<float> weight, size;
    bool italic = false, mono = false;
  };
  struct Case {
    const char* name;
    std::vector<Span> in;
    std::vector<Piece> out;
  };
  const Case cases[] = {
      {"bold then size", {bold, big}, {{0, 5, 700, {}}, {5, 10, 700, 20}, {10, 15, {}, 20}}},
      {"later span without weight keeps bold", {bold, plain_inner},
       {{0, 2, 700, {}}, {2, 4, 700, {}, true}, {4, 10, 700, {}}}},
      {"later weight replaces", {bold, light}, {{0, 2, 700, {}}, {2, 4, 300, {}}, {4, 10, 700, {}}}},
      {"ordered list stays, minus empties", {first, keys_span(6, 6), far},
       {{0, 3, {}, {}, false, true}, {10, 12, {}, {}, false, true}}},
      // Out of order: the sweep runs, equal neighbours merge and the gap stays empty.
      {"merge and gap", {far, second, first},
       {{0, 6, {}, {}, false, true}, {10, 12, {}, {}, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Span> got = rivi_rodu::layout::span::flatten_spans(c.in);
    ASSERT_EQ(got.size(), c.out.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].range.start, c.out[i].a);
      EXPECT_EQ(got[i].range.end, c.out[i].b);
      EXPECT_EQ(got[i].weight, c.out[i].weight);
      EXPECT_EQ(got[i].size, c.out[i].size);
      EXPECT_EQ(got[i].italic, c.out[i].italic);
      EXPECT_EQ(got[i].mono, c.out[i].mono);
    }
  }
}

TEST(LayoutKeys, WhatEntersWhichKey) {
  using namespace rivi_rodu::layout::hash;
  const LayoutStyle style;
  const std::string_view text = "hello world";
  const std::uint64_t plain = shape_key(text, {}, style, false, {}, 1);

  Span colour = keys_span(0, 5);
  colour.color = rivi_rodu::layout::span::Rgba{1, 0, 0, 1};
  const Span coloured[] = {colour};
  EXPECT_EQ(shape_key(text, coloured, style, false, {}, 1), plain);
  Span bold = keys_span(0, 5);
  bold.weight = 700;
  const Span bolded[] = {bold};
  EXPECT_NE(shape_key(text, bolded, style, false, {}, 1), plain);
  EXPECT_NE(shape_key(text, {}, style, true, {}, 1), plain);

  const Block zeros[] = {{0, 3}, {0, 0}};
  const Block list[] = {{1, 0}, {0, 0}};
  EXPECT_EQ(break_key(plain, 0, 0, std::nullopt, 100), plain);
  EXPECT_EQ(break_key(plain, 0, 0, zeros, 100), plain);
  EXPECT_EQ(break_key(plain, 1, 0, zeros, 100), break_key(plain, 1, 0, std::nullopt, 100));
  EXPECT_NE(break_key(plain, 0, 0, list, 100), plain);
  // The width counts only when wrapping.
  EXPECT_EQ(break_key(plain, 0, 3, std::nullopt, 100), break_key(plain, 0, 3, std::nullopt, 200));
  EXPECT_NE(break_key(plain, 1, 0, std::nullopt, 100), break_key(plain, 1, 0, std::nullopt, 200));
  // A colour-only span changes the break key no more than the shape key.
  EXPECT_EQ(break_key(shape_key(text, coloured, style, false, {}, 1), 1, 0, std::nullopt, 50),
            break_key(plain, 1, 0, std::nullopt, 50));

  const auto [ek, kind] = elide_key(plain, 1, 3, 0, zeros, 100);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ek, elide_key(plain, 1, 3, 0, std::nullopt, 100).first);
  EXPECT_NE(ek, elide_key(plain, 1, 4, 0, std::nullopt, 100).first);
}

TEST(LayoutIds, PrunesBelowTheMedianOnlyForNewAddresses) {
  rivi_rodu::layout::id::LayoutIds ids;
  for (std::uintptr_t a = 1; a <= 8192; ++a) ids.stamp(a);
  ASSERT_EQ(ids.ids.size(), 8192u);
  // A known address: nothing is pruned, the address gets a newer id.
  const std::uint64_t before = ids.ids[1];
  ids.stamp(1);
  EXPECT_EQ(ids.ids.size(), 8192u);
  EXPECT_GT(ids.ids[1], before);
  // A new one: the older half goes first.
  ids.stamp(100000);
  EXPECT_EQ(ids.ids.size(), 4096u + 1u);
  EXPECT_TRUE(ids.ids.contains(1));
  EXPECT_FALSE(ids.ids.contains(2));
  EXPECT_TRUE(ids.ids.contains(8192));
}

}  // namespace
