#pragma once
// The answer to a click on the Dock icon: which window comes forward.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace veda::platform::reopen {

// What a window host reports about its window.
struct Candidate {
  std::optional<std::uint64_t> hidden;  // its hide number when the app hid it
  bool open = false;
  bool visible = false;
  bool minimized = false;
  bool keeps_loop = false;
  bool operator==(const Candidate&) const = default;
};

// The window to bring forward; none when one is showing already, or none fits.
std::optional<std::size_t> target(std::span<const Candidate> candidates);

// Where there is no Dock icon to click, a second launch of the running program asks for the
// reopen: the event loop installs the handler that posts it when it resumes, and removes it
// when it ends. Any thread may ask; false when no loop listens or the post failed.
void install(std::function<bool()> handler);
bool request();

}  // namespace veda::platform::reopen
