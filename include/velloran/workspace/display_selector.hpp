#pragma once
// The lane a workspace belongs to: the main display, the secondary one, or a display
// named by its name or identifier.
#include <base/debug_format.hpp>
#include <base/json_fwd.hpp>

#include <compare>
#include <functional>
#include <string>
#include <variant>

namespace velloran::workspace {

class DisplaySelector {
 public:
  struct Main {
    auto operator<=>(const Main&) const = default;
  };
  struct Secondary {
    auto operator<=>(const Secondary&) const = default;
  };
  struct Preferred {
    std::string name;  // compared byte for byte
    auto operator<=>(const Preferred&) const = default;
  };

  DisplaySelector() = default;
  DisplaySelector(Main v) : value_(v) {}
  DisplaySelector(Secondary v) : value_(v) {}
  DisplaySelector(Preferred v) : value_(std::move(v)) {}
  static DisplaySelector main() { return Main{}; }
  static DisplaySelector secondary() { return Secondary{}; }
  static DisplaySelector preferred(std::string name) { return Preferred{std::move(name)}; }

  bool is_main() const { return std::holds_alternative<Main>(value_); }
  bool is_secondary() const { return std::holds_alternative<Secondary>(value_); }
  // The name of a Preferred selector, else nullptr.
  const std::string* preferred_name() const {
    const auto* p = std::get_if<Preferred>(&value_);
    return p ? &p->name : nullptr;
  }
  const std::variant<Main, Secondary, Preferred>& value() const { return value_; }

  // Main, then Secondary, then Preferred by text in byte order.
  auto operator<=>(const DisplaySelector&) const = default;
  bool operator==(const DisplaySelector&) const = default;

 private:
  std::variant<Main, Secondary, Preferred> value_;
};

base::json::Json write_json(const DisplaySelector& v);
void read_json(const base::json::Json& j, DisplaySelector& out);

}  // namespace velloran::workspace

template <>
struct std::hash<velloran::workspace::DisplaySelector> {
  std::size_t operator()(const velloran::workspace::DisplaySelector& s) const noexcept {
    if (const auto* name = s.preferred_name()) return std::hash<std::string>()(*name) ^ 0x5bd1e995;
    return s.is_main() ? 1 : 2;
  }
};

// `Main`, `Secondary`, `Preferred("name")`.
template <>
struct fmt::formatter<velloran::workspace::DisplaySelector> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::workspace::DisplaySelector& v, fmt::format_context& ctx) const;
};
