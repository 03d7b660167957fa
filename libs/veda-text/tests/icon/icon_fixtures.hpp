#pragma once
// Small icons the reader tests and the raster benchmark draw.
#include <rivi_rodu/icon.hpp>

namespace icon_fixtures {

inline constexpr rivi_rodu::icon::Icon CHECK{
    "check", R"~(<path d="M3 8.5l3.2 3.2L13 4.8" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)~",
    16};
inline constexpr rivi_rodu::icon::Icon SEARCH{
    "search",
    R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="7" cy="7" r="4.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M10.5 10.5L14 14" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>)~",
    16};
inline constexpr rivi_rodu::icon::Icon FRAME{
    "frame", R"~(<rect x="2.5" y="3.5" width="11" height="9" rx="2" fill="none" stroke="currentColor"/><line x1="2.5" y1="6.5" x2="13.5" y2="6.5" stroke="currentColor"/>)~",
    16};
inline constexpr rivi_rodu::icon::Icon ARCS{
    "arcs",
    R"~(<path d="M2 12a6 6 0 0 1 12 0" fill="none" stroke="currentColor" stroke-width="1.25"/><path d="M5 12c0-4 6-4 6 0z" fill="currentColor" fill-rule="evenodd"/>)~",
    16};
inline constexpr rivi_rodu::icon::Icon GROUP{
    "group",
    R"~(<g opacity="0.5" transform="rotate(15 8 8)"><rect x="2" y="2" width="8" height="8"/><rect x="6" y="6" width="8" height="8"/></g><circle cx="12" cy="4" r="2"/>)~",
    16};

inline constexpr const rivi_rodu::icon::Icon* ALL[] = {&CHECK, &SEARCH, &FRAME, &ARCS, &GROUP};

}  // namespace icon_fixtures
