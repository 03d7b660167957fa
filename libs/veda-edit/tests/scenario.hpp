#pragma once
// Key and input-method steps written as short tokens, and a laid-out text of a model's display
// from the fixed-metric face (5 pixels per character at size 10), for scenario tables.
#include <dudo_veru/display.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/keys.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edit_test {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;

// One step: a key event or an input-method event.
struct Step {
  std::optional<KeyEvent> key;
  std::optional<dudo_veru::ime::Ime> ime;
};

// Tokens, split at spaces: modifier prefixes S- (shift) A- (alt) C- (ctrl) M- (cmd), then a
// key name (Enter Backspace Delete Left Right Up Down Home End Tab Escape Insert), a single letter
// (a Command key with M-, else a typed letter), ":text" typed text ("~" stands for a space,
// "\n" for a line feed), "pre:text" a preedit, "com:text" a commit, "sel:3-7" a Select.
std::vector<Step> steps(std::string_view tokens);

// Lays out the display of the model and keeps it alive.
struct Layouts {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  std::optional<rivi_rodu::paragraphs::TextLayout> layout;
  std::string shown;
  const rivi_rodu::paragraphs::TextFlow* flow_of(const dudo_veru::TextEdit& e);
  std::optional<rivi_rodu::paragraphs::TextFlow> flow;
};

// Runs the steps on the model with a fresh layout before each, in the given desktop's
// bindings; returns the last outcome.
dudo_veru::EditOutcome run(dudo_veru::TextEdit& e, const std::vector<Step>& s, Layouts* layouts,
                           dudo_veru::keys::Bindings bindings = dudo_veru::keys::Bindings::MacOS);

}  // namespace edit_test
