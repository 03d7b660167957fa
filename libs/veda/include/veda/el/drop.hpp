#pragma once
// Which dragged file paths an element accepts.
#include <veda/records.hpp>

#include <string>
#include <string_view>
#include <utility>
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

  // (accepted, rejected), in the given order: nothing is accepted without on_drop, and
  // everything without accepts.
  std::pair<std::vector<std::string>, std::vector<std::string>> split(const std::vector<std::string>& paths) const;
};

}  // namespace veda::el::drop
