#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace packed_layout {

using typeset::Boundary;
using typeset::Cluster;
using typeset::ClusterList;
using typeset::Whitespace;

// Clusters as a builder makes them: each starting where the one before ended, its glyphs
// after the one before's. `bytes` and `glyphs` give each cluster's share.
std::vector<Cluster> chain(std::size_t n, const std::function<std::uint32_t(std::size_t)>& bytes,
                           const std::function<std::uint32_t(std::size_t)>& glyphs,
                           const std::function<void(std::size_t, Cluster&)>& rest) {
  std::vector<Cluster> out(n);
  std::uint32_t at = 0, glyph = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Cluster& c = out[i];
    c.text = {at, at + bytes(i)};
    c.glyph_start = glyph;
    c.glyph_count = glyphs(i);
    c.advance = 7.25f;
    c.x = 7.25f * static_cast<float>(i);
    rest(i, c);
    at = c.text.end;
    glyph += c.glyph_count;
  }
  return out;
}

std::uint32_t text_end(const std::vector<Cluster>& v) { return v.empty() ? 0 : v.back().text.end; }
std::uint32_t glyph_end(const std::vector<Cluster>& v) {
  return v.empty() ? 0 : v.back().glyph_start + v.back().glyph_count;
}

const auto one = [](std::size_t) { return 1u; };
const auto plain = [](std::size_t, Cluster&) {};

struct Case {
  const char* name;
  std::vector<Cluster> clusters;
  bool packed;
};

// Whether each cluster's glyphs start at the index its text does, and whether cluster i
// starts at byte i.
bool follows(const std::vector<Cluster>& v) {
  for (const Cluster& c : v) {
    if (c.glyph_start != c.text.start) return false;
  }
  return true;
}
bool per_byte(const std::vector<Cluster>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].text.start != i) return false;
  }
  return true;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"empty", {}, false});
  out.push_back({"a short text", chain(ClusterList::PACK_FROM - 1, one, one, plain), false});
  out.push_back({"prose over several blocks", chain(1300, one, one, [](std::size_t i, Cluster& c) {
                   if (i % 6 == 5) {
                     c.whitespace = Whitespace::Space;
                     c.spacing = 1.5f;
                   }
                   if (i % 6 == 0 && i > 0) c.boundary = Boundary::Soft;
                 }),
                 true});
  out.push_back({"wide characters, ligature tails and a glyphless line feed at a block's start",
                 chain(
                     1200, [](std::size_t i) { return static_cast<std::uint32_t>(1 + i % 4); },
                     [](std::size_t i) { return i == 64 ? 0u : static_cast<std::uint32_t>(i % 3); },
                     [](std::size_t i, Cluster& c) {
                       if (i == 64) {
                         c.whitespace = Whitespace::Newline;
                         c.boundary = Boundary::Mandatory;
                         c.advance = 0;
                       }
                       if (i % 7 == 3) c.whitespace = Whitespace::Tab;
                     }),
                 true});
  out.push_back({"levels, styles and faces changing", chain(1150, one, one, [](std::size_t i, Cluster& c) {
                   c.level = static_cast<std::uint8_t>(i / 10 % 3);
                   c.style = static_cast<std::uint32_t>(i / 7 % 4);
                   c.font = static_cast<std::uint32_t>(i / 13 % 5);
                   c.advance = -2.5f + static_cast<float>(i % 9);
                 }),
                 true});
  // The last cluster of a block starting 65535 bytes after the block's first.
  out.push_back({"a block's offsets at their widest",
                 chain(
                     1128, [](std::size_t i) { return i == 62 ? 65535u - 62 : 1u; },
                     [](std::size_t i) { return i == 62 ? 65535u - 62 : 1u; }, plain),
                 true});
  out.push_back({"a block spanning more text than an offset holds",
                 chain(
                     1128, [](std::size_t i) { return i == 62 ? 65536u - 62 : 1u; }, one, plain),
                 false});
  out.push_back({"a block spanning more glyphs than an offset holds",
                 chain(
                     1128, one, [](std::size_t i) { return i == 70 ? 70000u : 1u; }, plain),
                 false});
  out.push_back({"advances of any size and fraction", chain(1100, one, one, [](std::size_t i, Cluster& c) {
                   if (i == 77) c.advance = 4000.125f;
                   if (i == 78) c.advance = -512;
                   if (i == 79) c.advance = 0.3f;
                   if (i == 80) c.advance = -0.0f;
                 }),
                 true});
  out.push_back({"as many forms as an index tells apart", chain(65536, one, one, [](std::size_t i, Cluster& c) {
                   c.style = static_cast<std::uint32_t>(i % 1024);
                   c.spacing = static_cast<float>(i / 1024);
                 }),
                 true});
  out.push_back({"one form more", chain(65537, one, one, [](std::size_t i, Cluster& c) {
                   c.spacing = static_cast<float>(i) / 64;
                 }),
                 false});
  std::vector<Cluster> gap = chain(1100, one, one, plain);
  gap[40].text.end += 1;
  out.push_back({"a cluster ending before the next begins", gap, false});
  std::vector<Cluster> glyph_gap = chain(1100, one, one, plain);
  glyph_gap[80].glyph_count = 2;
  out.push_back({"a cluster's glyphs ending before the next one's", glyph_gap, false});
  return out;
}

