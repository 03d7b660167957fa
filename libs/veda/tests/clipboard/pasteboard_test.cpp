// Clipboard contents to and from the pasteboard's typed items, with the image and RTF
// conversions the rich face stands on.
#include <veda/el/clipboard/content.hpp>
#include <veda/host/clipboard/macos.hpp>
#include <platform/pasteboard.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace clip = veda::clipboard;
namespace mac = veda::clipboard::macos;
namespace pb = platform::pasteboard;

// 2 x 1 pixels: opaque red, then blue at half alpha.
const std::vector<std::uint8_t> PT_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

base::SecretString pt_secret(std::span<const std::uint8_t> b) {
  return base::SecretString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::span<const std::uint8_t> pt_bytes(const base::SecretString& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A little-endian TIFF header whose only directory claims w x h.
std::vector<std::uint8_t> pt_claimed_tiff(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
  const auto entry = [&](std::uint16_t tag, std::uint32_t v) {
    const std::uint8_t e[] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0,
                              static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    b.insert(b.end(), std::begin(e), std::end(e));
  };
  entry(256, w);
  entry(257, h);
  b.resize(b.size() + 4096, 0);
  return b;
}

class PasteboardForms : public testing::Test {
 protected:
  void SetUp() override { pb::reset_for_tests(); }
  void TearDown() override { pb::reset_for_tests(); }
};

TEST_F(PasteboardForms, PngAndTiffConvertBothWaysWithTheirPixels) {
  const auto tiff = pb::tiff_from_png(PT_PNG);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(mac::tiff_size(*tiff), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
  const auto png = pb::png_from_tiff(*tiff, 64);
  ASSERT_TRUE(png);
  // The same pixels come back, the half-transparent one with its colour unmultiplied.
  EXPECT_EQ(pb::tiff_from_png(*png), tiff);
  EXPECT_FALSE(pb::png_from_tiff(*tiff, 1)) << "2 pixels over a limit of 1";
  EXPECT_FALSE(pb::tiff_from_png(std::vector<std::uint8_t>(PT_PNG.begin(), PT_PNG.begin() + 40)));
  EXPECT_FALSE(pb::png_from_tiff(pt_claimed_tiff(3, 3), 64)) << "a header with no pixels behind it";
}

TEST_F(PasteboardForms, TiffHeadersAreCheckedBeforeAnythingDecodes) {
  EXPECT_FALSE(mac::tiff_size(pt_claimed_tiff(10000, 10000)));
  EXPECT_FALSE(mac::tiff_to_png(pt_claimed_tiff(10000, 10000)));
  EXPECT_TRUE(mac::tiff_size(pt_claimed_tiff(8192, 8192)));
  const auto tiff = pb::tiff_from_png(PT_PNG);
  ASSERT_TRUE(tiff);
  const auto image = mac::tiff_to_png(*tiff);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size, (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
}

TEST_F(PasteboardForms, WritesEveryFormAndRefusesWithoutTouchingTheBoard) {
  {
    SCOPED_TRACE("an image goes as PNG and TIFF on the first item, beside the text");
    clip::ClipboardContent c = clip::ClipboardContent::make("picture");
    c.image = clip::content::ClipboardImage::from_png(PT_PNG);
    c.files = {"/tmp/a b.txt", "/tmp/c"};
    ASSERT_EQ(mac::write(c), std::nullopt);
    const auto items = pb::read();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].find(pb::Form::String)->data.view(), "picture");
    EXPECT_EQ(items[0].find(pb::Form::Png)->data, pt_secret(PT_PNG));
    const auto* tiff = items[0].find(pb::Form::Tiff);
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(mac::tiff_to_png(pt_bytes(tiff->data)));
    EXPECT_EQ(items[0].find(pb::Form::FileUrl)->data.view(), "file:///tmp/a%20b.txt");
    EXPECT_EQ(items[1].find(pb::Form::FileUrl)->data.view(), "file:///tmp/c");
    EXPECT_EQ(items[1].find(pb::Form::String), nullptr);
  }
  {
    SCOPED_TRACE("a PNG the decoder refuses is no image to write");
    const auto before = pb::change_count();
    clip::ClipboardContent c;
    auto header_only = PT_PNG;
    header_only.resize(33);
    c.image = clip::content::ClipboardImage::from_png(header_only);
    ASSERT_TRUE(c.image);
    EXPECT_EQ(mac::write(c), "the image didn't convert to TIFF");
    EXPECT_EQ(pb::change_count(), before);
  }
  {
    SCOPED_TRACE("an empty text beside HTML is not written");
    ASSERT_EQ(mac::write(clip::ClipboardContent{}.with_html("<b>x</b>")), std::nullopt);
    const auto items = pb::read();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].find(pb::Form::String), nullptr);
    EXPECT_EQ(items[0].find(pb::Form::Html)->data.view(), "<meta charset=\"utf-8\"><b>x</b>");
  }
}

