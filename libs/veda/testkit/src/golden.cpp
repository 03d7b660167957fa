#include <veda/testkit/kit.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace veda::testkit {

void expect_golden(const std::string& text, const std::string& path) {
  const char* update = std::getenv("VEDA_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_TRUE(test_golden::text_matches(text, path)) << "(VEDA_UPDATE_GOLDEN=1 rewrites it)";
}

void expect_stops(const std::function<void()>& call, const std::string& pattern) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(call(), pattern);
}

}  // namespace veda::testkit
