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
