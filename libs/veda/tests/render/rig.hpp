#pragma once
// A renderer on the recording device, and helpers that run frames and read the command log.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/recording.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/renderer.hpp>

namespace render_rig {

namespace inst = veda::render::instance;

inline inst::Instance rect(float x, float kind = 0) {
  inst::Instance r;
  r.rect = {x, 0, 4, 4};
  r.fill = {1, 1, 1, 1};
  r.params = {0, kind, 0, 0};
  return r;
}

inline std::vector<inst::Instance> rects(std::size_t n) {
  std::vector<inst::Instance> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(rect(static_cast<float>(i)));
  return out;
}

struct Rig {
  gpu::recording::Recording recording;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  rivi_rodu::atlas::Atlas atlas = rivi_rodu::atlas::Atlas::empty();
  std::unique_ptr<veda::render::Renderer> renderer;
  std::shared_ptr<gpu::Texture> target;
  std::size_t seen = 0;

  explicit Rig(gpu::recording::Script script = {},
               gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm, bool make = true)
      : recording(gpu::recording::create(std::move(script))) {
    auto adapter = recording.instance->enumerate_adapters().front();
    gpu::DeviceDescriptor d;
    d.required_features = adapter->features();
    d.required_limits = adapter->limits();
    device = *adapter->request_device(d);
    queue = device->queue();
    gpu::TextureDescriptor td;
    td.label = "target";
    td.width = 64;
    td.height = 64;
    td.format = format;
    td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
    target = device->create_texture(td);
    if (make) {
      renderer = veda::render::Renderer::new_classic(device, format);
      // The log shows the pinned pipelines where the frame that first needs them draws.
      renderer->set_pin_spawn([](std::function<void()> job) { job(); });
      renderer->set_pin_after(0);
    }
  }

  // Submitted work keeps its objects until a poll runs its callbacks.
  ~Rig() {
    renderer.reset();
    device->poll({true, std::nullopt, std::nullopt});
  }

  // The log lines since the last call.
  std::vector<std::string> fresh() {
    auto log = gpu::recording::command_log(*device);
    std::vector<std::string> out(log.begin() + static_cast<std::ptrdiff_t>(std::min(seen, log.size())), log.end());
    seen = log.size();
    return out;
  }

  void prepare(std::span<const inst::Instance> list) {
    renderer->prepare_with_precision(*device, *queue, atlas, list, 64, 64, false);
  }

  // One whole frame; the log lines it left.
  std::vector<std::string> frame(std::span<const inst::Instance> list) {
    fresh();
    prepare(list);
    auto encoder = device->create_command_encoder({"frame"});
    renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {0, 0, 0, 1}, std::nullopt);
    renderer->submit(*queue, encoder);
    device->poll({true, std::nullopt, std::nullopt});
    return fresh();
  }
};

// The lines that contain the text.
inline std::vector<std::string> lines_with(const std::vector<std::string>& log, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace render_rig
