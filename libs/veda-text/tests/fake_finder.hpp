#pragma once
// A font finder answering from tables, counting what it was asked; installed for one test.
#include <rivi_rodu/fonts/system_fonts.hpp>

#include <platform/font_finder.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_finder {

using platform::fonts::FoundFont;

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A generated font of the finder fixtures.
inline std::string font(std::string_view stem) { return std::string(TEXT_FIXTURES) + "/finder/" + std::string(stem) + ".ttf"; }

struct FakeFinder final : platform::fonts::FontFinder {
  struct Choice {
    char32_t c;
    std::optional<std::string> language;  // none: any language
    FoundFont font;
  };
  std::optional<FoundFont> ui = FoundFont{"System Font", "/System/Library/Fonts/SFNS.ttf"};
  std::map<std::string, std::vector<std::string>> families;  // lower-cased name → files
  std::vector<Choice> choices;
  std::map<std::string, std::vector<std::string>> file_names;

  int ui_asked = 0;
  std::vector<std::string> families_asked;
  std::vector<char32_t> chars_asked;

  void family(std::string_view name, std::vector<std::string> files) { families[lower(name)] = std::move(files); }
  void choose(char32_t c, FoundFont f, std::optional<std::string> language = std::nullopt) {
    choices.push_back({c, std::move(language), std::move(f)});
  }

  std::optional<FoundFont> ui_font() override {
    ++ui_asked;
    return ui;
  }
  std::vector<std::string> family_files(std::string_view name) override {
    families_asked.emplace_back(name);
    const auto it = families.find(lower(name));
    return it == families.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<FoundFont> font_for(char32_t c, std::optional<std::string_view> language) override {
    chars_asked.push_back(c);
    for (const Choice& ch : choices) {
      if (ch.c == c && (!ch.language || (language && *ch.language == *language))) return ch.font;
    }
    return std::nullopt;
  }
  std::vector<std::string> file_families(const std::string& path) override {
    const auto it = file_names.find(path);
    return it == file_names.end() ? std::vector<std::string>{} : it->second;
  }
};

// Makes the finder the one lookups use for the guard's lifetime.
struct Installed {
  platform::fonts::FontFinder* previous;
  explicit Installed(platform::fonts::FontFinder& f) : previous(rivi_rodu::fonts::system_fonts::core_text::use_finder(&f)) {}
  ~Installed() { rivi_rodu::fonts::system_fonts::core_text::use_finder(previous); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace fake_finder
