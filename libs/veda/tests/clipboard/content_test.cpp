#include <veda/el/clipboard/content.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using veda::clipboard::ClipboardContent;
using veda::clipboard::content::ClipboardImage;

std::vector<std::uint8_t> ct_png(std::size_t length, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b(length, 0);
  const std::uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::copy(std::begin(head), std::end(head), b.begin());
  for (int k = 0; k < 4; ++k) {
    b[16 + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
    b[20 + k] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
  }
  return b;
}

TEST(ClipboardContent, PngLimits) {
  struct Case {
    const char* name;
    std::size_t length;
    std::uint32_t w, h;
    bool accepted;
  };
  const Case cases[] = {
      {"24 bytes", 24, 1, 1, true},
      {"23 bytes", 23, 1, 1, false},
      {"the largest file", veda::clipboard::content::MAX_IMAGE_BYTES, 1, 1, true},
      {"one byte more", veda::clipboard::content::MAX_IMAGE_BYTES + 1, 1, 1, false},
      {"8192 x 8192", 24, 8192, 8192, true},
      {"8193 x 8192", 24, 8193, 8192, false},
      {"width 0", 24, 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.length >= 24 ? ct_png(c.length, c.w, c.h) : std::vector<std::uint8_t>(c.length, 0x89);
    const auto image = ClipboardImage::from_png(bytes);
    ASSERT_EQ(image.has_value(), c.accepted);
    if (image) {
      EXPECT_EQ(image->size, (std::pair<std::uint32_t, std::uint32_t>{c.w, c.h}));
    }
  }
  auto bad = ct_png(24, 1, 1);
  bad[12] = 'X';  // the first chunk is not the header
  EXPECT_FALSE(ClipboardImage::from_png(bad));
}

TEST(ClipboardContent, TextFormsUntrustedAndDebug) {
  ClipboardContent image_only;
  image_only.image = ClipboardImage::from_png(ct_png(24, 1, 1));
  EXPECT_FALSE(std::move(image_only).text_forms());
  const auto empty = ClipboardContent{}.text_forms();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ClipboardContent with_files = ClipboardContent::make("notes");
  with_files.files = {"/tmp/a"};
  const auto text = std::move(with_files).text_forms();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text.view(), "notes");
  EXPECT_TRUE(text->files.empty());

  const auto plain = ClipboardContent::make("x").untrusted();
  EXPECT_FALSE(plain.html);
  EXPECT_EQ(plain.text.view(), "x");
  const auto dirty = ClipboardContent::make("x").with_html("<p onclick=\"y\">x</p>").untrusted();
  EXPECT_EQ(dirty.html->view(), "<p>x</p>");

  const auto secret = ClipboardContent::make("hunter").with_html("<b>hunter</b>");
  const std::string shown = veda::clipboard::content::debug_string(secret);
  EXPECT_EQ(shown.find("hunter"), std::string::npos);
  EXPECT_NE(shown.find("text: 6"), std::string::npos);
  EXPECT_NE(shown.find("html: Some(13)"), std::string::npos);
}

}  // namespace
