#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/pick.hpp>

#include <base/debug_format.hpp>
#include <gpu/instance.hpp>
#include <zevo_zovi/env.hpp>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdio>

namespace veda_gpu::pick {
namespace {

std::atomic<bool> first_log{true};

std::string lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string_view reason_text(std::uint8_t reason) {
  switch (reason) {
    case 0: return gpu::ADAPTER_NAME_VARIABLE;
    case 1: return gpu::POWER_PREFERENCE_VARIABLE;
    case 2: return "the compositor's GPU";
    case 3: return "the GPU driving the primary display";
    case 4: return "the GPU a window would get (it drives the primary display)";
    default: return "lowest power";
  }
}

bool same_pci(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool Pick::shows(const gpu::AdapterInfo& info) const {
  return !display_pci || same_pci(*display_pci, info.pci_bus_id);
}

bool Pick::on_compositor_device(const gpu::AdapterInfo& info) const {
  return compositor_pci && same_pci(*compositor_pci, info.pci_bus_id);
}

Pick log(Pick pick, bool by_name, std::size_t candidates) {
  const auto asked = zevo_zovi::env::var_os("VEDA_GPU_LOG");
  const bool wanted = asked && *asked != "0";
  if (!wanted && !(by_name && candidates > 1 && first_log.exchange(false))) return pick;
  const auto info = pick.adapter->info();
  const bool native = dynamic_cast<const metal::MetalAdapter*>(pick.adapter.get()) != nullptr;
  fmt::print(stderr, "veda: GPU {} ({}; {}, {}{}): {}{}\n", base::debug_quote(info.name),
             native ? std::string_view("veda backend") : gpu::STOCK_PATH_NAME, gpu::backend_name(info.backend),
             gpu::device_type_name(info.device_type), info.pci_bus_id.empty() ? "" : ", " + info.pci_bus_id,
             reason_text(pick.reason),
             pick.compositor_pci ? fmt::format("; compositor on {}", *pick.compositor_pci) : std::string());
  return pick;
}

std::expected<Pick, std::string> pick(gpu::Instance& instance, gpu::Surface* surface) {
  const auto named = zevo_zovi::env::var(gpu::ADAPTER_NAME_VARIABLE);
  Pick result;
  if (!named) {
    gpu::RequestAdapterOptions options;
    options.compatible_surface = surface;
    if (auto preference = gpu::power_preference_from_env()) {
      options.power_preference = *preference;
      result.how = How::Preference;
      result.reason = 1;
    } else {
      options.power_preference = gpu::PowerPreference::LowPower;
    }
    auto adapter = instance.request_adapter(options);
    if (!adapter) return std::unexpected(fmt::format("no GPU adapter: {}", adapter.error()));
    result.adapter = std::move(*adapter);
    return log(std::move(result), false, 1);
  }
  auto adapters = instance.enumerate_adapters();
  const auto wanted = lower(*named);
  for (auto& adapter : adapters) {
    if (surface && !adapter->is_surface_supported(*surface)) continue;
    if (lower(adapter->info().name).find(wanted) == std::string::npos) continue;
    result.adapter = adapter;
    result.how = How::Named;
    result.reason = 0;
    const auto count = adapters.size();
    adapters.clear();
    return log(std::move(result), true, count);
  }
  const auto error = fmt::format("no GPU adapter matches {}={}", gpu::ADAPTER_NAME_VARIABLE, base::debug_quote(*named));
  fmt::print(stderr, "veda: no GPU: {}\n", error);
  return std::unexpected(error);
}

}  // namespace veda_gpu::pick
