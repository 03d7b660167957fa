#pragma once
// The stamp of a runtime's node list, for answers about the whole list kept between frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veda::runtime::types {

// Which node list a cached answer about the whole list was taken from: a commit counts
// itself, every other change of the list bumps the tree's generation.
struct TreeStamp {
  std::uint64_t commits = ~std::uint64_t{0};
  std::uint64_t generation = 0;
  const void* data = nullptr;
  std::size_t size = 0;
  bool operator==(const TreeStamp&) const = default;
};

// Answers about the whole node list that the frame's passes ask every frame, each kept with
// the stamp of the list it was taken from, so that a frame over an unchanged list asks no
// node.
struct TreeFacts {
  TreeStamp looks_for;
  bool any_look = false;  // some node has a hover or press look
  TreeStamp scrollers_for;
  std::vector<std::uint32_t> scrollers;  // scroll areas, in tree order
  TreeStamp handlers_for;
  std::vector<std::uint32_t> scroll_watches;  // nodes with a scroll watcher
  std::vector<std::uint32_t> at_bottom;       // nodes with an end report
  bool visibility_watched = false, live_rects = false, rects_watched = false;
  // Per field of the tree summary, how many nodes give it (see commit::prune::share), over
  // the list of `commits` and `generation`: a commit that rebuilt a few nodes in place moves
  // the counts by those nodes alone.
  std::array<std::uint32_t, 24> tally{};
  std::uint64_t tally_commits = ~std::uint64_t{0}, tally_generation = 0;
  std::size_t tally_size = 0;
  bool tally_followed = false;  // apply moved the tally to the tree it installs
};

}  // namespace veda::runtime::types
