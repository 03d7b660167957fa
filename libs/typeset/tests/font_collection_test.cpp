#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using typeset::FaceAttributes;
using typeset::FontCollection;
using typeset::FontStyle;
using typeset::make_tag;

FontCollection inter_collection() {
  FontCollection fc;
  for (const char* path : {FONT_INTER_REGULAR, FONT_INTER_MEDIUM, FONT_INTER_SEMIBOLD}) {
    const typeset::LoadResult r = fc.load_file(path);
    EXPECT_TRUE(r.ok()) << r.error;
  }
  return fc;
}

TEST(FontCollection, TypographicFamilyGathersTheInterFaces) {
  const FontCollection fc = inter_collection();
  ASSERT_EQ(fc.family_ids().size(), 1u);
  const auto id = fc.family_id("iNtEr");
  ASSERT_TRUE(id);
  EXPECT_EQ(fc.family_name(*id), "Inter");
  EXPECT_EQ(fc.family_faces(*id).size(), 3u);
  EXPECT_FALSE(fc.family_id("Inter Medium"));

  struct Case {
    float weight;
    FontStyle style;
    const char* subfamily;
    bool embolden;
    float skew;
  };
  const Case cases[] = {
      {400, FontStyle::Normal, "Regular", false, 0},
      {500, FontStyle::Normal, "Medium", false, 0},
      {450, FontStyle::Normal, "Medium", false, 0},   // up to 500 first
      {300, FontStyle::Normal, "Regular", false, 0},  // lighter first, else the lightest heavier
      {600, FontStyle::Normal, "Semi Bold", false, 0},
      {900, FontStyle::Normal, "Semi Bold", false, 0},
      {400, FontStyle::Italic, "Regular", false, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << " " << c.subfamily);
    const std::vector<std::string> stack{"Missing", "Inter"};
    const auto m = fc.query(stack, FaceAttributes{c.weight, 100, c.style});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->face.subfamily(), c.subfamily);
    EXPECT_EQ(m->synthesis.embolden, c.embolden);
    EXPECT_EQ(m->synthesis.skew, c.skew);
  }
  const auto medium = fc.query(std::vector<std::string>{"Inter"}, FaceAttributes{500, 100, FontStyle::Normal});
  EXPECT_EQ(medium->face.postscript_name(), "Inter-Medium");
  EXPECT_GT(medium->face.metrics().ascent, 0);
  EXPECT_GT(medium->face.metrics().x_height, 0);
  EXPECT_TRUE(medium->face.has_char(U'a'));
  EXPECT_FALSE(medium->face.has_char(0x05D0));
  EXPECT_FALSE(medium->face.table(make_tag("CFF ")).empty());
}

TEST(FontCollection, WeightOverrideReregistersAFace) {
  FontCollection fc = inter_collection();
  const auto id = *fc.family_id("Inter");
  const typeset::Face regular = fc.query(std::vector<std::string>{"Inter"}, FaceAttributes{})->face;
  const std::uint64_t gen = fc.generation();
  EXPECT_EQ(fc.register_face(regular, 700), id);
  EXPECT_GT(fc.generation(), gen);
  EXPECT_EQ(fc.family_faces(id).size(), 3u);
  EXPECT_EQ(fc.weight_of(regular.ref()), 700);
  EXPECT_EQ(fc.match(id, {700, 100, FontStyle::Normal})->face, regular);
  // Nothing at 400 now: the search goes up to 500 first.
  EXPECT_EQ(fc.match(id, {400, 100, FontStyle::Normal})->face.subfamily(), "Medium");

  EXPECT_TRUE(fc.unregister_face(regular.ref()));
  EXPECT_FALSE(fc.unregister_face(regular.ref()));
  EXPECT_EQ(fc.family_faces(id).size(), 2u);
}

