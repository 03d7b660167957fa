#pragma once
// One retained node as one accessibility record: its role, name, description, value, states,
// geometry and actions, and the lookups the mapping needs. Everything reads the runtime on
// the main thread and takes store indices.
#include <axtree/records.hpp>
#include <veda/a11y/roles.hpp>
#include <veda/a11y/tree.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::types {
struct Node;
}

namespace veda::a11y::node {

inline constexpr std::size_t WORDS_CAP = 400;

// The node's role; none when it gets no record (its children hang under its parent's).
std::optional<axtree::Role> a11y_role(const runtime::RuntimeCore& core, std::size_t index);
roles::Marks marks(const runtime::RuntimeCore& core, std::size_t index);
axtree::Node a11y_node(const runtime::RuntimeCore& core, std::size_t index, axtree::Role role,
                       const tree::Walk& walk);
// The words that stand for the node; none or empty for private nodes.
std::optional<std::string> a11y_words(const runtime::RuntimeCore& core, std::size_t index);
// The words of the node's descendants, at most 400 bytes.
std::string a11y_content_name(const runtime::RuntimeCore& core, std::size_t index);
// Appends the trimmed text, a space first, keeping the buffer within 400 bytes on a
// character boundary.
void push_words(std::string& words, std::string_view text);
// The node a key or name written on node `index` refers to, the nearest scope first.
std::optional<std::size_t> a11y_keyed(const runtime::RuntimeCore& core, std::size_t index, std::string_view name);
std::optional<std::size_t> a11y_active_descendant(const runtime::RuntimeCore& core, std::size_t index);
// The row of a keyed virtual-list row in the whole list.
std::optional<std::size_t> a11y_index_in_list(const runtime::RuntimeCore& core, std::size_t index);

// The node's words must not be read: private byte, private text or secure input.
bool is_private(const runtime::types::Node& node);
// The node's text, or its source text when it was made from one; empty without text.
std::string_view node_text(const runtime::types::Node& node);
bool enabled(const runtime::RuntimeCore& core, std::size_t index);
// Enabled and inside the open modal scope, if any.
bool actionable(const runtime::RuntimeCore& core, std::size_t index);
bool in_modal_scope(const runtime::RuntimeCore& core, std::size_t index);
// Whether the element can take keyboard focus, as focus routing decides it, and is not
// marked disabled for assistive tools.
bool can_focus(const runtime::RuntimeCore& core, std::size_t index);
// The element's focus group, as focus routing finds it.
std::optional<std::size_t> focus_group(const runtime::RuntimeCore& core, std::size_t index);
// The runtime's scroll offsets of a scroll container, zoomed and rotated as it draws them.
std::optional<std::pair<float, float>> scroll_shift(const runtime::RuntimeCore& core, std::size_t index);
// Value rounded to 1/32, half away from zero.
double round32(double v);

}  // namespace veda::a11y::node
