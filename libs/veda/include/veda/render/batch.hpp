#pragma once
// Draw order within a run of instance records: records that touch no common pixel may be drawn
// in any order, so runs of such records are grouped by the pipeline and bind group they draw
// with. Only the order of records that share no pixel changes, so every pixel blends the same
// records in the same order and the output is the same to the byte.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <veda/render/instance.hpp>

namespace veda::render::batch {

// A record's quad as the vertex stage places it, in the coordinates it is given in.
struct Quad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Every edge comes from sums of values on the rasterizer's sub-pixel grid, exact in any order
  // of adding: a quad edge that meets another's exactly is that same edge on the GPU, and the
  // fill rule gives a pixel centre on it to one of the two.
  bool exact = false;
  // Drawn apart from the quads or not known: it meets everything.
  bool anywhere = false;
  bool operator==(const Quad&) const = default;
};

Quad quad_of(const instance::Instance& r);

// Whether the two quads can colour no common pixel.
bool apart(const Quad& a, const Quad& b);

// Records at most this many at a time are reordered; the next window draws after this one.
inline constexpr std::uint32_t WINDOW = 256;

// Plans the order of one window of records, each with its quad and key (the pipeline and bind
// group it draws with; keys below 64 only). Records meeting a record of another key that came
// before them draw after it; among one key the list's order holds.
class Planner {
 public:
  // `order` receives the records' positions in the window in drawing order, each key's records
  // together wherever the rule lets them; `lead` is the key drawn last before the window, whose
  // records come first where they can.
  void plan(std::span<const Quad> quads, std::span<const std::uint8_t> keys, std::uint8_t lead,
            std::vector<std::uint32_t>& order);

 private:
  static constexpr std::uint32_t CELLS = 32;  // per side, wrapped: a far record only costs a test
  static constexpr float CELL = 64;           // pixels per cell
  static constexpr std::uint32_t BIG = 64;    // cells a record covers at most before it is big
  std::array<std::vector<std::uint32_t>, CELLS * CELLS> cells_;
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint32_t> big_;
  std::vector<std::uint32_t> level_;
  std::vector<std::uint32_t> seen_;  // the record last tested against, to test each pair once
  std::vector<std::uint32_t> count_;
};

}  // namespace veda::render::batch