TEST(PackedClusters, ReadBackAsBuiltWhetherPackedOrKeptWhole) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ClusterList list;
    list.assign(c.clusters, text_end(c.clusters), glyph_end(c.clusters));
    EXPECT_EQ(list.packed(), c.packed);
    EXPECT_EQ(list.glyphs_follow_text(), c.packed && follows(c.clusters));
    EXPECT_EQ(list.byte_per_cluster(), c.packed && per_byte(c.clusters));
    ASSERT_EQ(list.size(), c.clusters.size());
    std::size_t i = 0;
    for (const Cluster got : list) {
      const Cluster& want = c.clusters[i];
      ASSERT_EQ(got, want) << "cluster " << i;
      ASSERT_EQ(std::memcmp(&got.advance, &want.advance, sizeof got.advance), 0) << i;
      EXPECT_EQ(list.start(i), want.text.start) << i;
      EXPECT_EQ(list.glyph_start(i), want.glyph_start) << i;
      EXPECT_EQ(list.effective_advance(i), want.effective_advance()) << i;
      EXPECT_EQ(list.whitespace(i), want.whitespace) << i;
      EXPECT_EQ(list.boundary(i), want.boundary) << i;
      EXPECT_EQ(list.level(i), want.level) << i;
      EXPECT_EQ(list.style(i), want.style) << i;
      EXPECT_EQ(list.font(i), want.font) << i;
      ++i;
    }
    EXPECT_EQ(i, c.clusters.size());
  }
}

TEST(PackedClusters, PlacingOneClusterMovesOnlyIt) {
  for (const Case& c : cases()) {
    if (c.clusters.size() < 70) continue;
    SCOPED_TRACE(c.name);
    ClusterList list;
    list.assign(c.clusters, text_end(c.clusters), glyph_end(c.clusters));
    std::vector<Cluster> want = c.clusters;
    for (const std::size_t i : {std::size_t{0}, std::size_t{63}, std::size_t{64}, c.clusters.size() - 1}) {
      list.set_x(i, -1000.5f - static_cast<float>(i));
      want[i].x = -1000.5f - static_cast<float>(i);
    }
    ClusterList expected;
    expected.assign(want, text_end(want), glyph_end(want));
    EXPECT_EQ(list, expected);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list[i], want[i]) << i;
  }
}

// Placing as a layout's lines do: each cluster at a running sum, in double, from where a run
// starts. `from` none: on from where the last run ended. `gap`: a box's width after `last - 1`.
struct PlacedRun {
  std::size_t first, last;
  bool reversed = false;
  std::optional<double> from;
  double gap = 0;
};

struct PlacingCase {
  const char* name;
  std::vector<PlacedRun> runs;
  std::size_t kept;  // blocks that cannot be summed
};

