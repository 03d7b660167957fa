#pragma once
// Where a walk toward the root for wheel and gesture input starts.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace veda::runtime::input::chain {

// At the element under the point (unspecified), nowhere (empty), or at a node index.
struct Chain {
  enum class Kind : std::uint8_t { Unspecified, Empty, At };
  Kind kind = Kind::Unspecified;
  std::size_t node = 0;

  static Chain under_point() { return {}; }
  static Chain empty() { return {Kind::Empty, 0}; }
  static Chain at(std::size_t node) { return {Kind::At, node}; }
  // At the node when there is one, else empty.
  static Chain from(std::optional<std::size_t> node) { return node ? at(*node) : empty(); }
  bool operator==(const Chain&) const = default;
};

}  // namespace veda::runtime::input::chain
