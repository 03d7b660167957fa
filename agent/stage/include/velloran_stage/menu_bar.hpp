#pragma once
// The practice desktop's menu bar: the focused application's name and menus, status icons
// and a fixed clock.
#include <velloran_stage/demo.hpp>

#include <veda/el/el.hpp>

namespace velloran_stage::menu_bar {

// Reads `active` and that workspace's `front` only; either outside 0..1 stops the build.
veda::el::El menu_bar(const demo::Demo& demo);

}  // namespace velloran_stage::menu_bar
