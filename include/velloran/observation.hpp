#pragma once
// One observation of the window system: every readable application with its windows,
// as the adapter took it and as a reconcile cycle narrows it per workspace.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velloran::observation {

// Immutable text shared between copies of an observation; null when absent.
using SharedText = std::shared_ptr<const std::string>;

// One manageable window.
struct ObservedWindow {
  model::PhysicalWindowId window;
  geometry::Rect frame;  // top-left origin, rounded points
  SharedText title;      // null when the window has none
  SharedText document;   // trimmed, at most 1024 characters; null when absent
  bool resizable = false;  // not a dialog and its size can be set
  // Full screen on a desktop that keeps it among the others (X11): it keeps its place in
  // its workspace, and its frame is the full screen's, never a tile's.
  bool full_screen = false;

  // Texts compare by content, not by the shared pointer.
  bool operator==(const ObservedWindow& other) const;
};

// An application read in full.
struct Observed {
  std::optional<model::PhysicalWindowId> focused;
  std::string bundle_id;  // "unknown" when the application has none
  model::AppInstanceId app;
  std::vector<ObservedWindow> windows;  // in reading order

  bool operator==(const Observed&) const = default;
};

// An application that runs but could not be read this time.
struct Unavailable {
  std::string reason;
  model::AppInstanceId app;

  bool operator==(const Unavailable&) const = default;
};

// An incarnation that no longer runs.
struct Exited {
  model::AppInstanceId app;

  bool operator==(const Exited&) const = default;
};

using AppObservation = std::variant<Observed, Unavailable, Exited>;

struct NativeObservation {
  std::vector<AppObservation> apps;
  bool left_button_down = false;  // held when the snapshot finished
  // The workspace cycle this copy is reconciled in; the snapshot itself carries 0.
  std::uint64_t cycle = 0;

  bool operator==(const NativeObservation&) const = default;
};

// A shared copy of a text, for filling `title` and `document`.
SharedText share_text(std::string text);

}  // namespace velloran::observation
