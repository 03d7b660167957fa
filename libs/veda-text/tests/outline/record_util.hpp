#pragma once
// Small helpers for tests that build and read outline records.
#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/outline.hpp>
#include <rivi_rodu/outline/store.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace record_util {

using rivi_rodu::outline::Command;
using rivi_rodu::outline::store::as_float;
using rivi_rodu::outline::store::Texel;

// A closed polygon, one line a corner after the first.
inline std::vector<Command> polygon(std::initializer_list<std::pair<float, float>> pts) {
  std::vector<Command> out;
  bool first = true;
  for (auto [x, y] : pts) {
    out.push_back({first ? Command::MOVE : Command::LINE, {x, y}});
    first = false;
  }
  out.push_back({Command::CLOSE, {}});
  return out;
}

struct Piece {
  float x0, y0, x1, y1, x2, y2;
  std::uint32_t code;
  float right;
};

// The bands of a record at `at` (positions relative to `at` when `relative`).
inline std::vector<std::vector<Piece>> read_bands(const std::vector<Texel>& t, std::uint32_t at = 0, bool relative = true) {
  const Texel head = t[at];
  const std::uint32_t base = relative ? at : 0;
  std::vector<std::vector<Piece>> out(head[1]);
  for (std::uint32_t b = 0; b < head[1]; ++b) {
    const Texel e = t[base + head[0] + b];
    for (std::uint32_t k = 0; k < e[1]; ++k) {
      const Texel a = t[base + e[0] + 2 * k], c = t[base + e[0] + 2 * k + 1];
      out[b].push_back({as_float(a[0]), as_float(a[1]), as_float(a[2]), as_float(a[3]), as_float(c[0]), as_float(c[1]),
                        c[2], as_float(c[3])});
    }
  }
  return out;
}

}  // namespace record_util
