#include <veda_gpu/metal/shader.hpp>

#include <blake3/blake3.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

namespace shader = veda_gpu::metal::shader;

std::string hex_hash(std::string_view text) { return blake3::hex(shader::source_hash(text)); }

TEST(ShaderSource, CrlfHashesAsLfALoneCrDoesNot) {
  struct Case {
    std::string text, same_as;
  };
  const Case cases[] = {
      {"void main() {\r\n}\r\n", "void main() {\n}\n"},
      {"\r\n\r\n", "\n\n"},
      {"a\r\r\nb", "a\r\nb"},  // the CR before a CRLF stays
      {"no line ends", "no line ends"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex_hash(c.text), blake3::hex(blake3::hash({reinterpret_cast<const std::uint8_t*>(c.same_as.data()),
                                                          c.same_as.size()})));
  }
  EXPECT_NE(hex_hash("a\rb"), hex_hash("a\nb"));
  EXPECT_NE(hex_hash("a\rb"), hex_hash("ab"));
}

// Debian's b3sum, where installed, checks the hash of the text with LF line ends.
TEST(ShaderSource, MatchesB3sumOfTheLfText) {
  if (std::system("command -v b3sum > /dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  const std::string lf = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1); }\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string path = testing::TempDir() + "/shader_source.glsl";
  std::ofstream(path, std::ios::binary) << lf;
  std::FILE* pipe = ::popen(("b3sum --no-names " + path).c_str(), "r");
  ASSERT_TRUE(pipe);
  char line[128] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
  ::pclose(pipe);
  EXPECT_EQ(hex_hash(crlf), std::string(line, 64));
}

}  // namespace
