#pragma once
// The accessibility log: VEDA_A11Y_LOG unset or "0" keeps it off, any other value (the empty
// one too) turns it on, read once per process. Lines name labels, actions and ids, never
// values.
#include <axtree/records.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veda::a11y::log {

bool on();
// The switch's rule for one value of the variable (null when unset).
bool enabled_by(const char* value);

std::string activation_line(std::string_view label);
std::string action_line(std::string_view label, axtree::Action action, std::uint64_t target, bool queued);
std::string update_line(std::size_t nodes, double microseconds);
std::string unavailable_line(std::string_view class_name);

}  // namespace veda::a11y::log
