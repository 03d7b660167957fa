#pragma once
// Chords and shortcut sets from text for the Shortcuts pane's cases.
#include <velloran/config/config.hpp>
#include <velloran/shortcuts.hpp>

#include <string>

#include <string_view>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace shortcuts_test {

inline velloran::shortcuts::Chord chord_of(std::string_view text) {
  auto c = velloran::shortcuts::parse_chord(text);
  EXPECT_TRUE(c.has_value()) << text;
  return c.value_or(velloran::shortcuts::Chord{{}, velloran::shortcuts::ChordKey::character(0)});
}

// The engine reads only a versioned file; the cases give the rest.
inline velloran::shortcuts::Shortcuts shortcuts_of(std::string_view text) {
  const std::string full = "version = 1\n" + std::string(text);
  auto parsed = velloran::config::Config::parse(full);
  EXPECT_TRUE(parsed.has_value()) << text << (parsed ? std::string() : parsed.error());
  return agent_test::doc_of(full).shortcuts();
}

}  // namespace shortcuts_test
