#pragma once
// The debug form event-log lines give a key: its kind, with the typed text, command character
// or function number. Lines about secure fields print "[redacted]" instead.
#include <dudo_veru/keys.hpp>

#include <string>

namespace veda::runtime::input::key_names {

std::string debug_name(const dudo_veru::keys::Key& key);

}  // namespace veda::runtime::input::key_names
