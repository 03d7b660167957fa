#pragma once
// Which text fields are served as long fields: the whole text as the record's value with
// the selection on the record, instead of text runs. Secure fields never are.
#include <cstddef>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y::text::long_field {

// More bytes than this make a field long.
inline constexpr std::size_t LONG_BYTES = 65536;

bool a11y_uses_long_field(const runtime::RuntimeCore& core, std::size_t index);

}  // namespace veda::a11y::text::long_field
