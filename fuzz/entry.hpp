#pragma once
// The libFuzzer side of a shared fuzz check: a broken property aborts, so libFuzzer keeps
// the input that broke it.
#include "support/fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

template <class Check>
int run(const std::uint8_t* data, std::size_t size, Check check) {
  auto result = check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result) {
    std::fprintf(stderr, "property broken: %s\n", result.error().c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz
