// Mutated configuration files never crash the format-preserving document.
#include "config_write/fuzz_check.hpp"
#include "support/mutate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string_view TOKENS[] = {"=", "[", "]", "[[", "]]", "{", "}", ",", "\"", "'", "\n", "\r\n", " ", "#", ".",
                                   "\"\"\"", "'''", "\\", "a.b", "1979-05-27T07:32:00Z", "0x1F", "1e3", "inf",
                                   "true", "[[workspaces]]", "monitor = \"main\"", "\xff", "\xc3", "é"};

TEST(DocumentFuzz, MutatedFilesAreRefusedWithAPositionOrPrintBack) {
  std::vector<std::string> seeds;
  for (const auto& entry : fs::directory_iterator(TEST_DATA_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  ASSERT_FALSE(seeds.empty());
  std::mt19937 rng(3105);
  int parsed = 0;
  for (int i = 0; i < 5'000; ++i) {
    const std::string text = test_support::mutate(seeds[i % seeds.size()], TOKENS, rng);
    auto result = document_fuzz::check(text);
    ASSERT_TRUE(result) << result.error() << "\n" << text;
    parsed += *result;
  }
  EXPECT_GT(parsed, 250);
}

}  // namespace
