#pragma once
// Keyboard chords drawn as raised keycaps set in a sunken tray. Pure element builders.
#include <velloran/shortcuts.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_agent::controls::keycaps {

using veda::el::El;
using veda_kit::tokens::kit::Kit;

// One cap of the held-key tray.
struct Held {
  std::string label;
  std::string id;  // stem of the cap's key
  bool held = false;
};

// One keycap; `held` sinks it, `rolling` rolls a changed legend upward inside the face.
El cap(const Kit& kit, std::string_view key, std::string_view legend, bool held, bool rolling);
// An empty tray laying its children out in a row.
El well(const Kit& kit, std::string_view key, float hairline);
// A well with one cap per label, keyed by position.
El tray(const Kit& kit, std::string_view key, const std::vector<std::string>& labels, float hairline);
// A well with one lit-or-unlit cap per entry, keyed by id.
El tray_held(const Kit& kit, std::string_view key, const std::vector<Held>& caps, float hairline);
// The first chord's tray and, where there are more, "or" and the second's; "Not set" for none.
El chords(const Kit& kit, const std::vector<velloran::shortcuts::Chord>& chords, float hairline);

}  // namespace velloran_agent::controls::keycaps
