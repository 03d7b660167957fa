#pragma once
// One fuzz input's check, shared by a GoogleTest loop over mutated seeds and a libFuzzer
// entry point (fuzz/): the value says whether the input was accepted, the error names the
// property the input broke.
#include <expected>
#include <string>

namespace test_support {

using FuzzResult = std::expected<bool, std::string>;

inline FuzzResult fuzz_broken(std::string what) { return std::unexpected(std::move(what)); }

}  // namespace test_support
