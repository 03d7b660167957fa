#pragma once
// Controls of the simulated Metal: which devices the system has and which OS version it
// reports, when committed work completes and how, refused creations, live object counts, the
// command log, and what a layer shows.
#include <platform/metal.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim::metal {

struct DeviceSpec {
  std::string name = "Simulated GPU";
  bool unified_memory = true;
  bool counter_sampling = true;
};

struct Setup {
  std::vector<DeviceSpec> devices = {DeviceSpec{}};
  // What "kern.osproductversion" reads; none: the read fails.
  std::optional<std::string> os_version = "15.2";
};

// Gives the system these devices; until then (and after uninstall) it has none.
void install(Setup setup = {});
void uninstall();
void set_os_version(std::optional<std::string> version);

// Object kinds the simulation counts and can refuse to make.
enum class Kind : std::uint8_t {
  Buffer, Texture, CommandBuffer, BlitEncoder, CommandQueue, SharedEvent, Sampler,
  CounterSampleBuffer, Drawable, Library, RenderPipelineState, ComputePipelineState,
  RenderEncoder, ComputeEncoder, Count
};

// Committed work waits for complete() (true), or completes at commit (false, the default).
void set_manual(platform::metal::Device& device, bool manual);
// In manual mode, an untimed wait for a command buffer completes the work up to it (default
// true), so a waiting caller never hangs on a test that forgot to complete.
void set_complete_on_wait(platform::metal::Device& device, bool complete);
// Completes the oldest committed command buffers, all when no count is given; answers how
// many completed.
std::size_t complete(platform::metal::Device& device, std::optional<std::size_t> count = std::nullopt);
// Command buffers committed and not yet completed.
std::size_t in_flight(platform::metal::Device& device);
// The next n command buffers to complete end in the error status; their work does not run.
void fail_next(platform::metal::Device& device, std::size_t n = 1);
// The next creation of that kind answers nil.
void refuse_next(platform::metal::Device& device, Kind kind);
std::int64_t live(const platform::metal::Device& device, Kind kind);
// Every encoder call, commit, signal and present so far, one line each, in order; taking
// empties it.
std::vector<std::string> command_log(const platform::metal::Device& device);
std::vector<std::string> take_command_log(platform::metal::Device& device);

// The bytes of a metallib the simulation loads, listing these function names.
std::vector<std::byte> metallib(const std::vector<std::string>& function_names);
// The function names an MSL source defines (vertex, fragment and kernel), "namespace::name"
// inside a namespace.
std::vector<std::string> msl_functions(const std::string& source);

// A presented frame.
struct Frame {
  std::uint64_t width = 0, height = 0;
  platform::metal::PixelFormat format = 0;
  std::vector<std::byte> bytes;  // tightly packed rows
};

// What configure set on a layer.
struct LayerSettings {
  std::shared_ptr<platform::metal::Device> device;
  platform::metal::PixelFormat pixel_format = platform::metal::PIXEL_FORMAT_BGRA8_UNORM;
  bool framebuffer_only = true;
  std::optional<bool> opaque;  // none: never set
  std::uint64_t maximum_drawable_count = 3;
  std::uint64_t width = 0, height = 0;
  bool allows_next_drawable_timeout = true;
  bool display_sync_enabled = true;
};
LayerSettings settings(const platform::metal::Layer& layer);
// Drawables the layer hands out at once; none: its maximum drawable count.
void set_pool_size(platform::metal::Layer& layer, std::optional<std::uint64_t> size);
// Keeps presented frames in memory (the default keeps none).
void sink_to_memory(platform::metal::Layer& layer);
// Writes each presented frame as "frame-N.png" (N from 1) into the folder.
void sink_to_png(platform::metal::Layer& layer, std::string folder);
std::vector<Frame> frames(const platform::metal::Layer& layer);
// Writes a frame (bgra8 or rgba8) as a PNG; false when it could not.
bool write_png(const std::string& path, const Frame& frame);
std::uint64_t presented(const platform::metal::Layer& layer);
// Presents committed and not yet shown, now and at most so far.
std::uint64_t presents_in_flight(const platform::metal::Layer& layer);
std::uint64_t max_presents_in_flight(const platform::metal::Layer& layer);
// Drawables handed out and not yet given back.
std::uint64_t drawables_out(const platform::metal::Layer& layer);

}  // namespace platform::sim::metal
