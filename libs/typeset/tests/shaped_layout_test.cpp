#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using typeset::make_tag;

class Shaped : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fc_ = std::make_unique<typeset::FontCollection>();
    for (const char* path : {FONT_INTER_REGULAR, FONT_INTER_MEDIUM, FONT_INTER_SEMIBOLD, FONT_DEJAVU_SANS, FONT_VARIED}) {
      const typeset::LoadResult r = fc_->load_file(path);
      ASSERT_TRUE(r.ok()) << r.error;
    }
    const typeset::FamilyId dejavu = *fc_->family_id("DejaVu Sans");
    fc_->set_fallbacks({make_tag("Hebr"), ""}, {dejavu});
    fc_->set_fallbacks({make_tag("Arab"), ""}, {dejavu});
    const typeset::LoadResult emoji = fc_->load_file(FONT_NOTO_EMOJI);
    ASSERT_TRUE(emoji.ok()) << emoji.error;
    fc_->set_fallbacks({make_tag("Zsye"), ""}, emoji.families);
  }
  static void TearDownTestSuite() { fc_.reset(); }

  static typeset::RangedBuilder builder(std::string_view text, const char* family = "Inter", float size = 10, float scale = 1) {
    typeset::LayoutContext ctx(fc_.get());
    typeset::RangedBuilder b = ctx.ranged_builder(text, scale);
    b.push_default(typeset::prop::FontStack{{family}});
    b.push_default(typeset::prop::FontSize{size});
    return b;
  }
  static typeset::Layout broken(const std::string& text, std::optional<float> width = std::nullopt, const char* family = "Inter") {
    typeset::Layout l = builder(text, family).build();
    l.break_all_lines(width);
    return l;
  }
  static std::string family_of(const typeset::Layout& l, std::size_t cluster) {
    const typeset::RunFont& f = l.fonts()[l.clusters()[cluster].font];
    return f.face.valid() ? f.face.family() : "fixed";
  }
  static std::string line_text(const std::string& text, const typeset::Line& line) {
    return text.substr(line.text.start, line.text.end - line.text.start);
  }

  static std::unique_ptr<typeset::FontCollection> fc_;
};
std::unique_ptr<typeset::FontCollection> Shaped::fc_;

