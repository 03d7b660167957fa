#include <velloran/macos/tabs.hpp>

#include <velloran/macos/ax.hpp>

#include <base/json.hpp>
#include <fmt/format.h>

#include <array>
#include <fstream>
#include <sstream>

namespace velloran::macos::tabs {

namespace pax = platform::ax;
using pax::Element;

namespace {

constexpr std::string_view IDENTIFIER = "moveTabToNewWindow:";
constexpr std::string_view TABLE_KEY = "Move Tab to New Window";
constexpr std::array<std::string_view, 3> ENGLISH = {"Move Tab to New Window", "Move Tabs to New Window",
                                                     "Move Tab(s) to New Window"};
constexpr std::size_t MENUS_SEARCHED = 4;

// Length of the Unicode white-space character at the start of `s`, or 0.
std::size_t white_space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  static constexpr std::array<std::string_view, 19> WIDE = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (auto w : WIDE)
    if (starts(w)) return w.size();
  return 0;
}

std::size_t white_space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (white_space_prefix(tail) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = white_space_prefix(s)) s.remove_prefix(n);
  while (std::size_t n = white_space_suffix(s)) s.remove_suffix(n);
  return s;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool title_matches(std::string_view raw, const LocalizedTitles& titles) {
  std::string_view title = trim(raw);
  if (title.empty()) return false;
  for (auto english : ENGLISH)
    if (equals_ignoring_ascii_case(title, english)) return true;
  return titles.titles().contains(std::string(title));
}

// The element children of an element; none when they cannot be read.
std::vector<Element> children(pax::Accessibility& ax, const Element& element) {
  auto array = ax::attribute<ax::Array>(ax, element, "AXChildren");
  if (!array) return {};
  return ax::cf_array_items<Element>(*array);
}

}  // namespace

std::optional<std::set<std::string>> load_localized_titles(const std::filesystem::path& table) {
  std::ifstream in(table, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = base::json::parse(text.str());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::set<std::string> out;
  for (const auto& [language, entries] : parsed->items()) {
    (void)language;
    if (!entries.is_object()) continue;
    auto it = entries.find(TABLE_KEY);
    if (it != entries.end() && it->is_string()) out.insert(it->get<std::string>());
  }
  return out;
}

const std::set<std::string>& LocalizedTitles::titles() const {
  std::call_once(once_, [&] { titles_ = load_localized_titles(table_).value_or(std::set<std::string>{}); });
  return titles_;
}

std::optional<std::string> string_attribute(pax::Accessibility& ax, const Element& element, std::string_view name) {
  auto text = ax::attribute<std::string>(ax, element, name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<Detach, std::string> detach_tab(pax::Accessibility& ax, const model::PhysicalWindowId& window,
                                              const LocalizedTitles& titles) {
  Element app = ax.create_application(window.app.pid);
  ax.set_messaging_timeout(app, 0.5f);
  auto bar = ax::attribute<Element>(ax, app, "AXMenuBar");
  if (!bar) return std::unexpected(fmt::format("AXMenuBar: {}", bar.error()));
  auto menus = ax::attribute<ax::Array>(ax, *bar, "AXChildren");
  if (!menus) return std::unexpected(fmt::format("AXMenuBar: {}", menus.error()));
  std::vector<Element> top = ax::cf_array_items<Element>(*menus);

  std::optional<Element> by_identifier;
  std::optional<Element> by_title;
  std::size_t searched = 0;
  for (auto menu = top.rbegin(); menu != top.rend() && searched < MENUS_SEARCHED && !by_identifier; ++menu, ++searched) {
    for (const Element& child : children(ax, *menu)) {
      for (const Element& item : children(ax, child)) {
        auto identifier = string_attribute(ax, item, "AXIdentifier");
        std::optional<std::string> title;
        if (!by_title) title = string_attribute(ax, item, "AXTitle");
        titles.titles();
        if (identifier == IDENTIFIER) {
          by_identifier = item;
          break;
        }
        if (!by_title && title && title_matches(*title, titles)) by_title = item;
      }
      if (by_identifier) break;
    }
  }
  std::optional<Element> chosen = by_identifier ? by_identifier : by_title;
  if (!chosen) return Detach::NoTab;

  auto enabled = ax::attribute<bool>(ax, *chosen, "AXEnabled");
  if (enabled && !*enabled) return Detach::NoTab;
  if (!enabled && enabled.error() != ax::NO_VALUE && enabled.error() != ax::ATTRIBUTE_UNSUPPORTED)
    return std::unexpected(fmt::format("AXEnabled: {}", enabled.error()));
  pax::AXError pressed = ax.perform_action(*chosen, "AXPress");
  if (pressed != pax::SUCCESS) return std::unexpected(fmt::format("AXPress: {}", ax::AXError{pressed}));
  return Detach::Pressed;
}

}  // namespace velloran::macos::tabs
