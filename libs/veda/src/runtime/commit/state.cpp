#include <veda/runtime/commit/state.hpp>

namespace veda::runtime::commit {

void CommitState::discard_measured(std::vector<types::Node>& committed, std::vector<types::Node>& spare,
                                   Measured measured) {
  (void)committed;  // memo reuse moves no nodes out of it yet
  measured.nodes.clear();
  spare = std::move(measured.nodes);
  layout = std::move(measured.layout);
}

}  // namespace veda::runtime::commit
