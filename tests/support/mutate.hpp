#pragma once
// Small random edits of a seed text, for parsers that must answer every input.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

// One to three edits: a token or a byte inserted, a stretch erased or repeated, a byte
// replaced by a token's first byte. Tokens must not be empty.
inline std::string mutate(std::string text, std::span<const std::string_view> tokens, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t steps = 1 + pick(3);
  for (std::size_t s = 0; s < steps; ++s) {
    const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
    switch (pick(5)) {
      case 0: text.insert(at, tokens[pick(tokens.size())]); break;
      case 1: text.insert(at, 1, static_cast<char>(pick(256))); break;
      case 2:
        if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + pick(8));
        break;
      case 3:
        if (!text.empty()) text.insert(at, text.substr(pick(text.size()), 1 + pick(40)));
        break;
      default:
        if (!text.empty()) text[std::min(at, text.size() - 1)] = tokens[pick(tokens.size())][0];
    }
  }
  return text;
}

}  // namespace test_support
