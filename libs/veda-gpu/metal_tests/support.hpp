#pragma once
// A simulated Metal system with the native instance, adapter, device and queue on it.
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/submit.hpp>

#include <gpu/device.hpp>
#include <platform/sim/metal.hpp>

#include <cstdlib>
#include <optional>
#include <string>

namespace metal_test {

namespace mtl = platform::metal;
namespace sim = platform::sim::metal;

// Sets or unsets an environment variable for the scope.
class EnvVar {
 public:
  EnvVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~EnvVar() { set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

struct Installed {
  explicit Installed(sim::Setup setup = {}) { sim::install(std::move(setup)); }
  ~Installed() { sim::uninstall(); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

// One native device on a simulated machine; work completes by hand when `manual`.
struct Native {
  explicit Native(bool manual = false, sim::Setup setup = {}) : installed(std::move(setup)) {
    instance = veda_gpu::metal::instance();
    adapter = *instance->request_adapter({});
    device = *adapter->request_device({});
    queue = device->queue();
    sim::set_manual(metal(), manual);
  }
  mtl::Device& metal() const { return *veda_gpu::metal::metal_device(*device); }
  veda_gpu::metal::Shared& shared() const {
    return *static_cast<veda_gpu::metal::MetalDevice&>(*device).shared();
  }
  std::vector<std::string> log() const { return sim::command_log(metal()); }
  std::vector<std::string> take_log() const { return sim::take_command_log(metal()); }

  Installed installed;
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};

}  // namespace metal_test

#include <veda_gpu/metal/store.hpp>
#include <veda_gpu/metal/surface.hpp>

#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>

#include <map>
#include <regex>

namespace metal_test {

// A simulated layer with a native surface on it, configured on the device.
struct Window {
  Window(Native& native, std::uint32_t width, std::uint32_t height, std::uint32_t latency = 2)
      : layer(std::make_shared<mtl::Layer>()) {
    surface = *native.instance->create_surface(gpu::SurfaceTarget::simulated_layer(layer.get()));
    gpu::SurfaceConfiguration c;
    c.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_DST;
    c.format = gpu::TextureFormat::Bgra8Unorm;
    c.width = width;
    c.height = height;
    c.present_mode = gpu::PresentMode::Fifo;
    c.desired_maximum_frame_latency = latency;
    c.alpha_mode = gpu::CompositeAlphaMode::Opaque;
    surface->configure(*native.device, c);
  }
  std::shared_ptr<mtl::Layer> layer;
  std::shared_ptr<gpu::Surface> surface;
};

// Submission lines of a command log with command buffers renamed cb1, cb2... by first mention.
inline std::vector<std::string> submissions(const std::vector<std::string>& log) {
  static const std::regex line("^(encodeSignalEvent \\d+|presentDrawable|commit) (?:on )?(\\d+)$");
  std::map<std::string, int> names;
  std::vector<std::string> out;
  for (const auto& l : log) {
    std::smatch m;
    const bool made = l.rfind("commandBuffer ", 0) == 0;
    if (made) names.emplace(l.substr(14), static_cast<int>(names.size()) + 1);
    if (!std::regex_match(l, m, line)) continue;
    out.push_back(m[1].str() + " cb" + std::to_string(names[m[2].str()]));
  }
  return out;
}

inline std::shared_ptr<mtl::Device> metal_device_of(const Native& native) {
  return veda_gpu::metal::metal_device(*native.device);
}

// The bytes of the buffer's current storage.
inline std::vector<std::byte> contents(const std::shared_ptr<gpu::Buffer>& buffer) {
  auto raw = static_cast<veda_gpu::metal::MetalBuffer&>(*buffer).store()->current();
  return {raw->contents, raw->contents + raw->size};
}

// Lines of the log that start with the word.
inline std::size_t count_lines(const std::vector<std::string>& log, std::string_view word) {
  std::size_t n = 0;
  for (const auto& l : log) n += l.rfind(word, 0) == 0;
  return n;
}

}  // namespace metal_test