TEST(PackedClusters, EdgesSummedFromTheirBlockAreTheEdgesPlaced) {
  constexpr std::size_t N = 64 * 20 + 17;
  // Advances that are no whole number of 64ths: a sum taken in another order or from a
  // rounded start comes out a bit off.
  const std::vector<Cluster> clusters = chain(N, one, one, [](std::size_t i, Cluster& c) {
    c.advance = 3.3f + 0.1f * static_cast<float>(i % 7);
    c.spacing = i % 5 == 0 ? 0.05f : 0.0f;
  });
  const std::vector<PlacingCase> cases = {
      {"one line in order", {{0, N, false, 12.3}}, 0},
      {"placed again elsewhere", {{0, N, false, 12.3}, {0, N, false, -40.7}}, 0},
      {"a line starting inside a block", {{0, 100, false, 0.0}, {100, N, false, 5.1}}, 1},
      {"a reversed run of one block", {{0, 128, false, 1.0}, {128, 192, true, std::nullopt}, {192, N, false, std::nullopt}}, 1},
      {"a box after a cluster", {{0, 301, false, 0.5, 9.5}, {301, N, false, std::nullopt}}, 1},
      {"half a block placed again", {{0, N, false, 0.0}, {0, 32, false, 3.5}}, 1},
      {"kept, then placed in order again", {{0, 100, false, 0.0}, {100, N, false, 5.1}, {0, N, false, 2.0}}, 0},
      {"the later line of a kept block moved", {{0, 650, false, 0.0}, {650, N, false, 0.0}, {650, N, false, 8.25}}, 1},
      {"only the last cluster", {{0, N, false, 0.0}, {N - 1, N, false, 77.0}}, 1},
  };
  for (const PlacingCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    ClusterList list;
    list.assign(clusters, text_end(clusters), glyph_end(clusters));
    ASSERT_TRUE(list.packed());
    std::vector<float> want(N);
    for (std::size_t i = 0; i < N; ++i) want[i] = clusters[i].x;
    double x = 0;
    for (const PlacedRun& r : pc.runs) {
      if (r.from) x = *r.from;
      for (std::size_t j = r.first; j < r.last; ++j) {
        const std::size_t c = r.reversed ? r.last - 1 - (j - r.first) : j;
        list.set_x(c, x);
        want[c] = static_cast<float>(x);
        x += clusters[c].effective_advance() + 0.0f;
      }
      x += r.gap;
    }
    list.settle_x();
    EXPECT_EQ(list.kept_blocks(), pc.kept);
    for (std::size_t i = 0; i < N; ++i) {
      const float got = list.x(i);
      ASSERT_EQ(std::memcmp(&got, &want[i], sizeof got), 0) << "cluster " << i << ": " << got << " for " << want[i];
      ASSERT_EQ(list[i].x, got) << i;
    }
  }
}

struct GlyphCase {
  const char* name;
  std::vector<typeset::Glyph> glyphs;
  bool paired;
};

// `n` glyphs cycling through `distinct` pairs of id and advance from `first_id` on.
std::vector<typeset::Glyph> cycle(std::size_t n, std::uint32_t distinct, std::uint32_t first_id = 3) {
  std::vector<typeset::Glyph> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::uint32_t>(i % distinct);
    out[i] = {first_id + k / 2, 0, 0, 4.0f + static_cast<float>(k % 2) * 0.3f + static_cast<float>(k) / 1024};
  }
  return out;
}

std::vector<GlyphCase> glyph_cases() {
  std::vector<GlyphCase> out;
  out.push_back({"empty", {}, false});
  out.push_back({"a short text", cycle(typeset::GlyphList::PAIR_FROM - 1, 90), false});
  out.push_back({"prose", cycle(5000, 90), true});
  std::vector<typeset::Glyph> marks = cycle(5000, 90);
  marks[17].x = 1.5f;
  marks[4999].y = -2.25f;
  out.push_back({"prose with a mark's offsets", marks, true});
  std::vector<typeset::Glyph> zeros = cycle(2000, 3);
  for (std::size_t i = 0; i < zeros.size(); i += 2) zeros[i] = {9, 0, 0, i % 4 == 0 ? 0.0f : -0.0f};
  out.push_back({"a zero advance of either sign", zeros, true});
  out.push_back({"code points past two bytes", cycle(3000, 50, 0x1F600), true});
  out.push_back({"as many pairs as a code tells apart", cycle(70000, 65536), true});
  out.push_back({"one pair more", cycle(70000, 65537), false});
  out.push_back({"one pair more, past two bytes", cycle(70000, 65537, 40000), false});
  return out;
}

TEST(PackedGlyphs, ReadBackAsBuiltWhetherPairedOrNot) {
  for (const GlyphCase& c : glyph_cases()) {
    SCOPED_TRACE(c.name);
    typeset::GlyphList list;
    list.assign(c.glyphs);
    EXPECT_EQ(list.paired(), c.paired);
    ASSERT_EQ(list.size(), c.glyphs.size());
    for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
      const typeset::Glyph got = list[i], want = c.glyphs[i];
      ASSERT_EQ(got, want) << i;
      // Bit for bit, the sign of a zero included.
      ASSERT_EQ(std::memcmp(&got.advance, &want.advance, sizeof got.advance), 0) << i;
    }
  }
}

// A long line against a layout of its last words alone: every position there is the same,
// moved by the width of what comes before. A position read from the wrong block of packed
// clusters is off by a block's text or width.
struct LongCase {
  const char* name;
  const char* family;  // none: the fixed face
  std::vector<const char*> words;
  bool glyphs_follow_text;  // and a byte to a cluster
  friend void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }
};

class LongLine : public testing::TestWithParam<LongCase> {
 protected:
  static void SetUpTestSuite() {
    fonts_ = std::make_unique<typeset::FontCollection>();
    const typeset::LoadResult r = fonts_->load_file(FONT_INTER_REGULAR);
    ASSERT_TRUE(r.ok()) << r.error;
  }
  static void TearDownTestSuite() { fonts_.reset(); }

