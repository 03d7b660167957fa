#pragma once
// Which new nodes nobody could see before a commit and nobody can see after it, so that
// their changes snap instead of leaving tracks running out of sight.
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veda::runtime::motion::unseen_presence {

inline constexpr float MIN_OPACITY = 1.0f / 512.0f;

// What the walk reads besides the two trees. Per-old-node lists may be empty or short: a
// node without an entry has no record of the last frame.
struct UnseenInput {
  std::span<const types::Node> old_nodes;
  std::span<const types::Node> new_nodes;
  std::span<const std::uint8_t> drew;  // per old node: 1 when it drew in the last frame
  std::span<const commit::memo_reuse::ReuseSpan> spans;
  const types::NodeIndex* index = nullptr;  // the new tree's
  std::array<float, 2> viewport{};
  bool positioned = false;                          // the tree summary's byte
  std::span<const float> scroll_shift;              // per old node: drawn y minus laid-out y
  std::span<const float> stick_shift;               // per old node: how far sticking moved it
  std::span<const scroll::StickyFrame> sticky;      // per old node: the span it may move in
  std::span<const dovu_diradi::value::Rect> drawn;  // per old node: the painted rectangle
};

// Whether the walk can find anything.
bool needs_walk(const UnseenInput& in);

// Fills `out` with one flag per new node, or empties it when the walk is skipped (no node is
// unseen). `old_index` is scratch.
void unseen_before_and_after(const UnseenInput& in, std::vector<std::size_t>& old_index,
                             std::vector<std::uint8_t>& out);

// Per node: opacity of the last frame below 1/512, or neither it nor a descendant drew.
// Empty unless there is one record per node.
void drew_nothing(std::span<const types::Node> nodes, std::span<const paint::state::PaintRecord> records,
                  std::vector<std::uint8_t>& out);

}  // namespace veda::runtime::motion::unseen_presence
