#pragma once
// velloran_apps is other applications as the interface shows them: names and icons by bundle
// identifier, the running ones and the window managers that compete with this one. It sits
// on platform.

namespace velloran_apps {}  // namespace velloran_apps
