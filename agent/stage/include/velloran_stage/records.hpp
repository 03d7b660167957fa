#pragma once
// velloran_stage is the practice desktop of the tour's try-it step: its model of two practice
// workspaces (demo.hpp) and the drawn miniature desktop built from it. It sits on veda,
// veda_kit, the theme and velloran_apps, never on the engine.

namespace velloran_stage {}  // namespace velloran_stage
