#pragma once
// An application icon waiting for the event loop to start.
#include <cstdint>
#include <span>
#include <vector>

namespace veda::platform::app_icon {

// Image bytes for the Dock icon; applied once the loop runs.
void set_pending(std::vector<std::uint8_t> bytes);
// Set when the event loop has started.
void set_launched();
bool launched();
// Takes the pending bytes and sets them as the icon; main thread only.
void apply();

}  // namespace veda::platform::app_icon
