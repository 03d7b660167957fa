#pragma once
// Which adapter a window's device is made on, and the line that says why.
#include <veda_gpu/records.hpp>

#include <gpu/records.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gpu {
class Adapter;
class Instance;
class Surface;
}  // namespace gpu

namespace veda_gpu::pick {

// How the adapter was chosen.
enum class How : std::uint8_t { Named, Preference, Default };

struct Pick {
  std::shared_ptr<gpu::Adapter> adapter;
  How how = How::Default;
  // 0 by name, 1 by the preference variable, 2 to 4 by other means, 5 lowest power.
  std::uint8_t reason = 5;
  std::optional<std::string> display_pci;     // the GPU driving the display, when known
  std::optional<std::string> compositor_pci;  // the compositor's GPU, when known

  // True without a display identity, else whether the adapter drives the display.
  bool shows(const gpu::AdapterInfo& info) const;
  // False without a compositor identity, else whether the adapter is the compositor's GPU.
  bool on_compositor_device(const gpu::AdapterInfo& info) const;
};

// The log line's text for a reason.
std::string_view reason_text(std::uint8_t reason);

// Both non-empty, of one length and equal under ASCII case folding.
bool same_pci(std::string_view a, std::string_view b);

// The adapter for the surface: by the adapter-name variable, else by the power preference.
std::expected<Pick, std::string> pick(gpu::Instance& instance, gpu::Surface* surface);

// Prints the pick's line when VEDA_GPU_LOG asks, or for the process's first pick by name
// among several adapters; hands the pick back.
Pick log(Pick pick, bool by_name, std::size_t candidates);

}  // namespace veda_gpu::pick