  // The fixed face without a family; with one, the face shaped.
  static typeset::Layout line(const std::string& text, const char* family) {
    typeset::RangedBuilder b = family == nullptr ? typeset::RangedBuilder(text, 1)
                                                 : typeset::LayoutContext(fonts_.get()).ranged_builder(text, 1);
    if (family != nullptr) b.push_default(typeset::prop::FontStack{{family}});
    b.push_default(typeset::prop::FontSize{13});
    typeset::Layout l = b.build();
    l.break_all_lines(std::nullopt);
    return l;
  }

  static inline std::unique_ptr<typeset::FontCollection> fonts_;
};

TEST_P(LongLine, CaretsHitsAndGlyphsNearTheEndMatchTheTailAlone) {
  const char* family = GetParam().family;
  const std::vector<const char*>& words = GetParam().words;
  std::string text;
  for (std::size_t i = 0; text.size() < 8000; ++i) text += words[i % words.size()];
  // The tail starts at a word, and a space before it: shaping sees the same context.
  const std::size_t cut = text.rfind(' ', text.size() - 700) + 1;
  const std::string tail = text.substr(cut);
  const typeset::Layout whole = line(text, family), part = line(tail, family);
  ASSERT_EQ(whole.lines().size(), 1u);
  ASSERT_TRUE(whole.clusters().packed());
  // One line in order: every block's edges are summed from its first.
  EXPECT_EQ(whole.clusters().kept_blocks(), 0u);
  EXPECT_EQ(whole.clusters().glyphs_follow_text(), GetParam().glyphs_follow_text);
  EXPECT_EQ(whole.clusters().byte_per_cluster(), GetParam().glyphs_follow_text);
  const auto shift = static_cast<std::uint32_t>(cut);
  const double dx = whole.caret(shift, false, 1).x0 - part.caret(0, false, 1).x0;
  EXPECT_GT(dx, 0);
  // Positions a block apart land on either side of every block edge of the tail.
  for (std::uint32_t j = 0; j <= tail.size(); ++j) {
    SCOPED_TRACE(j);
    for (const bool upstream : {false, true}) {
      const typeset::Rect a = whole.caret(shift + j, upstream, 1), b = part.caret(j, upstream, 1);
      // Exact: every advance is a whole number of 64ths and the sums stay well inside a
      // float's whole-number range.
      ASSERT_DOUBLE_EQ(a.x0 - dx, b.x0);
      ASSERT_EQ(whole.cursor(shift + j, upstream).index, part.cursor(j, upstream).index + shift);
    }
  }
  for (std::uint32_t k = 0; k < part.clusters().size(); ++k) {
    SCOPED_TRACE(k);
    const typeset::Cluster p = part.clusters()[k];
    const std::optional<std::uint32_t> w = whole.cluster_at(shift + p.text.start);
    ASSERT_TRUE(w.has_value());
    const typeset::Cluster c = whole.clusters()[*w];
    EXPECT_EQ(c.text.start, p.text.start + shift);
    EXPECT_EQ(c.text.end, p.text.end + shift);
    EXPECT_EQ(c.whitespace, p.whitespace);
    EXPECT_EQ(c.advance, p.advance);
    ASSERT_EQ(c.glyph_count, p.glyph_count);
    for (std::uint32_t g = 0; g < p.glyph_count; ++g) {
      EXPECT_EQ(whole.glyphs()[c.glyph_start + g], part.glyphs()[p.glyph_start + g]);
    }
    // A point a quarter into the cluster, and three quarters.
    for (const float f : {0.25f, 0.75f}) {
      const float x = p.x + f * part.cluster_width(k);
      const typeset::Hit a = whole.hit(static_cast<float>(x + dx), 0), b = part.hit(x, 0);
      EXPECT_EQ(a.index, b.index + shift) << f;
      EXPECT_EQ(a.upstream, b.upstream) << f;
    }
  }
  const typeset::Hit past = whole.hit(static_cast<float>(whole.width() + 50), 0);
  EXPECT_EQ(past.index, text.size());
}

const std::vector<const char*> PROSE = {"window ", "tile ", "workspace ", "focus ", "layout ", "column "};
// Two bytes to a letter, and a ligature: a cluster's glyphs no longer start at its byte.
const std::vector<const char*> ACCENTED = {"fenêtre ", "défilé ", "file ", "fiche ", "écran "};

INSTANTIATE_TEST_SUITE_P(Texts, LongLine,
                         testing::Values(LongCase{"FixedFace", nullptr, PROSE, true}, LongCase{"Inter", "Inter", PROSE, true},
                                         LongCase{"InterAccented", "Inter", ACCENTED, false}),
                         [](const testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

}  // namespace packed_layout
