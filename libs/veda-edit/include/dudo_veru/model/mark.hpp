#pragma once
// Inline style marks over byte ranges of an editable text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace dudo_veru::model {

// The tag is the kind number: 0 Bold, 1 Italic, 2 Underline, 3 Strike, 4 Code, 5 Link (its
// address), 6 Pill (its label); it is also the bit index of allowed_marks.
struct Mark {
  template <int N>
  struct Plain {
    bool operator==(const Plain&) const = default;
  };
  using Bold = Plain<0>;
  using Italic = Plain<1>;
  using Underline = Plain<2>;
  using Strike = Plain<3>;
  using Code = Plain<4>;
  struct Link {
    std::string address;
    bool operator==(const Link&) const = default;
  };
  struct Pill {
    std::string label;
    bool operator==(const Pill&) const = default;
  };
  std::variant<Bold, Italic, Underline, Strike, Code, Link, Pill> v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Mark&) const = default;
};

// A mark over the half-open byte range [start, end).
struct MarkRange {
  Mark mark;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const MarkRange&) const = default;
};

}  // namespace dudo_veru::model
