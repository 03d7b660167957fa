#pragma once
// The saved text of workspace states written one after another. A change to one window
// touches one workspace, so the layout and slots of every workspace that did not change
// since the last state are reused as text rather than serialised again; the text is the
// same, byte for byte, as serialising the whole state.
#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/workspace/state.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace velloran::workspace {

class StateTextCache {
 public:
  // The compact JSON text of `state`. Throws what serialising throws.
  std::string write(const WorkspaceState& state);

  // Layouts and slot lists the last write serialised afresh rather than reused.
  std::size_t last_serialised() const { return serialised_; }

 private:
  template <class T>
  struct Piece {
    T value;
    std::string text;
  };
  std::vector<Piece<layout_tree::LayoutTree>> layouts_;
  std::vector<Piece<std::vector<SavedSlot>>> slots_;
  std::size_t serialised_ = 0;
  std::size_t last_size_ = 0;
};

}  // namespace velloran::workspace
