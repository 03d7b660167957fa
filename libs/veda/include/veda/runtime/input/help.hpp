#pragma once
// Tooltip state.
#include <cstdint>
#include <string>
#include <variant>

namespace veda::runtime::input::help {

// One tooltip's identity: an element's own help, or that of one of its rich-text spans.
struct HelpTarget {
  enum class Kind : std::uint8_t { Element, Span };
  std::string path;
  Kind kind = Kind::Element;
  std::uint64_t span = 0;  // counts only for Span
  bool operator==(const HelpTarget& o) const {
    return path == o.path && kind == o.kind && (kind != Kind::Span || span == o.span);
  }
};

// 0 Idle, 1 Warm, 2 Pending, 3 Shown, 4 Suppressed.
struct HelpState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  // While the clock is not past until, a new target shows at once.
  struct Warm {
    double until = 0;
    bool operator==(const Warm&) const = default;
  };
  struct Pending {
    HelpTarget target;
    double since = 0;  // when the wait began
    bool operator==(const Pending&) const = default;
  };
  struct Shown {
    HelpTarget target;
    double since = 0;
    bool operator==(const Shown&) const = default;
  };
  // Hidden by input; stays hidden while the pointer remains on the target.
  struct Suppressed {
    HelpTarget target;
    bool operator==(const Suppressed&) const = default;
  };
  std::variant<Idle, Warm, Pending, Shown, Suppressed> v;
  bool labels = false;  // help-labels mode: every help target is labelled and no tooltip shows
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const HelpState&) const = default;
};

}  // namespace veda::runtime::input::help
