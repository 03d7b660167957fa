#include <veda/drag_out.hpp>

namespace veda::drag_out {

std::string_view name(DragOutcome outcome) {
  switch (outcome) {
    case DragOutcome::Copied:
      return "Copied";
    case DragOutcome::Moved:
      return "Moved";
    case DragOutcome::Linked:
      return "Linked";
    case DragOutcome::Cancelled:
      break;
  }
  return "Cancelled";
}

}  // namespace veda::drag_out
