#pragma once
// The user's preferences as the standard user defaults hold them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {

// A preference value by its kind, for readers that tell numbers from strings.
struct Value {
  enum class Kind : std::uint8_t { Absent, Integer, BadNumber, String, Other };
  Kind kind = Kind::Absent;
  std::int64_t integer = 0;  // Integer only
  std::string text;          // String only
};

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The key's value read as a boolean; none when the key has no value.
  virtual std::optional<bool> boolean(std::string_view key) = 0;
  // The key's value by kind; stores that only know booleans answer 0 or 1.
  virtual Value value(std::string_view key) {
    std::optional<bool> b = boolean(key);
    if (!b) return {};
    return {Value::Kind::Integer, *b ? 1 : 0, {}};
  }
};

}  // namespace platform::defaults
