#pragma once
// veda_mac is the framework's native glue to the platform layer: windows, panels, display
// link and appearance. It sits on platform and zevo_zovi.

namespace veda_mac {}  // namespace veda_mac
