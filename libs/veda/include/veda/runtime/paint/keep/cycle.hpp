#pragma once
// The loop check's recorder. While it paints, the walk notes the instances that only loops
// change (a breathing dot's fill, a slide's clip); a later frame in which nothing but those
// loops moves rewrites just these instances instead of stepping, committing and painting.
#include <veda/render/instance.hpp>
#include <dovu_diradi/cycle.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::paint::keep::cycle {

using Rect4 = std::array<float, 4>;

// A node drawn by one kind-0 instance whose alpha only its cycle moves.
struct CycleEntry {
  dovu_diradi::cycle::Cycle cycle;
  std::size_t node = 0;
  std::size_t instance = 0;
  Rect4 color{};  // premultiplied, at full strength
  Rect4 rect{};   // the instance's rectangle when recorded
  float alpha = 1;  // the strength besides the cycle's value
  bool operator==(const CycleEntry&) const = default;
};

struct CyclePaint {
  std::vector<CycleEntry> cycles;
  std::uint64_t frame_stamp = 0;  // the commit counter when the paint began
  std::uint64_t begins = 0;
  // Why the walk found a loop it cannot draw; an empty text defers to the motion checks.
  std::optional<std::string_view> reason;
  std::optional<std::size_t> node;
  bool other_motion = false;  // a delayed loop start or a video frame still to come
  // When the next discrete change is due: (wall time, motion time).
  std::optional<std::pair<double, double>> next_step;
  // Check mode: the list the loop frame would have drawn, and the wall time the ordinary frame
  // forced for the same instant takes.
  std::optional<std::vector<render::instance::Instance>> snapshot;
  std::optional<double> pinned_wall;
  std::optional<bool> check_override;  // set: this runtime ignores VEDA_LOOP_CHECK

  // Starts a paint's recording; `stamp` is the runtime's commit counter.
  void begin(std::uint64_t stamp);
  void record(std::size_t node, std::size_t instance, const dovu_diradi::cycle::Cycle& cycle, const Rect4& color,
              float alpha, const Rect4& rect);
  bool checking() const;
  bool operator==(const CyclePaint&) const = default;
};

// A loop frame's answer: the ascending indices of the instances it rewrote, or why it could
// not draw the frame.
using LoopStep = std::variant<std::vector<std::uint32_t>, std::string_view>;

// Check mode is on only for exactly "1"; read once per process.
bool check_mode();
bool check_mode_from(const char* value);
// VEDA_LOOP_CHECK_DETAIL set to anything; read once per process.
bool check_detail();

// Writes a cycle entry's alpha `a` into its instance.
void write_alpha(render::instance::Instance& inst, const CycleEntry& e, float a);
// How many instances differ by more than 0.001, and the largest difference over those not
// equal byte for byte (infinite where the fade lanes differ); a list of another length gives
// (the largest index, infinity). `detail` prints each counted one.
std::pair<std::size_t, double> compare(const std::vector<render::instance::Instance>& loop,
                                       const std::vector<render::instance::Instance>& ordinary, bool detail);
// Sorts ascending: by insertion below 21 entries.
void sort_indices(std::vector<std::uint32_t>& list);

}  // namespace veda::runtime::paint::keep::cycle
