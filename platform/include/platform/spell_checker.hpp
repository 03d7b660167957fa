#pragma once
// The system spell checker as the spelling library calls it: texts in UTF-16 code units,
// the next misspelled word from a position (wrapping round to the start), guesses for a
// word, learning a word, and the installed dictionaries.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::spell {

// The location the checker answers when it finds nothing.
inline constexpr std::int64_t NOT_FOUND = std::numeric_limits<std::int64_t>::max();

// A misspelled word in UTF-16 units; location NOT_FOUND when there is none.
struct Found {
  std::int64_t location = NOT_FOUND;
  std::int64_t length = 0;
  bool operator==(const Found&) const = default;
};

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // The first misspelled word at or after `start`; when none follows, the first before it.
  virtual Found check_from(std::u16string_view text, std::int64_t start) = 0;
  // Corrections for a word in the current language; none when the checker has no answer.
  virtual std::optional<std::vector<std::string>> guesses(std::string_view word) = 0;
  // Adds the word to the user's dictionary.
  virtual void learn(std::string_view word) = 0;
  // The installed dictionaries by language code, such as "en_US".
  virtual std::vector<std::string> dictionaries() const = 0;
  // Checks in that dictionary from now on; false when it is not installed.
  virtual bool set_language(std::string_view code) = 0;
};

// Hunspell over the dictionaries (NAME.aff and NAME.dic) of a folder. Learned words go to a
// personal word list, one per line, read back when the checker is made; an empty path keeps
// them in memory only.
std::unique_ptr<SpellChecker> hunspell_checker(const std::string& dictionary_folder, const std::string& word_list);

}  // namespace platform::spell
