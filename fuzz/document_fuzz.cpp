#include "entry.hpp"

#include "config_write/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, document_fuzz::check);
}
