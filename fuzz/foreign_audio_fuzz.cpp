#include "entry.hpp"

#include "fuzz_check.hpp"  // libs/veda-media/tests

#include <cstdlib>
#include <unistd.h>

// Decoded files go to a folder of this run's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/veda-media-fuzz-XXXXXX";
  if (::mkdtemp(folder)) ::setenv("XDG_RUNTIME_DIR", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run(data, size, veda_media_fuzz::check);
}
