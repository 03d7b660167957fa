#include <rizo_zozod/decode.hpp>
#include <rizo_zozod/pixels.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace decode_test {

using namespace rizo_zozod;

std::vector<std::uint8_t> file(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> gzip(std::string_view text) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&zs, text.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string svg(float w, float h, std::string_view body = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\">" + std::string(body) + "</svg>";
}

TEST(PngDecode, PaletteWithTransparencyAndSixteenBits) {
  auto pal = png_rgba8(file("palette_trns.png"));
  ASSERT_TRUE(pal) << pal.error();
  ASSERT_EQ(pal->width, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(pal->pixels.begin(), pal->pixels.begin() + 16),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 128}));
  auto deep = png_rgba8(file("rgba16.png"));
  ASSERT_TRUE(deep) << deep.error();
  EXPECT_EQ(deep->pixels[0], 255);
  EXPECT_EQ(deep->pixels[1], 128);
  EXPECT_EQ(deep->pixels[3], 255);
}

TEST(PngDecode, BadBytesGiveAnError) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> noise(300);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  auto png = file("palette_trns.png");
  std::vector<std::uint8_t> cut(png.begin(), png.begin() + 33);
  std::vector<std::uint8_t> bad_crc = png;
  bad_crc[29] ^= 0xFF;  // the header chunk's CRC
  for (const auto* data : {&noise, &cut, &bad_crc}) {
    auto r = png_rgba8(*data);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(SvgDecode, SizesAtSide) {
  struct Case {
    float w, h;
    std::uint32_t side, pw, ph;
  };
  const Case cases[] = {{24, 12, 0, 48, 24}, {24, 12, 100, 100, 50}, {10000, 10, 0, 4096, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    auto img = svg_rgba(bytes(svg(c.w, c.h)), c.side);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, c.pw);
    EXPECT_EQ(img->height, c.ph);
  }
}

TEST(SvgDecode, SvgAndSvgzRenderAlike) {
  auto plain = svg_rgba(file("two_squares.svg"), 0);
  auto zipped = svg_rgba(file("two_squares.svgz"), 0);
  ASSERT_TRUE(plain && zipped);
  EXPECT_EQ(plain->pixels, zipped->pixels);
  ASSERT_EQ(plain->width, 48u);
  // Straight alpha: the translucent blue square keeps full blue at half alpha.
  const std::uint8_t* red = &plain->pixels[(10 * 48 + 5) * 4];
  const std::uint8_t* blue = &plain->pixels[(10 * 48 + 40) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(red, red + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<std::uint8_t>(blue, blue + 4), (std::vector<std::uint8_t>{0, 0, 255, 128}));
}

TEST(SvgDecode, Guards) {
  std::string big(decode::MAX_SVG_BYTES + 1, ' ');
  EXPECT_EQ(svg_tree(bytes(big)).error(), "SVG is too large");
  big.pop_back();
  EXPECT_NE(svg_tree(bytes(big)).error(), "SVG is too large");
  // A few kilobytes that would inflate to 40 MB.
  auto bomb = gzip(std::string(40 << 20, ' '));
  EXPECT_LT(bomb.size(), 100000u);
  EXPECT_EQ(svg_tree(bomb).error(), "SVG is too large");
  std::vector<std::uint8_t> bad_gzip = {0x1F, 0x8B, 1, 2, 3};
  EXPECT_TRUE(svg_tree(bad_gzip).error().starts_with("SVG: "));

  std::string bad_utf8 = svg(4, 4) + "\xC3(";
  EXPECT_EQ(svg_tree(bytes(bad_utf8)).error(), "SVG is not UTF-8");
  EXPECT_TRUE(svg_tree(bytes("<svg><g></svg>")).error().starts_with("SVG: "));
}

TEST(SvgDecode, NestingDepth) {
  auto nested = [](int n) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">";
    for (int i = 1; i < n; ++i) s += "<g>";
    // Self-closing tags, comments, CDATA, instructions and quoted ">" add no depth.
    s += "<rect width=\"4\" height=\"4\" data-x=\"a>b\"/><!-- <g> --><![CDATA[<g>]]><?pi <g>?>";
    for (int i = 1; i < n; ++i) s += "</g>";
    return s + "</svg>";
  };
  auto fine = svg_tree(bytes("<!DOCTYPE svg [<!ENTITY e \"x\">]>" + nested(200)));
  EXPECT_TRUE(fine) << fine.error();
  // 513 levels pass the guard; the XML reader keeps its own safety limit of 256 levels.
  auto deep = svg_tree(bytes(nested(513)));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with("SVG: ")) << deep.error();
  EXPECT_EQ(svg_tree(bytes(nested(514))).error(), "SVG exceeds maximum nesting depth of 512");
}

std::string data_png() {
  static const char* B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto raw = file("green_1x1.png");
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    std::uint32_t v = raw[i] << 16 | (i + 1 < raw.size() ? raw[i + 1] << 8 : 0) | (i + 2 < raw.size() ? raw[i + 2] : 0);
    out += B64[(v >> 18) & 63];
    out += B64[(v >> 12) & 63];
    out += i + 1 < raw.size() ? B64[(v >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? B64[v & 63] : '=';
  }
  return out;
}

TEST(SvgDecode, OnlyEmbeddedImagesLoad) {
  auto drawn = [](const std::string& body) {
    std::string doc = svg(4, 4, body);
    auto img = svg_rgba(bytes(doc), 4);
    EXPECT_TRUE(img) << img.error();
    return img && img->pixels[(2 * 4 + 2) * 4 + 3] != 0;
  };
  auto image = [](const std::string& href) {
    return "<image width=\"4\" height=\"4\" href=\"" + href + "\"/>";
  };
  EXPECT_TRUE(drawn(image("data:image/png;base64," + data_png())));
  EXPECT_FALSE(drawn(image(std::string(TEST_DATA_DIR) + "/green_1x1.png")));
  EXPECT_FALSE(drawn(image("file://" + std::string(TEST_DATA_DIR) + "/green_1x1.png")));
  EXPECT_FALSE(drawn(image("https://example.com/green.png")));

  std::string entity = "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + std::string(TEST_DATA_DIR) +
                       "/two_squares.svg\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">&x;</svg>";
  auto e = svg_rgba(bytes(entity), 4);
  if (e) {
    EXPECT_EQ(e->pixels[(2 * 4 + 2) * 4 + 3], 0);
  }
  std::string xinclude = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"4\" height=\"4\"><xi:include href=\"" +
                         std::string(TEST_DATA_DIR) + "/two_squares.svg\"/></svg>";
  auto x = svg_rgba(bytes(xinclude), 4);
  if (x) {
    EXPECT_EQ(x->pixels[(2 * 4 + 2) * 4 + 3], 0);
  }
}

TEST(SvgDecode, Demultiply) {
  std::vector<std::uint8_t> px = {128, 0, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 255, 255, 255, 1};
  demultiply_rgba(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 0, 0, 1, 2, 3, 255, 255, 255, 255, 1}));
}

TEST(PixelsDeathTest, SetChecksTheByteCount) {
  auto p = pixels::Pixels::make();
  p.set(2, 1, std::vector<std::uint8_t>(8, 7));
  EXPECT_EQ(p.size(), (Size{2, 1}));
  EXPECT_DEATH(p.set(2, 2, std::vector<std::uint8_t>(15)), "rgba must hold width \\* height pixels");
}

}  // namespace decode_test
