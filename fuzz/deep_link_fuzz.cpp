#include "entry.hpp"

#include "deep_link/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, deep_link_fuzz::check);
}
