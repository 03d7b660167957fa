#pragma once
// Which dragged file paths an element accepts.
#include <veda/records.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace veda::el::drop {

struct DropSpec {
  DropSpec();
  DropSpec(const DropSpec&);
  DropSpec& operator=(const DropSpec&);
  ~DropSpec();

  Fn<void(States, const std::vector<std::string>&, Tx&)> on_drop;  // receives the accepted paths
  Fn<bool(std::string_view)> accepts;
  // Feedback while accepted or rejected files hover, and when a drop is rejected.
  Fn<void(States, Tx&)> on_hover_accepted;
  Fn<void(States, Tx&)> on_hover_rejected;
  Fn<void(States, Tx&)> on_hover_end;
  Fn<void(States, Tx&)> on_drop_rejected;
};

}  // namespace veda::el::drop
