#pragma once
// Per-commit values widget code keeps: one map per commit in progress, on a thread-local
// stack, keyed by type and name.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace veda::memo::snapshot {

class Guard {
 public:
  Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  // Pops and drops the innermost map.
  ~Guard();
};

// Pushes an empty map.
Guard enter();

// The value stored in the innermost map under (type, name), or null without one or a scope.
std::shared_ptr<void> get(std::type_index type, std::string_view name);
// Stores a value in the innermost map; false when no scope is open.
bool put(std::type_index type, std::string name, std::shared_ptr<void> value);
std::size_t depth();

}  // namespace veda::memo::snapshot
