#include <veda_gpu/backend.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/submit.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <zevo_zovi/env.hpp>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace veda_gpu {
namespace {

constexpr std::string_view BACKEND_VARIABLE = "VEDA_GPU_BACKEND";
constexpr gpu::Features FREE = gpu::Feature::TimestampQuery | gpu::Feature::Immediates;

std::atomic<std::uint8_t> app_byte{0};

struct Missing {
  std::mutex mutex;
  gpu::Features features;
};
Missing& missing() {
  static Missing instance;
  return instance;
}
std::once_flag hand_over_notice;

bool is_native(const gpu::Device& device) { return dynamic_cast<const metal::MetalDevice*>(&device) != nullptr; }

}  // namespace

namespace backend {

std::uint8_t app_choice() {
  const auto b = app_byte.load(std::memory_order_acquire);
  return b == 1 || b == 2 ? b : 0;
}

void set_app_byte(std::uint8_t byte) { app_byte.store(byte, std::memory_order_release); }

void choose(GpuBackend backend) { app_byte.store(backend == GpuBackend::Stock ? 1 : 2, std::memory_order_release); }

GpuBackend current() {
  const auto value = zevo_zovi::env::var(BACKEND_VARIABLE);
  if (value == gpu::STOCK_PATH_NAME) return GpuBackend::Stock;
  if (value == "metal") return GpuBackend::Metal;
  if (app_choice() == 1) return GpuBackend::Stock;
  return GpuBackend::Metal;
}

bool stock_path_for(gpu::Features features) {
  const auto lacking = features.without(FREE);
  if (lacking.empty()) return false;
  const auto value = zevo_zovi::env::var(BACKEND_VARIABLE);
  if (value == gpu::STOCK_PATH_NAME || value == "metal" || app_choice() != 0) return false;
  // Without a Metal device the stock path draws anyway; nothing is handed over.
  if (platform::metal::copy_all_devices().empty()) return false;
  {
    auto& m = missing();
    std::lock_guard lock(m.mutex);
    m.features = lacking;
  }
  std::call_once(hand_over_notice, [&] {
    fmt::print(stderr, "veda: the compositor wants {}, which Veda's Metal backend lacks; drawing with {}\n",
               gpu::features_text(lacking), gpu::STOCK_PATH_NAME);
  });
  return true;
}

gpu::Features free_features(const gpu::Adapter& adapter) {
  return dynamic_cast<const metal::MetalAdapter*>(&adapter) ? FREE : gpu::Features{};
}

bool serves(const gpu::Device& device, gpu::Features features) {
  return !is_native(device) || !stock_path_for(features);
}

std::string describe(const gpu::Device& device) {
  const auto info = device.adapter_info();
  const bool native = is_native(device);
  const std::string name =
      native ? "Veda's Metal backend" : fmt::format("{} {}", gpu::STOCK_PATH_NAME, gpu::backend_name(info.backend));
  const auto value = zevo_zovi::env::var(BACKEND_VARIABLE);
  const auto chosen = app_choice();
  gpu::Features lacking;
  {
    auto& m = missing();
    std::lock_guard lock(m.mutex);
    lacking = m.features;
  }
  std::string reason;
  if (native) {
    reason = value == "metal" ? "VEDA_GPU_BACKEND=metal" : chosen == 2 ? "App::gpu_backend chose it" : "the default";
  } else if (value == gpu::STOCK_PATH_NAME) {
    reason = fmt::format("VEDA_GPU_BACKEND={}", gpu::STOCK_PATH_NAME);
  } else if (chosen == 1) {
    reason = "App::gpu_backend chose it";
  } else if (!lacking.empty()) {
    reason = fmt::format("a compositor wants {}, which Veda's Metal backend lacks", gpu::features_text(lacking));
  }
  if (reason.empty()) return fmt::format("{} on {}", name, info.name);
  return fmt::format("{} on {} ({})", name, info.name, reason);
}

}  // namespace backend

bool metal::enabled() {
  return backend::current() == GpuBackend::Metal && !platform::metal::copy_all_devices().empty();
}

void* metal::raw_device(const gpu::Device& device) { return metal::metal_device(device).get(); }

}  // namespace veda_gpu
