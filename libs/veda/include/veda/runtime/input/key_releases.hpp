#pragma once
// Key releases: the focus each press saw, so its release reaches the element that took the
// press, and the releases swallowed because their presses went to the input method.
#include <cstdint>
#include <optional>
#include <string>

namespace veda::runtime::input::focus_machine {
struct FocusState;
}

namespace veda::runtime::input::key_releases {

// The focus at the last press: not recorded, or recorded with the focused key path (none
// when nothing was focused).
struct DownKey {
  bool recorded = false;
  std::optional<std::string> path;
  bool operator==(const DownKey&) const = default;
};

struct KeyReleases {
  DownKey down_key;
  std::uint32_t presses = 0;  // since down_key was last emptied; saturates
  std::uint32_t state = 0;    // 0 deliver, 1 swallow the next release, 2 swallow `swallow` releases
  std::uint32_t swallow = 0;  // saturates
  bool operator==(const KeyReleases&) const = default;

  // Records a press that is not a modifier key.
  void down(bool composing, bool repeat, const focus_machine::FocusState& focus);
  // A release arriving with nothing queued before it: whether it is queued (else dropped).
  bool admit(bool composing);
  // A queued release being routed: whether it is delivered (else swallowed).
  bool deliver(bool composing);
  // The focus of the press this release ends, when one was recorded.
  std::optional<DownKey> take_down();
};

}  // namespace veda::runtime::input::key_releases
