// Random call programs on the recording device run or are refused, and nothing breaks; the
// same check is the libFuzzer program gpu_fuzz.
#include <gtest/gtest.h>

#include <random>

#include "fuzz_check.hpp"

namespace gpu_test {
namespace {

TEST(GpuFuzz, RandomCallProgramsRunOrAreRefused) {
  std::mt19937 rng(5601);
  int clean = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string program(4 + rng() % 200, '\0');
    for (auto& c : program) c = static_cast<char>(rng());
    auto result = gpu_fuzz::check(program);
    ASSERT_TRUE(result) << result.error() << " (program " << i << ")";
    clean += *result;
  }
  EXPECT_GT(clean, 20) << "programs that raised no error";
  EXPECT_EQ(gpu::live_objects_total(), 0);
}

}  // namespace
}  // namespace gpu_test
