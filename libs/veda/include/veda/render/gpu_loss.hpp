#pragma once
// Reporting of GPU errors no error scope captured: each distinct text once, 16 at most.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gpu {
class Device;
}

namespace veda::render::gpu_loss {

inline constexpr std::size_t MAX_DISTINCT = 16;

// What one device's reporter has printed.
struct Printed {
  std::mutex mutex;
  std::vector<std::string> texts;
  bool stopped = false;
};

// The line to print for an uncaptured error's text, if any; remembers it.
std::optional<std::string> line_for(Printed& printed, std::string_view text);
// Installs the device's uncaptured-error handler with a fresh record of what it printed.
void log_uncaptured(gpu::Device& device);

}  // namespace veda::render::gpu_loss
