#include "entry.hpp"

#include "fuzz_check.hpp"  // libs/veda-edit/tests

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, dudo_veru_fuzz::check);
}
