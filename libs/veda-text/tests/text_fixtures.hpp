#pragma once
// The generated test fonts, read once and kept for the whole run (faces are static data).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace text_fixtures {

inline std::span<const std::uint8_t> font(const std::string& name) {
  static std::map<std::string, std::vector<std::uint8_t>> files;
  auto [it, fresh] = files.try_emplace(name);
  if (fresh) {
    std::ifstream in(std::string(TEXT_FIXTURES) + "/" + name + ".ttf", std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return it->second;
}

// The sum of a marks counter.
std::uint64_t counter(std::string_view name);

}  // namespace text_fixtures
