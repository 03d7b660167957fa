#pragma once
// What an element does with files dragged over it from other applications.
#include <veda/el/records.hpp>

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace veda::el::drop {

using Paths = std::vector<std::filesystem::path>;

struct DropSpec {
  DropSpec();
  DropSpec(const DropSpec&);
  DropSpec& operator=(const DropSpec&);
  ~DropSpec();

  Fn<void(States, const Paths&, Tx&)> on_drop;  // receives the accepted paths
  Fn<bool(const std::filesystem::path&)> accepts;
  // Hover feedback (true as a drag begins to hover, false as it ends) while the target
  // accepts at least one of the dragged paths.
  Fn<void(States, bool, Tx&)> on_hover;
  Fn<void(States, const Paths&, Tx&)> on_drop_rejected;  // receives the rejected paths
  Fn<void(States, bool, Tx&)> on_hover_rejected;         // for a target that accepts none
  // While an accepting drag moves over it: local x, y, window x, y.
  Fn<void(States, std::array<float, 4>, Tx&)> on_move;

  // (accepted, rejected), in the given order: nothing is accepted without on_drop, and
  // everything without accepts.
  std::pair<Paths, Paths> split(const Paths& paths) const;
};

}  // namespace veda::el::drop