TEST_F(PasteboardForms, ReadsTakeTheTiffWhenThePngIsBadAndFilesOnlyWhenAsked) {
  const auto tiff = pb::tiff_from_png(PT_PNG);
  ASSERT_TRUE(tiff);
  std::vector<std::uint8_t> bad_png(PT_PNG.begin(), PT_PNG.begin() + 16);
  pb::external_write({pb::Item{{{pb::Form::Png, pt_secret(bad_png)}, {pb::Form::Tiff, pt_secret(*tiff)}}}});
  const auto read = mac::read(true);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->image);
  EXPECT_EQ(read->image->size, (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
  EXPECT_FALSE(mac::read(false)) << "without images the board holds nothing";

  pb::external_write({pb::Item{{{pb::Form::FileUrl, base::SecretString("file:///tmp/x%2Fy")}}}});
  const auto files = mac::read(true);
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->text.empty());
  EXPECT_EQ(files->files, (std::vector<std::string>{"/tmp/x/y"}));
  EXPECT_FALSE(mac::read(false));
}

TEST_F(PasteboardForms, RtfAloneBecomesHtmlUnderTheLimit) {
  const auto rtf_of = [](std::size_t size) {
    std::string s = "{\\rtf1\\ansi Hello \\b world\\b0\\par ";
    s.append(size - s.size() - 1, 'x');
    return s + "}";
  };
  struct Case {
    const char* name;
    std::size_t size;
    bool html;
  };
  const Case cases[] = {{"500 KiB", 500 * 1024, true}, {"1 MiB", 1048576, true}, {"2 MiB", 2 * 1048576, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pb::external_write({pb::Item{{{pb::Form::Rtf, base::SecretString(rtf_of(c.size))}}}});
    const auto read = mac::read(false);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->rtf);
    EXPECT_EQ(read->rtf->size(), c.size);
    ASSERT_EQ(read->html.has_value(), c.html);
    if (c.html) {
      EXPECT_NE(read->html->view().find("<p>Hello <b>world</b></p>"), std::string_view::npos);
    }
  }
  // Another program's HTML is kept as it is.
  pb::external_write({pb::Item{{{pb::Form::Rtf, base::SecretString(rtf_of(100))}, {pb::Form::Html, base::SecretString("<i>theirs</i>")}}}});
  EXPECT_EQ(mac::read(false)->html->view(), "<i>theirs</i>");
}

TEST(RtfToHtml, TextStylesAndEscapes) {
  const auto body = [](std::string_view rtf) -> std::string {
    const auto html = pb::rtf_to_html(rtf);
    if (!html) return "(none)";
    const auto from = html->find("<body>\n") + 7, to = html->find("</body>");
    return html->substr(from, to - from);
  };
  struct Case {
    const char* rtf;
    const char* html;
  };
  const Case cases[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}{\colortbl;\red255\green0\blue0;}\f0\fs24 Hi \b bold\b0  end\par second})",
       "<p>Hi <b>bold</b> end</p>\n<p>second</p>\n"},
      {R"({\rtf1 {\i a {\ul b}} c})", "<p><i>a </i><i><u>b</u></i> c</p>\n"},
      {R"({\rtf1 x\line y\tab z})", "<p>x<br>y\tz</p>\n"},
      {R"({\rtf1 <a & "b">})", "<p>&lt;a &amp; &quot;b&quot;&gt;</p>\n"},
      {R"({\rtf1 caf\'e9 \'80 \{\}\\})", "<p>caf\xC3\xA9 \xE2\x82\xAC {}\\</p>\n"},
      {R"({\rtf1\uc1 \u8364?\u-10179?\u-8694? \u233 e})", "<p>\xE2\x82\xAC\xF0\x9F\x98\x8A \xC3\xA9</p>\n"},
      {R"({\rtf1{\*\generator Writer;}{\info{\title T}}shown})", "<p>shown</p>\n"},
      {R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "<p>link</p>\n"},
      {R"({\rtf1 \plain\b one\plain  two})", "<p><b>one</b> two</p>\n"},
      {R"({\rtf1 \par\par})", "<p></p>\n<p></p>\n"},
      {"plain text", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf);
    EXPECT_EQ(body(c.rtf), c.html);
  }
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 1000; ++i) deep += '{';
  EXPECT_FALSE(pb::rtf_to_html(deep)) << "groups nested past the limit";
  const auto html = pb::rtf_to_html("{\\rtf1 x}");
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html->find("<meta charset=\"utf-8\">"), std::string::npos);
}

}  // namespace