TEST(FontCollection, CollectionFilesAndVariableFaces) {
  FontCollection fc;
  const typeset::LoadResult pair = fc.load_file(FONT_PAIR);
  ASSERT_TRUE(pair.ok()) << pair.error;
  ASSERT_EQ(pair.families.size(), 2u);
  EXPECT_EQ(fc.family_name(pair.families[0]), "Pair One");
  EXPECT_EQ(fc.family_name(pair.families[1]), "Pair Two");
  EXPECT_EQ(fc.family_faces(pair.families[1])[0].ref().index, 1u);
  EXPECT_EQ(fc.family_faces(pair.families[0])[0].ref().blob_id, fc.family_faces(pair.families[1])[0].ref().blob_id);

  const typeset::LoadResult varied = fc.load_file(FONT_VARIED);
  ASSERT_TRUE(varied.ok()) << varied.error;
  const typeset::Face face = fc.family_faces(varied.families[0])[0];
  ASSERT_EQ(face.axes().size(), 2u);
  EXPECT_EQ(face.axes()[0], (typeset::VariationAxis{make_tag("wght"), 100, 400, 900, false}));
  EXPECT_EQ(face.axes()[1].tag, make_tag("XHID"));
  EXPECT_TRUE(face.axes()[1].hidden);
  ASSERT_EQ(face.instances().size(), 2u);
  EXPECT_EQ(face.instances()[1].name, "Black");
  EXPECT_EQ(face.instances()[1].coords, (std::vector<float>{900, 0}));
  const typeset::FontVariation heavy[] = {{make_tag("wght"), 900}};
  EXPECT_EQ(face.normalize(heavy), (std::vector<std::int16_t>{16384, 0}));
  const typeset::FontVariation none[] = {{make_tag("wght"), 400}};
  EXPECT_TRUE(face.normalize(none).empty());
}

TEST(FontCollection, GenericsAndFallbackLists) {
  FontCollection fc = inter_collection();
  const auto dejavu = fc.load_file(FONT_DEJAVU_SANS).families.at(0);
  const auto mono = fc.load_file(FONT_DEJAVU_MONO).families.at(0);
  fc.set_generic("monospace", {mono});
  EXPECT_EQ(fc.query(std::vector<std::string>{"monospace"}, {})->family, mono);

  const typeset::FallbackKey hebrew{make_tag("Hebr"), ""};
  EXPECT_TRUE(fc.fallbacks(hebrew).empty());
  fc.set_fallbacks(hebrew, {dejavu});
  const typeset::FamilyId more[] = {mono, dejavu};
  fc.append_fallbacks(hebrew, more);
  EXPECT_EQ(std::vector<typeset::FamilyId>(fc.fallbacks(hebrew).begin(), fc.fallbacks(hebrew).end()),
            (std::vector<typeset::FamilyId>{dejavu, mono}));
  EXPECT_TRUE(fc.fallbacks({make_tag("Hebr"), "he"}).empty());
}

TEST(FontCollection, FilesThatCannotBeReadNameTheFile) {
  FontCollection fc;
  const std::string missing = std::string(TEST_DATA_DIR) + "/no-such-font.ttf";
  const typeset::LoadResult r = fc.load_file(missing);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
  EXPECT_TRUE(fc.family_ids().empty());

  const std::string dir = TEST_DATA_DIR "/..";
  const typeset::LoadResult d = fc.load_file(dir);
  EXPECT_FALSE(d.ok());
  EXPECT_NE(d.error.find(dir), std::string::npos) << d.error;

  const typeset::LoadResult junk = fc.register_blob(typeset::Blob(std::vector<std::uint8_t>(64, 0x5A)));
  EXPECT_FALSE(junk.ok());
  EXPECT_TRUE(junk.families.empty());
  EXPECT_TRUE(fc.family_ids().empty());
}

// The mapping a font file's blob lives in, from this process's map: its path, or "" when the
// bytes are anonymous (a heap copy).
std::string mapping_of(const void* at) {
  std::ifstream maps("/proc/self/maps");
  const auto where = reinterpret_cast<std::uintptr_t>(at);
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, path;
    in >> range >> perms >> offset >> dev >> inode >> path;
    const auto dash = range.find('-');
    const auto lo = std::stoull(range.substr(0, dash), nullptr, 16), hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (where >= lo && where < hi) return path;
  }
  return "";
}

