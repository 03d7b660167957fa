#include "entry.hpp"

#include "fuzz_check.hpp"  // libs/axtree/tests

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, axtree_fuzz::check);
}
