#pragma once
// veda_theme_sablecot is the built-in theme: its theme document, icons and the kit tokens it
// maps. It sits on veda_kit and zevo_zovi.

namespace veda_theme_sablecot {}  // namespace veda_theme_sablecot
