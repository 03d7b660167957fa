#pragma once
// Folding one transaction into another: what every app update, poll and handler leaves for
// the frame to carry out.
namespace veda::el::tx {
class Tx;
}

namespace veda::runtime::input::action {

// Moves `from`'s requests into `into`: lists are appended in order, single requests of the
// later transaction win, flags are ored. `from` is left empty of requests.
void merge(el::tx::Tx& into, el::tx::Tx& from);

}  // namespace veda::runtime::input::action
