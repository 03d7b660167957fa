#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace veda::testkit {

void expect_golden(const std::string& text, const std::string& path) {
  const char* update = std::getenv("VEDA_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no golden file " << path << " (VEDA_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << "golden file " << path;
}

void expect_stops(const std::function<void()>& call, const std::string& pattern) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(call(), pattern);
}

}  // namespace veda::testkit
