#include "support.hpp"

#include "journal/fuzz_check.hpp"

#include <velloran/journal/read.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

using namespace journal_test;
namespace fs = std::filesystem;

// Lines to mutate: every record of the fixture, as found and as written back.
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  for (const char* name : {"journal.jsonl.1", "journal.jsonl"}) {
    std::string text = slurp(fs::path(TEST_DATA_DIR) / name);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }
  std::vector<std::string> written;
  for (const auto& s : out) {
    if (auto r = j::decode_line(s)) written.push_back(j::encode(*r));
  }
  out.insert(out.end(), written.begin(), written.end());
  return out;
}

std::uint64_t iterations() {
  if (const char* n = std::getenv("VELLORAN_JOURNAL_FUZZ_LINES")) return std::strtoull(n, nullptr, 10);
  return 1'000'000;
}

TEST(ReaderFuzz, MutatedLinesNeverCrashAndWhatParsesRoundTrips) {
  const auto corpus = seeds();
  ASSERT_FALSE(corpus.empty());
  std::mt19937_64 rng(0x6a6f75726e616cULL);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string_view alphabet = "{}[],:\"\\0123456789-+.eEtrufalsn \t\r\x80\xc3\xa9\xff";

  std::uint64_t parsed = 0;
  const std::uint64_t total = iterations();
  for (std::uint64_t i = 0; i < total; ++i) {
    std::string line;
    if (i % 16 == 0) {
      // Pure noise from the JSON alphabet.
      std::size_t len = pick(48);
      for (std::size_t k = 0; k < len; ++k) line.push_back(alphabet[pick(alphabet.size())]);
    } else {
      line = corpus[pick(corpus.size())];
      std::size_t edits = 1 + pick(4);
      for (std::size_t e = 0; e < edits && !line.empty(); ++e) {
        std::size_t at = pick(line.size());
        switch (pick(6)) {
          case 0: line[at] = static_cast<char>(rng()); break;
          case 1: line[at] = alphabet[pick(alphabet.size())]; break;
          case 2: line.erase(at, 1 + pick(8)); break;
          case 3: line.insert(at, 1, alphabet[pick(alphabet.size())]); break;
          case 4: line.resize(at); break;
          default: {
            std::size_t from = pick(line.size());
            std::size_t len = std::min<std::size_t>(1 + pick(24), line.size() - from);
            line.insert(at, line.substr(from, len));
            break;
          }
        }
      }
    }
    auto result = journal_fuzz::check(line);
    ASSERT_TRUE(result) << result.error() << "\nfrom: " << line;
    parsed += *result;
  }
  // Enough mutations stay readable for the round trip to be exercised.
  EXPECT_GT(parsed, total / 100);
}

}  // namespace
