#include "entry.hpp"

#include "fuzz_check.hpp"  // libs/gpu/tests/suite

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, gpu_fuzz::check);
}
