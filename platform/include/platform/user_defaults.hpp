#pragma once
// The user's preferences as the standard user defaults hold them.
#include <optional>
#include <string_view>

namespace platform::defaults {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The key's value read as a boolean; none when the key has no value.
  virtual std::optional<bool> boolean(std::string_view key) = 0;
};

}  // namespace platform::defaults
