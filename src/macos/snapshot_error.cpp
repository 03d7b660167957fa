#include <velloran/macos/snapshot_error.hpp>

namespace velloran::macos {

std::string_view display_text(SnapshotError error) {
  switch (error) {
    case SnapshotError::AccessibilityRequired: return "Accessibility permission is required for live snapshots";
    case SnapshotError::NotMainThread: return "snapshot must run on the main thread";
    case SnapshotError::MainDisplayUnavailable: return "the main display is unavailable";
    case SnapshotError::OnScreenListUnavailable: return "the on-screen window list is unavailable";
  }
  return "the main display is unavailable";
}

}  // namespace velloran::macos
