#pragma once
// Which adapter a window's device is made on.
#include <veda_gpu/records.hpp>

#include <gpu/records.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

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
  std::uint8_t reason = 5;
  std::string reason_text = "lowest power";
  std::optional<std::string> display_pci;     // the GPU driving the display, when known
  std::optional<std::string> compositor_pci;  // the compositor's GPU, when known

  // True without a display identity, else whether the adapter drives the display.
  bool shows(const gpu::AdapterInfo& info) const;
  // False without a compositor identity, else whether the adapter is the compositor's GPU.
  bool on_compositor_device(const gpu::AdapterInfo& info) const;
};

// The adapter the GPU interface gives for the surface; "no GPU adapter: {}" when none.
std::expected<Pick, std::string> pick(gpu::Instance& instance, gpu::Surface* surface);

}  // namespace veda_gpu::pick
