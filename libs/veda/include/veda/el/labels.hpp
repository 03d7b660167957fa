#pragma once
// The texts the framework shows on its own (standard menus, the text-field menu, the nested
// line counter): an app-installed namer may answer for any of them, else English applies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veda::labels {

// Set by the app when its interface language is written right to left: window buttons,
// tooltip rows and pop-up menus mirror.
inline std::atomic<bool> RTL{false};

// One built-in text. Labels that carry a text, an app name or a count borrow or hold it in
// `text` or `count`; the first ten keep the numbers the text-field menu uses.
struct Label {
  enum class Kind : std::uint8_t {
    Cut,
    Copy,
    Paste,
    SelectAll,
    Undo,
    Redo,
    LearnSpelling,
    NoGuessesFound,
    Spellcheck,
    SpellcheckLanguages,
    Menu,      // a top-level menu, named by its title
    Language,  // a spell-check language, named by its code or name
    Text,      // any other text passed through
    Minimize,
    Zoom,
    Close,
    BringAllToFront,
    StartDictation,
    EmojiAndSymbols,
    About,  // with the app name
    Services,
    Hide,  // with the app name
    HideOthers,
    ShowAll,
    Quit,             // with the app name
    MoreNestedLines,  // with the count
  };

  Kind kind = Kind::Text;
  std::string_view text;  // the carried text or app name
  std::uint64_t count = 0;

  static constexpr Label of(Kind kind) { return Label{kind, {}, 0}; }
  static constexpr Label menu(std::string_view title) { return Label{Kind::Menu, title, 0}; }
  static constexpr Label language(std::string_view name) { return Label{Kind::Language, name, 0}; }
  static constexpr Label pass(std::string_view text) { return Label{Kind::Text, text, 0}; }
  static constexpr Label about(std::string_view app) { return Label{Kind::About, app, 0}; }
  static constexpr Label hide(std::string_view app) { return Label{Kind::Hide, app, 0}; }
  static constexpr Label quit(std::string_view app) { return Label{Kind::Quit, app, 0}; }
  static constexpr Label more_nested_lines(std::uint64_t n) { return Label{Kind::MoreNestedLines, {}, n}; }
  bool operator==(const Label&) const = default;
};

// Called from any thread; answers none to keep the built-in text.
using Namer = std::function<std::optional<std::string>(const Label&)>;

// The namer's text when it answers, else the built-in English text.
std::string label(const Label& label);
// The installed namer's answer; none without a namer. The namer runs outside the lock, so it
// may read labels or the locale itself.
std::optional<std::string> named(const Label& label);
// A copy of the process-wide locale, none when unset.
std::optional<std::string> locale();

// Installs (or with none removes) the process-wide namer and locale.
void set_namer(std::shared_ptr<const Namer> namer);
void set_locale(std::optional<std::string> locale);

}  // namespace veda::labels
