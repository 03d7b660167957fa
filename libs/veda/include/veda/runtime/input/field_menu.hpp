#pragma once
// What a text field's context menu remembers until it is answered.
#include <veda/el/records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::input::field_menu {

using LanguagesFn = el::Fn<void(States, const std::vector<std::string>&, el::Tx&)>;
using SpellcheckFn = el::Fn<void(States, bool, el::Tx&)>;

struct FieldMenu {
  enum class Spellcheck : std::uint8_t { Off = 0, On = 1, NotOffered = 2 };
  std::string path;  // the field's node path
  std::vector<std::string> suggestions;  // in menu order
  // The enabled languages when the menu was built, and who hears of a new list.
  std::optional<std::pair<std::vector<std::string>, LanguagesFn>> languages;
  std::pair<std::size_t, std::size_t> word_range{};  // the misspelled word's bytes
  std::optional<std::string> word;
  Spellcheck spellcheck = Spellcheck::NotOffered;
  SpellcheckFn on_spellcheck;  // told the new setting; empty when not offered
};

// The number of a "suggestion-" id: decimal digits after an optional leading '+'.
std::optional<std::size_t> suggestion_number(std::string_view digits);

}  // namespace veda::runtime::input::field_menu
