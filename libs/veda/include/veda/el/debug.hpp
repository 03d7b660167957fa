#pragma once
// Debug forms of the element model's records, as log lines and traces print them. The one
// header of this library that includes fmt.
#include <base/debug_format.hpp>
#include <veda/el/handlers.hpp>

#include <fmt/format.h>

template <>
struct fmt::formatter<veda::el::handlers::Phase> : base::DebugFormatter {
  fmt::format_context::iterator format(veda::el::handlers::Phase p, fmt::format_context& ctx) const;
};
