#pragma once
// A step to the next or previous workspace of a display.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran::workspace {

class WorkspaceStep {
 public:
  enum Value : std::uint8_t { Next, Prev };

  constexpr WorkspaceStep(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exactly "next" or "prev"; anything else names no step.
  static constexpr std::optional<WorkspaceStep> parse(std::string_view text) {
    if (text == "next") return WorkspaceStep(Next);
    if (text == "prev") return WorkspaceStep(Prev);
    return std::nullopt;
  }

  constexpr std::string_view as_str() const { return value_ == Next ? "next" : "prev"; }

 private:
  Value value_;
};

}  // namespace velloran::workspace
