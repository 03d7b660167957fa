#pragma once
// The playground's small view builders and its icons.
#include <veda/el/el.hpp>
#include <veda/el/playground/request.hpp>

#include <rivi_rodu/icon.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>

#include <string>
#include <string_view>

namespace veda::shortcuts::parse {
struct Shortcut;
}

namespace veda::playground::view {

using rivi_rodu::icon::Icon;

inline constexpr Icon CHEVRON_LEFT{
    "playground-chevron-left",
    R"(<path d="M9.5 4L5.5 8L9.5 12" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    16};
inline constexpr Icon CHEVRON_DOWN{
    "playground-chevron-down",
    R"(<path d="M5 6.75L8 9.75L11 6.75" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    16};
inline constexpr Icon CHEVRON_RIGHT{
    "playground-chevron-right",
    R"(<path d="M6.75 5L9.75 8L6.75 11" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    16};
inline constexpr Icon MOTION{
    "playground-motion",
    R"(<circle cx="10" cy="8" r="3.25" stroke="currentColor" stroke-width="1.5" fill="none"/><path d="M1.75 5.5H4.5M1.25 8H4M1.75 10.5H4.5" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" fill="none"/>)",
    16};
inline constexpr Icon SUN{
    "playground-sun",
    R"(<circle cx="8" cy="8" r="2.75" stroke="currentColor" stroke-width="1.5" fill="none"/><path d="M8 1.75V3M8 13V14.25M1.75 8H3M13 8H14.25M3.6 3.6L4.45 4.45M11.55 11.55L12.4 12.4M3.6 12.4L4.45 11.55M11.55 4.45L12.4 3.6" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" fill="none"/>)",
    16};
inline constexpr Icon MOON{
    "playground-moon",
    R"(<path d="M13.25 9.5A5.5 5.5 0 0 1 6.5 2.75A5.5 5.5 0 1 0 13.25 9.5Z" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round" fill="none"/>)",
    16};
inline constexpr Icon GRID{
    "playground-grid",
    R"(<rect x="1" y="1" width="4" height="4" rx="1" fill="currentColor"/><rect x="7" y="1" width="4" height="4" rx="1" fill="currentColor"/><rect x="1" y="7" width="4" height="4" rx="1" fill="currentColor"/><rect x="7" y="7" width="4" height="4" rx="1" fill="currentColor"/>)",
    12};

// The window's colours and title-bar insets as the playground's views read them.
struct WindowChrome {
  zevo_zovi::Color accent;
  zevo_zovi::Color focus;
  float title_inset = 0;
  float spare = 0;
  float side_inset = 0;
  float side_top = 0;
};

// A square toggle of the stage controls.
el::El icon_button(const zevo_zovi::tok::BaseTokens& tokens, std::string_view key, const Icon& icon,
                   std::string_view label, bool active, bool app_dark, const Request& request);
// The key-cap text of a key: "Space" for a blank, capitals for a to z.
std::string cap(char32_t key);
std::string utf8(char32_t key);
el::El keycap(const zevo_zovi::tok::BaseTokens& tokens, std::string_view text);
// The shortcut's key caps as a menu shows them, run together.
std::string keycaps(const shortcuts::parse::Shortcut& shortcut);

// An icon at the size the icon swap hook gives, in a colour.
el::El icon_at(const Icon& icon, float size, zevo_zovi::Color color);
// A one-line text in the default family.
el::El label_text(std::string text, float size, float weight, zevo_zovi::Color color);

}  // namespace veda::playground::view
