#pragma once
// The per-frame accessibility update: nothing when the frame's signature is unchanged, a
// light update of scroll containers when only scrolling moved, else a full walk whose
// records are sent only where their content hash changed.
#include <axtree/records.hpp>
#include <veda/a11y/tree.hpp>

#include <optional>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y::tree {

Signature signature(const runtime::RuntimeCore& core);
// None: nothing to send (no tree state, no nodes, or nothing changed).
std::optional<axtree::TreeUpdate> a11y_update(runtime::RuntimeCore& core);
std::optional<axtree::TreeUpdate> a11y_scrolled(runtime::RuntimeCore& core, const Signature& now);

}  // namespace veda::a11y::tree
