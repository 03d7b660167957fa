#pragma once
// How selected text looks while its window is key and while it is not.
#include <zevo_zovi/color.hpp>

namespace veda::el {

// The highlight behind selected text, and the colour its glyphs take when `recolor` is set.
struct SelectionSet {
  zevo_zovi::Color highlight;
  zevo_zovi::Color text;
  bool recolor = false;
  bool operator==(const SelectionSet&) const = default;
};

// One set for a key window and one for any other.
struct SelectionSets {
  SelectionSet active;
  SelectionSet inactive;
  bool operator==(const SelectionSets&) const = default;
};

}  // namespace veda::el
