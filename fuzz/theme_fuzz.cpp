#include "entry.hpp"

#include "fuzz_check.hpp"  // libs/veda-core/tests

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, zevo_zovi_fuzz::check);
}