TEST_F(Shaped, FacesComeFromTheStackThenTheScriptLists) {
  const std::string text = "a \xD7\xA9\xD7\x9C \xF0\x9F\x98\x80 \xD8\xB3\xD9\x84 #";
  const typeset::Layout l = broken(text);
  struct Case {
    std::uint32_t byte;
    const char* family;
  };
  const Case cases[] = {{0, "Inter"}, {2, "DejaVu Sans"}, {7, "Noto Color Emoji"}, {12, "DejaVu Sans"}, {17, "Inter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    const auto ci = l.cluster_at(c.byte);
    ASSERT_TRUE(ci);
    EXPECT_EQ(family_of(l, *ci), c.family);
    EXPECT_GT(l.clusters()[*ci].advance, 0);
    EXPECT_GT(l.clusters()[*ci].glyph_count, 0u);
  }
  // Hebrew and Arabic are right to left inside the left-to-right paragraph.
  EXPECT_EQ(l.clusters()[*l.cluster_at(2)].level, 1);
  EXPECT_EQ(l.clusters()[0].level, 0);
  EXPECT_EQ(l.base_direction(), typeset::Direction::LeftToRight);
  // A family no one has falls back to the collection's faces, not to the fixed face.
  EXPECT_NE(family_of(broken("x", std::nullopt, "Nope"), 0), "fixed");
  EXPECT_TRUE(l.fonts()[l.clusters()[0].font].face.valid());
}

// Plain ASCII text that the stack's first face maps whole is set in it without a search per
// character; text it does not map whole still takes, character by character, the first face
// that has each one.
TEST_F(Shaped, AsciiTakesEachCharactersFirstFace) {
  struct Case {
    const char* text;
    const char* stack;
    const char* families;  // per byte: V the test face, I Inter
  };
  const Case cases[] = {
      {"abc cab.", "Varied Test, Inter", "VVVVVVVV"},
      {"abc xyz.\tq", "Varied Test, Inter", "VVVVIIIVVI"},
      {"ab\nxa\r\nc", "Varied Test, Inter", "VVVIVVVV"},
      {"xa", "Varied Test, Inter", "IV"},
      {"ab.", "Inter, Varied Test", "III"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    typeset::RangedBuilder b = builder(c.text);
    std::vector<std::string> stack;
    for (std::string_view rest = c.stack; !rest.empty();) {
      const std::size_t comma = rest.find(", ");
      stack.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    }
    b.push_default(typeset::prop::FontStack{stack});
    const typeset::Layout l = b.build();
    const std::string families = c.families;
    ASSERT_EQ(families.size(), std::string_view(c.text).size());
    for (std::uint32_t byte = 0; byte < families.size(); ++byte) {
      SCOPED_TRACE(byte);
      const auto ci = l.cluster_at(byte);
      ASSERT_TRUE(ci);
      EXPECT_EQ(family_of(l, *ci), families[byte] == 'V' ? "Varied Test" : "Inter");
    }
    // The same text with a style of its own on one character chooses the same faces.
    typeset::RangedBuilder rich = builder(c.text);
    rich.push_default(typeset::prop::FontStack{stack});
    rich.push(typeset::prop::LetterSpacing{1}, {0, 1});
    const typeset::Layout r = rich.build();
    ASSERT_EQ(r.clusters().size(), l.clusters().size());
    for (std::size_t i = 0; i < l.clusters().size(); ++i) EXPECT_EQ(family_of(r, i), family_of(l, i)) << i;
  }
}

TEST_F(Shaped, LigaturesOnAndOff) {
  struct Case {
    const char* name;
    std::string css;
    std::vector<typeset::FontFeature> list;
    bool ligature;
  };
  const Case cases[] = {
      {"default", "", {}, true},
      {"css off", "liga 0", {}, false},
      {"css list", "kern, liga=0 ,bogus!", {}, false},
      {"list off", "", {{make_tag("liga"), 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    typeset::RangedBuilder b = builder("fi", "DejaVu Sans", 20);
    if (!c.css.empty()) b.push_default(typeset::prop::FeaturesCss{c.css});
    if (!c.list.empty()) b.push_default(typeset::prop::Features{c.list});
    const typeset::Layout l = b.build();
    ASSERT_EQ(l.clusters().size(), 2u);
    EXPECT_EQ(l.clusters()[0].glyph_count, 1u);
    EXPECT_EQ(l.clusters()[1].glyph_count, c.ligature ? 0u : 1u);
    // A ligature's advance is shared by the clusters it covers.
    if (c.ligature) {
      EXPECT_FLOAT_EQ(l.clusters()[0].advance, l.clusters()[1].advance);
      EXPECT_NEAR(l.clusters()[0].advance * 2, l.glyphs()[0].advance, 1.0 / 32);
    }
  }
}

// The layout shapes with a font of its own that answers ASCII glyph lookups from a table:
// glyphs and advances are those of shaping with the face's plain font, in and out of ASCII.
TEST_F(Shaped, GlyphsAreThoseOfTheFacesOwnShaping) {
  struct Case {
    const char* family;
    std::string text;
  };
  const Case cases[] = {
      {"Inter", "AVAWAY To, Wa. office fi -> 1/2 \"quoted\" {x}"},
      // Latin beyond ASCII between ASCII stretches, and a control no face maps.
      {"DejaVu Sans", "na\xC3\xAFve caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC" "5\x01!"},
      // Marks no precomposed letter takes: placed by offsets, which the layout must keep.
      {"DejaVu Sans", "q\xCC\x81 x\xCC\xA3\xCC\x81 Q\xCC\x8A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const typeset::Layout l = broken(c.text, std::nullopt, c.family);
    ASSERT_EQ(l.fonts().size(), 1u);
    const typeset::Face& face = l.fonts()[0].face;
    const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
        hb_blob_create(reinterpret_cast<const char*>(face.blob().data()), static_cast<unsigned>(face.blob().size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr),
        hb_blob_destroy);
    const std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> hb_face(hb_face_create(blob.get(), 0), hb_face_destroy);
    const std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font(hb_font_create(hb_face.get()), hb_font_destroy);
    const int upem = static_cast<int>(hb_face_get_upem(hb_face.get()));
    hb_font_set_scale(font.get(), upem, upem);
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buf(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_add_utf8(buf.get(), c.text.data(), static_cast<int>(c.text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf.get());
    hb_buffer_set_cluster_level(buf.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_shape(font.get(), buf.get(), nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.get(), &n);
    const float k = 10.0f / static_cast<float>(upem);
    ASSERT_EQ(l.glyphs().size(), n);
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_EQ(l.glyphs()[i].id, info[i].codepoint) << "glyph " << i;
      EXPECT_FLOAT_EQ(l.glyphs()[i].advance, pos[i].x_advance * k) << "glyph " << i;
      EXPECT_FLOAT_EQ(l.glyphs()[i].x, pos[i].x_offset * k) << "glyph " << i;
      EXPECT_FLOAT_EQ(l.glyphs()[i].y, -pos[i].y_offset * k) << "glyph " << i;
    }
  }
}

TEST_F(Shaped, VariationsReachTheShaper) {
  struct Case {
    float wght;
    float advance;  // of 'a' at 10 px: 500 units, 700 at wght 900
    std::vector<std::int16_t> coords;
  };
  const Case cases[] = {{400, 5, {}}, {900, 7, {16384, 0}}, {650, 6, {8192, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wght);
    typeset::RangedBuilder b = builder("ab", "Varied Test");
    b.push(typeset::prop::Variations{{{make_tag("wght"), c.wght}}}, {0, 1});
    typeset::Layout l = b.build();
    l.break_all_lines(std::nullopt);
    EXPECT_FLOAT_EQ(l.clusters()[0].advance, c.advance);
    EXPECT_FLOAT_EQ(l.clusters()[1].advance, 6);
    ASSERT_EQ(l.lines()[0].runs.size(), 2u);
    EXPECT_EQ(l.lines()[0].runs[0].coords, c.coords);
  }
}

TEST_F(Shaped, SpacingJoinsClusterAdvances) {
  typeset::RangedBuilder b = builder("a b", "Varied Test", 10, 2);
  b.push_default(typeset::prop::LetterSpacing{1});
  b.push_default(typeset::prop::WordSpacing{3});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  ASSERT_EQ(l.clusters().size(), 3u);
  EXPECT_FLOAT_EQ(l.clusters()[0].advance, 10);
  EXPECT_FLOAT_EQ(l.clusters()[0].spacing, 2);
  EXPECT_FLOAT_EQ(l.clusters()[1].advance, 5);
  EXPECT_FLOAT_EQ(l.clusters()[1].effective_advance(), 13);
  EXPECT_FLOAT_EQ(l.glyphs()[l.clusters()[1].glyph_start].advance, 13);
  EXPECT_FLOAT_EQ(l.clusters()[2].x, 12 + 13);
  EXPECT_FLOAT_EQ(l.width(), 12 + 13 + 14);
}

TEST_F(Shaped, InlineBoxesTakeTheirPlace) {
  typeset::RangedBuilder b = builder("ab", "Varied Test");
  b.push_inline_box({7, 1, 20, 8}, 3.5f);
  b.push_inline_box({8, 99, 4, 4});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  const typeset::Line& line = l.lines()[0];
  ASSERT_EQ(line.boxes.size(), 2u);
  EXPECT_EQ(line.boxes[0].id, 7u);
  EXPECT_FLOAT_EQ(line.boxes[0].x, 5);
  EXPECT_EQ(line.boxes[0].extra, 3.5f);
  EXPECT_EQ(line.boxes[1].index, 2u);
  EXPECT_FALSE(line.boxes[1].extra);
  EXPECT_FLOAT_EQ(line.boxes[1].x, 5 + 20 + 6);
  EXPECT_FLOAT_EQ(l.clusters()[1].x, 25);
  ASSERT_EQ(line.items.size(), 4u);
  EXPECT_EQ(line.items[1].kind, typeset::LineItem::Kind::Box);
}

// Varied Test at 10 px: a 5, b 6, c 4, space 2.5, period 2.
TEST_F(Shaped, LineByLineWithOffsetsAndCaps) {
  const std::string text = "aa bb cc aa";
  typeset::Layout l = builder(text, "Varied Test").build();
  typeset::BreakLines lines = l.break_lines(0);
  struct Step {
    float x, cap;
    const char* text;
    typeset::BreakReason reason;
  };
  const Step steps[] = {
      {4, 25, "aa bb ", typeset::BreakReason::Regular},
      {0, 12, "cc ", typeset::BreakReason::Regular},
      {2, 100, "aa", typeset::BreakReason::None},
  };
  for (const Step& s : steps) {
    lines.set_line_x(s.x);
    lines.set_line_max_advance(s.cap);
    lines.set_max_advance(100);
    EXPECT_EQ(lines.break_next(), s.reason) << s.text;
  }
  EXPECT_FALSE(lines.break_next());
  lines.finish();
  ASSERT_EQ(l.lines().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(line_text(text, l.lines()[i]), steps[i].text);
    EXPECT_EQ(l.lines()[i].metrics.x_offset, steps[i].x);
    EXPECT_EQ(l.lines()[i].inline_start(), steps[i].x);
    EXPECT_FLOAT_EQ(l.lines()[i].left(), steps[i].x);
    EXPECT_EQ(l.lines()[i].metrics.max_advance, steps[i].cap);
    EXPECT_FLOAT_EQ(l.clusters()[l.lines()[i].cluster_start].x, steps[i].x);
  }
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.trailing_whitespace, 2.5f);
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.advance, 27);
  EXPECT_TRUE(l.lines()[0].justifiable());
  EXPECT_FALSE(l.lines()[2].justifiable());
}

TEST_F(Shaped, EmergencyBreaksAndNoWrap) {
  struct Case {
    const char* name;
    typeset::OverflowWrap overflow;
    typeset::WrapMode wrap;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"overflow", typeset::OverflowWrap::Normal, typeset::WrapMode::Wrap, {"aaaaa ", "b"}},
      {"break word", typeset::OverflowWrap::BreakWord, typeset::WrapMode::Wrap, {"aaa", "aa ", "b"}},
      {"no wrap", typeset::OverflowWrap::BreakWord, typeset::WrapMode::NoWrap, {"aaaaa b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "aaaaa b";
    typeset::RangedBuilder b = builder(text, "Varied Test");
    b.push_default(typeset::prop::OverflowWrapProp{c.overflow});
    b.push_default(typeset::prop::WrapModeProp{c.wrap});
    typeset::Layout l = b.build();
    l.break_all_lines(16);
    ASSERT_EQ(l.lines().size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(line_text(text, l.lines()[i]), c.lines[i]);
    if (c.overflow == typeset::OverflowWrap::BreakWord && c.wrap == typeset::WrapMode::Wrap) {
      EXPECT_TRUE(l.lines()[0].ended_in_emergency());
    }
  }
}

TEST_F(Shaped, EveryAlignment) {
  // "aa bb" = 10 + 2.5 + 12 = 24.5 wide in 30.
  struct Case {
    typeset::Alignment align;
    bool rtl;
    float left;
  };
  const Case cases[] = {
      {typeset::Alignment::Start, false, 0},     {typeset::Alignment::End, false, 5.5f},
      {typeset::Alignment::Left, false, 0},      {typeset::Alignment::Right, false, 5.5f},
      {typeset::Alignment::Center, false, 2.75f}, {typeset::Alignment::Start, true, 5.5f},
      {typeset::Alignment::End, true, 0},        {typeset::Alignment::Justify, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.align) << (c.rtl ? " rtl" : ""));
    typeset::RangedBuilder b = builder("aa bb aa", "Varied Test");
    if (c.rtl) b.set_base_direction(typeset::Direction::RightToLeft);
    typeset::Layout l = b.build();
    l.break_all_lines(30);
    l.align(30, c.align);
    ASSERT_EQ(l.lines().size(), 2u);
    const typeset::Line& first = l.lines()[0];
    // Latin words and the space between them stay one left-to-right stretch in a
    // right-to-left paragraph; only the hanging space moves to the left end.
    const float content_left = l.clusters()[0].x;
    EXPECT_FLOAT_EQ(content_left, c.left);
    if (c.align == typeset::Alignment::Justify) {
      // The one inner space takes all the free room; the hanging space takes none.
      EXPECT_FLOAT_EQ(l.extra(2), 5.5f);
      EXPECT_FLOAT_EQ(l.extra(5), 0);
      EXPECT_FLOAT_EQ(l.clusters()[4].x + l.cluster_width(4), 30);
      EXPECT_LT(l.clusters()[5].x, 0);
      EXPECT_FLOAT_EQ(l.lines()[1].left(), 20);  // the last line falls back to start
    }
    EXPECT_FLOAT_EQ(first.metrics.trailing_whitespace, 2.5f);
  }
}

TEST_F(Shaped, ACopyRebreaksWithoutReshaping) {
  const std::string text = "aa bb cc aa bb cc";
  typeset::Layout l = broken(text, 30, "Varied Test");
  const typeset::Layout copy_before = l;
  typeset::Layout copy = l;
  copy.break_all_lines(200);
  EXPECT_EQ(copy.glyphs(), l.glyphs());
  EXPECT_EQ(copy.fonts(), l.fonts());
  EXPECT_EQ(copy.lines().size(), 1u);
  EXPECT_GT(l.lines().size(), 1u);
  EXPECT_EQ(l, copy_before);
  copy.break_all_lines(30);
  EXPECT_EQ(copy, l);
}

TEST_F(Shaped, LinesSnapToPixelsFromAHalfPixelStart) {
  typeset::RangedBuilder b = builder("aa bb cc", "Inter", 13);
  typeset::Layout l = b.build();
  l.break_all_lines(15, 0.5f);
  ASSERT_EQ(l.lines().size(), 3u);
  float previous_bottom = -1;
  for (const typeset::Line& line : l.lines()) {
    EXPECT_EQ(line.top(), std::round(line.top()));
    EXPECT_EQ(line.bottom(), std::round(line.bottom()));
    EXPECT_EQ(line.metrics.baseline, std::round(line.metrics.baseline));
    if (previous_bottom >= 0) {
      EXPECT_EQ(line.top(), previous_bottom);
    }
    previous_bottom = line.bottom();
  }
  EXPECT_EQ(l.lines()[0].top(), 1);  // 0.5 rounds away from zero
  // 16.25 per line from 0.5: 16.75 → 17, 33 → 33, 49.25 → 49.
  EXPECT_EQ(l.lines()[0].bottom(), 17);
  EXPECT_EQ(l.lines()[2].bottom(), 49);
}

TEST_F(Shaped, CursorsOnMixedDirectionText) {
  // "ab אב cd": the Hebrew word shows reversed between the Latin ones.
  const std::string text = "ab \xD7\x90\xD7\x91 cd";
  const typeset::Layout l = broken(text);
  const typeset::Line& line = l.lines()[0];
  ASSERT_EQ(line.runs.size(), 3u);
  EXPECT_EQ(line.runs[1].direction, typeset::Direction::RightToLeft);
  const typeset::Cluster& alef = l.clusters()[*l.cluster_at(3)];
  const typeset::Cluster& bet = l.clusters()[*l.cluster_at(5)];
  EXPECT_LT(bet.x, alef.x);
  // Downstream before alef is alef's right edge; upstream after bet is bet's left edge.
  EXPECT_FLOAT_EQ(l.caret(3, false, 1).x0, alef.x + l.cluster_width(*l.cluster_at(3)));
  EXPECT_FLOAT_EQ(l.caret(7, true, 1).x0, bet.x);
  // Just inside alef's right edge is the position before it.
  EXPECT_EQ(l.hit(alef.x + l.cluster_width(*l.cluster_at(3)) - 0.5f, 5).index, 3u);
  EXPECT_EQ(l.hit(bet.x + 0.5f, 5).index, 7u);

  struct Case {
    std::uint32_t index;
    bool upstream;
    typeset::Cursor expected;
  };
  const Case cases[] = {
      {0, true, {0, false}}, {4, false, {3, false}}, {7, true, {7, true}}, {99, true, {10, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(l.cursor(c.index, c.upstream), c.expected);
  }
  const auto beside = l.clusters_beside({5, false});
  EXPECT_EQ(beside.first, l.cluster_at(3));
  EXPECT_EQ(beside.second, l.cluster_at(5));
  EXPECT_FALSE(l.clusters_beside({0, false}).first);
  EXPECT_FLOAT_EQ(l.visual_offset(*l.cluster_at(5)), bet.x - line.left());
}

TEST_F(Shaped, AStackLedByFixedKeepsTheFixedFace) {
  typeset::RangedBuilder b = builder("a\xD7\x90", "Fixed", 13);
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt, 0.5f);
  ASSERT_EQ(l.clusters().size(), 2u);
  for (const typeset::Cluster& c : l.clusters()) {
    EXPECT_FLOAT_EQ(c.advance, 6.5f);
    EXPECT_FALSE(l.fonts()[c.font].face.valid());
  }
  EXPECT_EQ(l.lines()[0].runs[0].font.blob_id, 0u);
  EXPECT_FLOAT_EQ(l.lines()[0].top(), 0.5f);  // exact, not snapped
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.ascent, 10.4f);
}

TEST_F(Shaped, MalformedBytesKeepTheirOffsets) {
  const std::string text = "a\xFF" "b\xE2\x82" "c\xC0\xAF";
  const typeset::Layout l = broken(text);
  std::uint32_t at = 0;
  for (const typeset::Cluster& c : l.clusters()) {
    EXPECT_EQ(c.text.start, at);
    EXPECT_GT(c.glyph_count, 0u);
    at = c.text.end;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(l.cluster_at(1), std::optional<std::uint32_t>(1));
}

// Outside ASCII a stretch of one script takes its first face wherever that face maps every
// character of a cluster, and each other cluster the first face that does; a run never
// mixes faces.
TEST_F(Shaped, AStretchTakesItsFirstFaceWhereverItMapsACluster) {
  const std::string text = "ab\xC3\xA9 xyz e\xCC\x81 \xC3\xA9\xC3\xA9q abc \xC3\xB1x";
  typeset::RangedBuilder b = builder(text);
  b.push_default(typeset::prop::FontStack{{"Varied Test", "Inter"}});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  const typeset::Face varied = fc_->family_faces(*fc_->family_id("Varied Test"))[0];
  const auto maps_cluster = [&](const typeset::Cluster& c) {
    for (std::uint32_t at = c.text.start; at < c.text.end;) {
      const auto lead = static_cast<unsigned char>(text[at]);
      const std::uint32_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      char32_t cp = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead & 0x0F;
      for (std::uint32_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
      if (!varied.has_char(cp)) return false;
      at += len;
    }
    return true;
  };
  std::size_t in_varied = 0;
  for (std::size_t i = 0; i < l.clusters().size(); ++i) {
    const typeset::Cluster& c = l.clusters()[i];
    SCOPED_TRACE(c.text.start);
    const bool mapped = maps_cluster(c);
    in_varied += mapped ? 1 : 0;
    EXPECT_EQ(family_of(l, i), mapped ? "Varied Test" : "Inter");
  }
  // Both faces take part, or the case proves nothing.
  EXPECT_GT(in_varied, 0u);
  EXPECT_LT(in_varied, l.clusters().size());
  ASSERT_EQ(l.lines().size(), 1u);
  for (const typeset::GlyphRun& run : l.lines()[0].runs) {
    for (const std::uint32_t ci : run.clusters) EXPECT_EQ(l.fonts()[l.clusters()[ci].font].ref, run.font) << ci;
  }
}

// Placing a layout again, after other alignments, widths or breaks, leaves it as placing it
// once would: nothing of an earlier placement (justified room, offsets) stays behind.
TEST_F(Shaped, PlacingAgainMatchesPlacingOnce) {
  using typeset::Alignment;
  struct Step {
    float width;
    Alignment align;
  };
  struct Case {
    const char* name;
    bool rtl;
    std::vector<Step> before;
    Step last;
  };
  const std::vector<Case> cases = {
      {"justified, then start", false, {{60, Alignment::Justify}}, {60, Alignment::Start}},
      {"start in another room", false, {{60, Alignment::Start}}, {90, Alignment::Start}},
      {"centred, then start", false, {{60, Alignment::Center}}, {60, Alignment::Start}},
      {"justified twice", false, {{60, Alignment::Justify}}, {80, Alignment::Justify}},
      {"end, justified, end", false, {{60, Alignment::End}, {60, Alignment::Justify}}, {60, Alignment::End}},
      {"right to left, justified, then start", true, {{60, Alignment::Justify}}, {60, Alignment::Start}},
      {"right to left in another room", true, {{60, Alignment::Start}}, {90, Alignment::Start}},
  };
  const std::string text = "aa bb cc \xD7\xA9\xD7\x9C bb aa cc bb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&] {
      typeset::RangedBuilder b = builder(text, "Varied Test");
      if (c.rtl) b.set_base_direction(typeset::Direction::RightToLeft);
      typeset::Layout l = b.build();
      l.break_all_lines(60);
      return l;
    };
    typeset::Layout again = make();
    for (const Step& s : c.before) again.align(s.width, s.align);
    again.align(c.last.width, c.last.align);
    typeset::Layout once = make();
    once.align(c.last.width, c.last.align);
    EXPECT_EQ(again, once);
    // Breaking again after a justified placement starts from no extra room.
    again.break_all_lines(60);
    again.align(c.last.width, c.last.align);
    EXPECT_EQ(again, once);
  }
}

}  // namespace
