#include <blake3/blake3.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

struct Vector {
  std::size_t length;
  std::string hash, keyed, derived;
};

// Hashes of the reference inputs (byte i is i % 251), as b3sum writes them.
std::vector<Vector> vectors() {
  std::ifstream file(std::string(TEST_DATA_DIR) + "/vectors.txt");
  std::vector<Vector> out;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Vector v;
    fields >> v.length >> v.hash >> v.keyed >> v.derived;
    out.push_back(v);
  }
  return out;
}

std::vector<std::uint8_t> input(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

std::string out_hex(const blake3::Hasher& hasher, std::size_t length, std::uint64_t seek = 0) {
  std::vector<std::uint8_t> out(length);
  hasher.finalize(out, seek);
  return blake3::hex(out);
}

constexpr std::string_view KEY = "whats the Elvish word for friend";
constexpr std::string_view CONTEXT = "BLAKE3 2019-12-27 16:29:52 test vectors context";

TEST(Blake3, ReferenceVectorsInEveryMode) {
  const auto all = vectors();
  ASSERT_EQ(all.size(), 35u);
  std::array<std::uint8_t, blake3::KEY_LEN> key;
  std::copy(KEY.begin(), KEY.end(), key.begin());
  for (const auto& v : all) {
    SCOPED_TRACE(v.length);
    const auto bytes = input(v.length);
    EXPECT_EQ(out_hex(blake3::Hasher().update(bytes), 131), v.hash);
    EXPECT_EQ(out_hex(blake3::Hasher::keyed(key).update(bytes), 131), v.keyed);
    EXPECT_EQ(out_hex(blake3::Hasher::derive_key(CONTEXT).update(bytes), 131), v.derived);
    EXPECT_EQ(blake3::hex(blake3::hash(bytes)), v.hash.substr(0, 64));
  }
}

TEST(Blake3, IncrementalInputAndSeekingOutputAgree) {
  const auto all = vectors();
  for (const auto& v : all) {
    if (v.length < 1000) continue;
    SCOPED_TRACE(v.length);
    const auto bytes = input(v.length);
    // Pieces that straddle blocks and chunks.
    for (std::size_t piece : {1u, 63u, 64u, 65u, 1023u, 1024u, 1025u}) {
      blake3::Hasher hasher;
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        hasher.update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
      EXPECT_EQ(out_hex(hasher, 131), v.hash) << piece;
    }
    blake3::Hasher whole;
    whole.update(bytes);
    for (std::uint64_t seek : {1u, 63u, 64u, 100u})
      EXPECT_EQ(out_hex(whole, 131 - seek, seek), v.hash.substr(2 * seek)) << seek;
  }
}

// Where Debian's b3sum is installed, it checks more inputs than the vectors hold.
TEST(Blake3, AgreesWithB3sum) {
  if (std::system("command -v b3sum > /dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  for (std::size_t length : {17u, 1000u, 4000u, 70000u}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + length) & 0xFF);
    const std::string path = testing::TempDir() + "/blake3_input.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::FILE* pipe = ::popen(("b3sum --no-names -l 80 " + path).c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
    ::pclose(pipe);
    EXPECT_EQ(out_hex(blake3::Hasher().update(bytes), 80), std::string(line, 160));
  }
}

}  // namespace
