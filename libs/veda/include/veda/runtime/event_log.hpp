#pragma once
// Developer trace events, and the handle on a runtime's interaction tracker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::tooling::interaction {
class Tracker;
}

namespace veda::runtime::event_log {

// An event that writes its own text; formatted only while tracing is on.
class Displayable {
 public:
  // Throws when the event cannot be formatted.
  virtual void display(std::string& out) const = 0;

 protected:
  ~Displayable() = default;
};

// A ready text as an event.
struct TextEvent final : Displayable {
  explicit TextEvent(std::string_view t) : text(t) {}
  void display(std::string& out) const override { out.append(text); }
  std::string_view text;
};

// Node index ranges rebuilt during an interaction: (first index, count).
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
// A subtree worth naming in telemetry: its normalised path and how many of its nodes rebuilt.
using Subtree = std::pair<std::string, std::uint32_t>;
// The telemetry name of a node path.
using PathNamer = std::function<std::string(std::string_view)>;

// The runtime's interaction tracker, made when telemetry first runs; dropping it sends the
// roll-ups it still holds.
struct TrackerDrop {
  void operator()(tooling::interaction::Tracker* tracker) const;
};
using TrackerBox = std::unique_ptr<tooling::interaction::Tracker, TrackerDrop>;

}  // namespace veda::runtime::event_log
