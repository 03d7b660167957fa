#include <base/utf8.hpp>
#include <gtest/gtest.h>

namespace {

TEST(Utf8, StrictDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},          {"\xc3\xa9", true},         {"\xe2\x82\xac", true},  {"\xf0\x9f\x98\x80", true},
      {"\xc0\xaf", false},      {"\xe0\x80\xaf", false},    {"\xed\xa0\x80", false},  // overlong, overlong, surrogate
      {"\xf4\x90\x80\x80", false}, {"\xc3", false},         {"\xe2\x82", false},     {"\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(base::utf8::is_valid(c.bytes), c.valid);
  }
  for (char32_t cp : {U'a', U'é', U'€', U'😀'}) {
    std::string s = base::utf8::encode(cp);
    char32_t back = 0;
    EXPECT_EQ(base::utf8::decode(s, 0, back), s.size());
    EXPECT_EQ(back, cp);
  }
  EXPECT_EQ(base::utf8::lossy("a\xff\xc3"), "a\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace

TEST(Utf8, AsciiCheckFindsAHighByteInEveryStride) {
  // A high byte in the 64-byte blocks, the 8-byte words and the tail.
  const std::string plain(150, 'a');
  EXPECT_TRUE(base::utf8::is_ascii(""));
  EXPECT_TRUE(base::utf8::is_ascii(plain));
  for (std::size_t at : {0u, 63u, 64u, 71u, 128u, 143u, 144u, 149u}) {
    SCOPED_TRACE(at);
    std::string s = plain;
    s[at] = static_cast<char>(0x80);
    EXPECT_FALSE(base::utf8::is_ascii(s));
  }
}
