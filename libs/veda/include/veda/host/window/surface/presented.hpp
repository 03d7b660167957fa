#pragma once
// The record of a window's last settled frame: what it drew and under which surface, so that a
// later timer frame whose step changed nothing can skip acquiring, encoding and presenting.
#include <veda/render/instance.hpp>

#include <base/clock.hpp>
#include <gpu/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window::surface::presented {

struct Presented {
  std::vector<render::instance::Instance> instances;  // empty when the compositor drew its own
  std::array<float, 4> clear{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint64_t, 2> atlas_generation{};
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
  float scale = 1;
  bool linear = false;
  bool alpha = false;
  bool draws_own = false;
  // The runtime's list as recorded: its buffer, its generation and the paint that made it.
  const void* list_data = nullptr;
  std::uint64_t list_generation = 0;
  std::uint64_t paint_frame = 0;

  // True only when the frame may be skipped: nothing is pending, no timer wake falls before the
  // next tick, and the surface, atlas and instance list are the recorded ones.
  static bool unchanged_core(const std::optional<Presented>& record, const runtime::RuntimeCore& core,
                             const gpu::SurfaceConfiguration& config, bool more,
                             std::optional<base::Instant> next_tick);
  // Whether the window settled after a presented frame; a settled frame is recorded when
  // allowed, any other answer drops the record.
  static bool settle_core(std::optional<Presented>& record, const runtime::RuntimeCore& core,
                          const gpu::SurfaceConfiguration& config, bool redraw, std::optional<base::Instant> next_tick,
                          bool record_allowed, bool draws_own);
  // Records the frame unconditionally.
  static void record_core(std::optional<Presented>& record, const runtime::RuntimeCore& core,
                          const gpu::SurfaceConfiguration& config, bool draws_own);
};

// The runtime's linear-blend flag: the runtime does not ask for linear blending yet.
bool runtime_linear(const runtime::RuntimeCore& core);
// The runtime composites with alpha: a translucent window.
bool runtime_alpha(const runtime::RuntimeCore& core);

}  // namespace veda::window::surface::presented
