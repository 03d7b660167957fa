#include <veda/el/labels.hpp>

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace veda::labels {
namespace {

std::shared_mutex NAMER_LOCK;
std::shared_ptr<const Namer> NAMER;
std::shared_mutex LOCALE_LOCK;
std::optional<std::string> LOCALE;

std::string built_in_label(const Label& l) {
  using K = Label::Kind;
  switch (l.kind) {
    case K::Cut: return "Cut";
    case K::Copy: return "Copy";
    case K::Paste: return "Paste";
    case K::SelectAll: return "Select All";
    case K::Undo: return "Undo";
    case K::Redo: return "Redo";
    case K::LearnSpelling: return "Learn Spelling";
    case K::NoGuessesFound: return "No Guesses Found";
    case K::Spellcheck: return "Spellcheck";
    case K::SpellcheckLanguages: return "Spellcheck Languages";
    case K::Menu:
    case K::Language:
    case K::Text: return std::string(l.text);
    case K::Minimize: return "Minimize";
    case K::Zoom: return "Zoom";
    case K::Close: return "Close";
    case K::BringAllToFront: return "Bring All to Front";
    case K::StartDictation: return "Start Dictation\u2026";
    case K::EmojiAndSymbols: return "Emoji & Symbols";
    case K::About: return fmt::format("About {}", l.text);
    case K::Services: return "Services";
    case K::Hide: return fmt::format("Hide {}", l.text);
    case K::HideOthers: return "Hide Others";
    case K::ShowAll: return "Show All";
    case K::Quit: return fmt::format("Quit {}", l.text);
    case K::MoreNestedLines:
      return l.count == 1 ? std::string("1 more nested line") : fmt::format("{} more nested lines", l.count);
  }
  return std::string(l.text);
}

}  // namespace

std::optional<std::string> named(const Label& l) {
  std::shared_ptr<const Namer> namer;
  {
    std::shared_lock lock(NAMER_LOCK);
    namer = NAMER;
  }
  if (!namer || !*namer) return std::nullopt;
  return (*namer)(l);
}

std::string label(const Label& l) {
  if (auto text = named(l)) return std::move(*text);
  return built_in_label(l);
}

std::optional<std::string> locale() {
  std::shared_lock lock(LOCALE_LOCK);
  return LOCALE;
}

void set_namer(std::shared_ptr<const Namer> namer) {
  std::shared_ptr<const Namer> old;
  {
    std::unique_lock lock(NAMER_LOCK);
    old = std::exchange(NAMER, std::move(namer));
  }
  // `old` is released here, outside the lock: its captures may read labels when destroyed.
}

void set_locale(std::optional<std::string> value) {
  std::unique_lock lock(LOCALE_LOCK);
  LOCALE = std::move(value);
}

}  // namespace veda::labels
