#pragma once
// What a raw key observation carries besides the observation: the host's fallback for a key
// nobody consumes, and the activation record of a held key.
#include <dudo_veru/keys.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace veda::runtime::input::physical {

// The window host's fallback for an unconsumed key: close or minimize the window, call a
// callback, or set the host's mark. 0 Close, 1 Minimize, 2 Callback, 3 Mark.
struct Unhandled {
  struct Close {};
  struct Minimize {};
  // Shared by every copy of the fallback, so however often it is copied it runs once.
  struct Callback {
    std::shared_ptr<std::function<void()>> f;
    // Runs the callback the first time; later calls (through any copy) do nothing.
    void call() const;
  };
  struct Mark {};

  std::variant<Close, Minimize, Callback, Mark> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }

  static Unhandled callback(std::function<void()> f) {
    return Unhandled{Callback{std::make_shared<std::function<void()>>(std::move(f))}};
  }
};

// The key press that activated the focused element, held until its release.
struct Activation {
  std::optional<std::string> focus;  // the focused key path at the press; none when nothing was
  std::optional<dudo_veru::keys::Key> key;
  std::uint8_t code = 255;  // the held physical key; 255 when none
  bool operator==(const Activation&) const = default;
};

}  // namespace veda::runtime::input::physical
