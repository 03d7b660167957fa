#include "entry.hpp"

#include "shortcuts/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, shortcuts_fuzz::check);
}
