#pragma once
// Node and property identities, the property names of the developer listing, and their
// debug forms ("NodeId(42)", "PropId(3)").
#include <dovu_diradi/records.hpp>

#include <string>

namespace dovu_diradi::props {

// The listing name of a property: "opacity", "frame", ... "custom" for ids without one.
const char* prop_name(PropId prop);
std::string node_debug(NodeId id);
std::string prop_debug(PropId prop);

}  // namespace dovu_diradi::props
