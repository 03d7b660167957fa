#include <platform/key_names.hpp>

#include <atomic>
#include <utility>
#include <vector>

namespace platform::key_names {
namespace {

std::atomic<Style> STYLE{Style::Symbols};

// Named keys' macOS symbols and the words the Linux desktop shows for them.
constexpr std::pair<std::string_view, std::string_view> KEY_WORDS[] = {
    {"⌃", "Ctrl"},   {"⌥", "Alt"},       {"⇧", "Shift"},         {"⌘", "Super"},
    {"↩", "Enter"},  {"⇥", "Tab"},       {"⎋", "Esc"},           {"esc", "Esc"},
    {"⌫", "Backspace"}, {"⌦", "Delete"}, {"↖", "Home"},          {"↘", "End"},
    {"⇞", "Page Up"}, {"⇟", "Page Down"}, {"←", "Left"},         {"→", "Right"},
    {"↑", "Up"},     {"↓", "Down"},
};

}  // namespace

Style style() { return STYLE.load(std::memory_order_relaxed); }
void use(Style style) { STYLE.store(style, std::memory_order_relaxed); }

std::string_view modifier(Modifier m, Style s) {
  const bool words = s == Style::Words;
  switch (m) {
    case Modifier::Control: return words ? "Ctrl" : "⌃";
    case Modifier::Option: return words ? "Alt" : "⌥";
    case Modifier::Shift: return words ? "Shift" : "⇧";
    case Modifier::Command: return words ? "Super" : "⌘";
  }
  return {};
}

std::string_view key(std::string_view cap, Style s) {
  if (s == Style::Words)
    for (const auto& [symbol, word] : KEY_WORDS)
      if (symbol == cap) return word;
  return cap;
}

std::string chord(std::span<const std::string> caps, Style s) {
  std::string out;
  for (const std::string& cap : caps) {
    if (s == Style::Words && !out.empty()) out += '+';
    out += key(cap, s);
  }
  return out;
}

std::string modifiers(bool ctrl, bool alt, bool shift, bool cmd, Style s) {
  std::vector<std::string> caps;
  if (ctrl) caps.emplace_back(modifier(Modifier::Control, s));
  if (alt) caps.emplace_back(modifier(Modifier::Option, s));
  if (shift) caps.emplace_back(modifier(Modifier::Shift, s));
  if (cmd) caps.emplace_back(modifier(Modifier::Command, s));
  return chord(caps, s);
}

std::string caption(std::string_view text, Style s) {
  if (s == Style::Symbols) return std::string(text);
  constexpr std::string_view SYMBOLS[] = {"⌃", "⌥", "⇧", "⌘"};
  const auto symbol_at = [&](std::size_t i) -> std::string_view {
    for (const std::string_view sym : SYMBOLS)
      if (text.substr(i, sym.size()) == sym) return sym;
    return {};
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (symbol_at(i).empty()) {
      out += text[i++];
      continue;
    }
    for (bool first = true; !symbol_at(i).empty(); first = false) {
      const std::string_view sym = symbol_at(i);
      if (!first) out += '+';
      out += key(sym, s);
      i += sym.size();
    }
    // The key the modifiers go with follows them at once; a gap or a comma ends the run.
    if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != ')') out += '+';
  }
  return out;
}

}  // namespace platform::key_names
