#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bad_read(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Loads, lays out and outlines a damaged font; anything may fail, nothing may crash.
void bad_exercise(std::vector<std::uint8_t> bytes) {
  typeset::FontCollection fc;
  const typeset::LoadResult r = fc.register_blob(typeset::Blob(std::move(bytes)));
  if (!r.ok()) {
    EXPECT_TRUE(r.families.empty());
    EXPECT_FALSE(r.error.empty());
    return;
  }
  std::vector<std::string> stack;
  for (typeset::FamilyId id : r.families) stack.emplace_back(*fc.family_name(id));
  typeset::LayoutContext ctx(&fc);
  const std::string text = "ab c\xE2\x80\x8D" "fi\n\xD7\x90.";
  typeset::RangedBuilder b = ctx.ranged_builder(text, 1.5f);
  b.push_default(typeset::prop::FontStack{stack});
  b.push_default(typeset::prop::Variations{{{typeset::make_tag("wght"), 700}}});
  typeset::Layout l = b.build();
  l.break_all_lines(20);
  l.align(30, typeset::Alignment::Justify);
  for (const typeset::Line& line : l.lines()) {
    for (const typeset::GlyphRun& run : line.runs) {
      if (const typeset::Face* face = fc.face(run.font)) {
        for (std::uint32_t c : run.clusters) {
          const typeset::Cluster& cl = l.clusters()[c];
          for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count; ++g) {
            (void)face->outline(l.glyphs()[g].id, run.coords, typeset::Hinting::None);
          }
        }
      }
    }
  }
}

TEST(BadInput, DamagedFontsFailOrFallBack) {
  struct Case {
    const char* path;
    int truncations;
    int flips;
  };
  // Small fonts get many variants; a large one a few, to keep the run short under ASan.
  const Case cases[] = {{FONT_VARIED, 600, 1200}, {FONT_PAIR, 300, 600}, {FONT_INTER_REGULAR, 30, 30}};
  std::mt19937 rng(20240611);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<std::uint8_t> good = bad_read(c.path);
    ASSERT_FALSE(good.empty());
    for (int i = 0; i < c.truncations; ++i) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, good.size() - 1)(rng);
      bad_exercise({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)});
    }
    for (int i = 0; i < c.flips; ++i) {
      std::vector<std::uint8_t> bytes = good;
      // The table directory and headers sit at the front: aim half the flips there.
      const std::size_t span = i % 2 == 0 ? std::min<std::size_t>(bytes.size(), 512) : bytes.size();
      const int count = 1 + i % 4;
      for (int k = 0; k < count; ++k) {
        bytes[std::uniform_int_distribution<std::size_t>(0, span - 1)(rng)] ^=
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng));
      }
      bad_exercise(std::move(bytes));
    }
  }
}

TEST(BadInput, MalformedTextShapesAsReplacementAtEachByte) {
  typeset::FontCollection fc;
  ASSERT_TRUE(fc.load_file(FONT_VARIED).ok());
  typeset::LayoutContext ctx(&fc);
  const std::string text = std::string("a\x80\xBF\xF8", 4) + "b" + std::string("\xED\xA0\x80", 3);
  typeset::RangedBuilder b = ctx.ranged_builder(text, 1);
  b.push_default(typeset::prop::FontStack{{"Varied Test"}});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  // Every byte is reachable: each malformed byte is a cluster of its own.
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    const auto c = l.cluster_at(i);
    ASSERT_TRUE(c);
    if (i != 0 && i != 4) {
      EXPECT_EQ(l.clusters()[*c].text, (typeset::Range{i, i + 1}));
    }
  }
  EXPECT_EQ(l.clusters().size(), text.size());
}

}  // namespace
