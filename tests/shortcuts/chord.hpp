#pragma once
// A chord from its text, for tests that know the text is valid.
#include <velloran/shortcuts.hpp>

#include <string_view>

namespace shortcuts_tests {

inline velloran::shortcuts::Chord chord(std::string_view text) { return velloran::shortcuts::parse_chord(text).value(); }

}  // namespace shortcuts_tests
