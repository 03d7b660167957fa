#pragma once
// What a scratchpad command asks for: show or hide the scratchpad, or move the focused
// window into or out of it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran::workspace {

class ScratchpadCommand {
 public:
  enum Value : std::uint8_t { Toggle = 0, Mark = 1 };

  constexpr ScratchpadCommand(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exactly "toggle" or "mark"; other cases and surrounding blanks name nothing.
  static constexpr std::optional<ScratchpadCommand> parse(std::string_view text) {
    if (text == "toggle") return ScratchpadCommand(Toggle);
    if (text == "mark") return ScratchpadCommand(Mark);
    return std::nullopt;
  }

  constexpr std::string_view as_str() const { return value_ == Toggle ? "toggle" : "mark"; }

 private:
  Value value_;
};

}  // namespace velloran::workspace
