#include <veda_gpu/backend.hpp>
#include <veda_gpu/pick.hpp>

#include <gpu/instance.hpp>

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace veda_gpu {
namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// Linux has no native backend: every device belongs to the stock path.
bool metal::enabled() { return false; }
bool metal::module_ready(const gpu::ShaderModule&) { return false; }
void* metal::raw_device(const gpu::Device&) { return nullptr; }

gpu::Features backend::free_features(const gpu::Adapter&) { return {}; }
bool backend::serves(const gpu::Device&, gpu::Features) { return true; }

bool pick::Pick::shows(const gpu::AdapterInfo& info) const {
  return !display_pci || info.pci_bus_id == *display_pci;
}

bool pick::Pick::on_compositor_device(const gpu::AdapterInfo& info) const {
  return compositor_pci && info.pci_bus_id == *compositor_pci;
}

std::expected<pick::Pick, std::string> pick::pick(gpu::Instance& instance, gpu::Surface* surface) {
  gpu::RequestAdapterOptions options;
  options.compatible_surface = surface;
  Pick result;
  const char* named = std::getenv(std::string(gpu::ADAPTER_NAME_VARIABLE).c_str());
  if (named && *named) {
    result.how = How::Named;
  } else if (auto preference = gpu::power_preference_from_env()) {
    result.how = How::Preference;
    options.power_preference = *preference;
  }
  if (result.how == How::Named) {
    const std::string wanted = lower(named);
    for (auto& adapter : instance.enumerate_adapters())
      if (lower(adapter->info().name).find(wanted) != std::string::npos) {
        result.adapter = adapter;
        return result;
      }
    return std::unexpected(fmt::format("no GPU adapter: none is named like \"{}\"", named));
  }
  auto adapter = instance.request_adapter(options);
  if (!adapter) return std::unexpected(fmt::format("no GPU adapter: {}", adapter.error()));
  result.adapter = std::move(*adapter);
  return result;
}

}  // namespace veda_gpu
