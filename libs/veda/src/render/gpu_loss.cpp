#include <veda/render/gpu_loss.hpp>

#include <gpu/device.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace veda::render::gpu_loss {

std::optional<std::string> line_for(Printed& printed, std::string_view text) {
  std::lock_guard lock(printed.mutex);
  if (printed.stopped) return std::nullopt;
  if (std::find(printed.texts.begin(), printed.texts.end(), text) != printed.texts.end())
    return std::nullopt;
  if (printed.texts.size() >= MAX_DISTINCT) {
    printed.stopped = true;
    return fmt::format(
        "veda: {} distinct GPU errors went uncaptured; further uncaptured GPU errors are not "
        "shown",
        MAX_DISTINCT);
  }
  printed.texts.emplace_back(text);
  return fmt::format("veda: a GPU error went uncaptured: {}", text);
}

void log_uncaptured(gpu::Device& device) {
  auto printed = std::make_shared<Printed>();
  device.set_uncaptured_error_handler([printed](const gpu::Error& error) {
    if (auto line = line_for(*printed, error.message)) fmt::print(stderr, "{}\n", *line);
  });
}

}  // namespace veda::render::gpu_loss
