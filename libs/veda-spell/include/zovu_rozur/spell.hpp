#pragma once
// Which byte ranges of a field's text are misspelled, corrections, learning words and the
// chosen languages, over the platform spell checker.
#include <zovu_rozur/records.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::spell {
class SpellChecker;
}

namespace zovu_rozur {

using Ranges = std::shared_ptr<const std::vector<Range>>;

// The fixed-seed 64-bit hash of a text's bytes, for the cache and the pause rule.
std::uint64_t text_hash(std::string_view text);

// A result cache: entries are found by hash and keep their text, so that two texts with one
// hash never share a result. More than 256 entries at a miss empty it.
class Checked {
 public:
  using Hash = std::uint64_t (*)(std::string_view);
  explicit Checked(Hash hash = text_hash) : hash_(hash) {}
  // The stored ranges of the text, or those `check` gives, cut to the text and stored.
  Ranges get(std::string_view text, const std::function<std::vector<Range>(std::string_view)>& check);
  void clear() { map_.clear(); }
  std::size_t size() const { return map_.size(); }
  std::uint64_t generation = 0;

 private:
  struct Entry {
    std::string text;
    Ranges ranges;
  };
  Hash hash_;
  std::unordered_map<std::uint64_t, std::vector<Entry>> map_;
  std::size_t count_ = 0;
};

// The misspelled ranges of the whole text, shared. Never call it with a secret: the checker
// and the cache see the text.
Ranges misspelled(std::string_view text);
// The first misspelled range holding the index, both ends included.
std::optional<Range> misspelled_at(std::string_view text, std::size_t index);
// At most five corrections, never the word itself.
std::vector<std::string> suggest(std::string_view word);
// Adds the word to the user's dictionary.
void learn(std::string_view word);
// Replaces the chosen languages; an equal list changes nothing.
void set_languages(std::span<const std::string> codes);
// The chosen languages that are installed, in the chosen order.
std::vector<std::string> languages();
// The installed dictionaries, as codes such as "en-US".
std::vector<std::string> available_languages();
// A display name for a language code.
std::string language_name(std::string_view code);
// Sorts (display name, code) pairs by lower-cased name, stably.
void sort_names_in(std::vector<std::pair<std::string, std::string>>& pairs);

// The checker every call goes to; until one is installed, Hunspell over the system's
// dictionaries with learned words kept in memory.
void install_checker(std::shared_ptr<platform::spell::SpellChecker> checker);

namespace platform {
// The checker's answers for the whole text, as byte ranges in text order.
std::vector<Range> misspelled(std::string_view text);
void learn(std::string_view word);
std::vector<std::string> suggest(std::string_view word);
}  // namespace platform

}  // namespace zovu_rozur
