// Damaged fonts are refused or give sound outlines, masks, bitmaps and colour graphs; the same
// check is the libFuzzer program font_fuzz.
#include "fuzz_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

std::string font_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FontFuzz, DamagedFontsAreRefusedOrReadSoundly) {
  std::mt19937 rng(5611);
  int read = 0;
  for (const char* name : {"Colr.ttf", "Varied.ttf", "Pair.ttc"}) {
    SCOPED_TRACE(name);
    const std::string good = font_bytes(std::string(RASTER_FIXTURES) + "/" + name);
    ASSERT_FALSE(good.empty());
    auto result = rivi_rodu_fuzz::check(good);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(*result) << "the font itself reads";
    for (int i = 0; i < 150; ++i) {
      std::string bytes = good;
      if (i % 5 == 0) bytes.resize(std::uniform_int_distribution<std::size_t>(0, good.size() - 1)(rng));
      // The table directory and the tables' headers sit at the front: aim half the flips there.
      const std::size_t span = i % 2 == 0 ? std::min<std::size_t>(bytes.size(), 512) : bytes.size();
      for (int k = 0; k < 1 + i % 4 && span > 0; ++k)
        bytes[std::uniform_int_distribution<std::size_t>(0, span - 1)(rng)] ^=
            static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
      auto damaged = rivi_rodu_fuzz::check(bytes);
      ASSERT_TRUE(damaged) << damaged.error() << " (variant " << i << ")";
      read += *damaged;
    }
  }
  EXPECT_GT(read, 100);
}

}  // namespace
