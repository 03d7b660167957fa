#pragma once
// veda_kit is the widget kit: buttons, switches, segmented controls, inputs, menus,
// popovers, the scroll bar and rolling text, built from veda elements. It sits on veda.

namespace veda_kit {}  // namespace veda_kit
