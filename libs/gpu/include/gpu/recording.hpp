// An implementation in host memory that keeps a command log and takes injected faults.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gpu/instance.hpp>

namespace gpu {
class Device;
}

namespace gpu::recording {

// One scripted adapter.
struct AdapterScript {
  AdapterInfo info = [] {
    AdapterInfo i;
    i.name = "Recording Adapter";
    i.device_type = DeviceType::Cpu;
    return i;
  }();
  Features features = Feature::DualSourceBlending | Feature::TimestampQuery | Feature::Immediates;
  Limits limits = [] {
    Limits l;
    l.max_immediate_size = 128;
    return l;
  }();
  bool supports_surfaces = true;
  std::vector<CompositeAlphaMode> alpha_modes = {CompositeAlphaMode::Opaque};
  std::vector<TextureFormat> surface_formats = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
  // When set, request_device fails with this text.
  std::optional<std::string> refuse_device;
};

struct Script {
  std::vector<AdapterScript> adapters = {AdapterScript{}};
  // Submitted work completes at once; otherwise only through complete_work.
  bool auto_complete = true;
};

// Picks a creation call to refuse: by label, or by ordinal (0-based, counted per kind).
struct Refusal {
  std::string label;
  std::optional<std::uint32_t> ordinal;
  ErrorFilter kind = ErrorFilter::Validation;
  std::string reason = "refused by the test";
};

// Where a submit is when a submit watch hears of it.
enum class SubmitStep : std::uint8_t {
  Taken,     // its number is taken, the submit lock held, and the device has not its work yet
  Returned,  // the submit returned and let the lock go
};

// The faults and controls of one recording instance; shared by its devices.
class Control {
 public:
  virtual ~Control() = default;
  virtual void refuse_shader_module(Refusal refusal) = 0;
  virtual void refuse_pipeline(Refusal refusal) = 0;
  // Loses the device at the n-th submit (1-based) of any device of this instance.
  virtual void lose_at_submit(std::uint32_t n) = 0;
  // The n-th mapping (1-based, counted over the instance) answers an error.
  virtual void fail_mapping(std::uint32_t n) = 0;
  // Buffers and textures beyond this many live bytes are out-of-memory errors.
  virtual void set_memory_budget(std::uint64_t bytes) = 0;
  // The next answers of get_current_texture, in order (then Success again).
  virtual void surface_answers(std::vector<SurfaceStatus> answers) = 0;
  // Runs on the submitting thread at each queue submit (none: stops watching): Taken for one the
  // device runs, Returned for every one, refused ones too. A watch may block a thread to order
  // two threads' submits; it must not submit itself.
  virtual void watch_submits(std::function<void(std::uint64_t index, SubmitStep step)> watch) = 0;
};

struct Recording {
  std::shared_ptr<Instance> instance;
  std::shared_ptr<Control> control;
};

Recording create(Script script = {});

// Device controls; each panics when the device is not a recording one.
// Loses the device now; the lost callback runs on a thread of its own, joined by the next poll.
void lose_device(Device& device, std::string message);
// Raises an error as if the device had found it (scopes, then the uncaptured handler).
void raise_error(Device& device, Error error);
// Completes submitted work up to that submission (all: none given).
void complete_work(Device& device, std::optional<std::uint64_t> up_to = std::nullopt);
// The commands executed so far, one line each.
std::vector<std::string> command_log(const Device& device);

}  // namespace gpu::recording