TEST(FontCollection, FontFilesAreTheirOwnPagesAndOutliveTheFirstBlob) {
  std::string error;
  std::optional<typeset::Blob> first = typeset::read_font_file(FONT_DEJAVU_SANS, &error);
  ASSERT_TRUE(first) << error;
  // A fallback face draws a few glyphs of a large file: only the pages read become resident.
  EXPECT_EQ(std::filesystem::path(mapping_of(first->data())).filename(),
            std::filesystem::path(FONT_DEJAVU_SANS).filename());
  std::ifstream in(FONT_DEJAVU_SANS, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(first->size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), first->data()));
  const typeset::Blob copy = *first;
  first.reset();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy.data()));
  FontCollection fc;
  EXPECT_TRUE(fc.register_blob(copy).ok());

  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("typeset-empty-" + std::to_string(::getpid()) + ".ttf");
  std::ofstream(empty).close();
  const auto none = typeset::read_font_file(empty.string(), &error);
  std::filesystem::remove(empty);
  EXPECT_FALSE(none);
  EXPECT_NE(error.find("empty file"), std::string::npos) << error;
}

TEST(FontCollection, OutlinesAndColourStrikes) {
  FontCollection fc;
  const typeset::Face varied = fc.family_faces(fc.load_file(FONT_VARIED).families.at(0))[0];
  const std::uint32_t a = *varied.glyph(U'a');
  using V = typeset::Outline::Verb;
  const auto plain = varied.outline(a, {}, typeset::Hinting::None);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->verbs, (std::vector<V>{V::Move, V::Line, V::Line, V::Line, V::Line, V::Close}));
  EXPECT_EQ(plain->points, (std::vector<float>{50, 0, 50, 500, 450, 500, 450, 0, 50, 0}));
  // At wght 900 (normalized 1.0) the right side moves 200 units.
  const std::int16_t heavy[] = {16384, 0};
  EXPECT_EQ(varied.outline(a, heavy, typeset::Hinting::None)->points[4], 650);
  const auto at_size = varied.outline(a, {}, typeset::Hinting::None, 10);
  ASSERT_TRUE(at_size);
  EXPECT_FLOAT_EQ(at_size->points[4], 4.5f);
  for (typeset::Hinting h : {typeset::Hinting::Native, typeset::Hinting::Auto}) {
    const auto hinted = varied.outline(a, {}, h, 10.3f);
    ASSERT_TRUE(hinted);
    EXPECT_EQ(hinted->verbs.size(), plain->verbs.size());
  }
  EXPECT_TRUE(varied.outline(*varied.glyph(U' '), {}, typeset::Hinting::None)->verbs.empty());
  EXPECT_FALSE(varied.outline(9999, {}, typeset::Hinting::None));
  EXPECT_FALSE(varied.has_color_strikes());

  const typeset::Face inter = fc.family_faces(fc.load_file(FONT_INTER_REGULAR).families.at(0))[0];
  const auto cff = inter.outline(*inter.glyph(U'o'), {}, typeset::Hinting::None);
  ASSERT_TRUE(cff);
  EXPECT_NE(std::find(cff->verbs.begin(), cff->verbs.end(), V::Cubic), cff->verbs.end());

  const typeset::Face emoji = fc.family_faces(fc.load_file(FONT_NOTO_EMOJI).families.at(0))[0];
  EXPECT_TRUE(emoji.has_color_strikes());
  const auto bitmap = emoji.color_bitmap(*emoji.glyph(0x1F600), 20);
  ASSERT_TRUE(bitmap);
  EXPECT_GE(bitmap->ppem, 20);
  EXPECT_GT(bitmap->width, 0u);
  EXPECT_EQ(bitmap->rgba.size(), std::size_t{bitmap->width} * bitmap->height * 4);
  EXPECT_FALSE(emoji.outline(*emoji.glyph(0x1F600), {}, typeset::Hinting::None));
}

TEST(FontCollection, BuiltinFacesAreInTheProgram) {
  const typeset::BuiltinFonts& b = typeset::builtin_fonts();
  ASSERT_EQ(b.sans.size(), 3u);
  ASSERT_FALSE(b.mono.empty());
  FontCollection fc;
  for (const typeset::Blob& blob : b.sans) EXPECT_TRUE(fc.register_blob(blob).ok());
  ASSERT_EQ(fc.family_ids().size(), 1u);
  EXPECT_EQ(fc.family_name(fc.family_ids()[0]), "Inter");
  const typeset::LoadResult m = fc.register_blob(b.mono[0]);
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_EQ(fc.family_faces(m.families[0])[0].attributes().weight, 400);
}

}  // namespace
