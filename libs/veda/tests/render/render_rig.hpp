// A recording device with a stand-in shader module, shared by the GPU tests of the renderer.
#pragma once

#include <gtest/gtest.h>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace veda::render::render_test {

// Enough of SPIR-V for the recording device, which checks only the header.
inline constexpr std::array<std::uint32_t, 5> STAND_IN_WORDS = {0x07230203u, 0x00010000u, 0, 1, 0};

struct Rig {
  gpu::recording::Recording rec;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  explicit Rig(gpu::recording::Script script = {}) : rec(gpu::recording::create(script)) {
    auto adapter = rec.instance->request_adapter({});
    device = *(*adapter)->request_device({});
    queue = device->queue();
  }
  // Submitted command buffers hold their resources, which hold the device, until polled.
  ~Rig() { (void)device->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt}); }

  // A module with the entries "vs" and "fs".
  std::shared_ptr<gpu::ShaderModule> module() {
    gpu::ShaderModuleDescriptor d;
    d.label = "stand-in";
    d.units = {{gpu::ShaderStage::Vertex, "vs", STAND_IN_WORDS, ""},
               {gpu::ShaderStage::Fragment, "fs", STAND_IN_WORDS, ""}};
    return device->create_shader_module(d);
  }
  std::shared_ptr<gpu::PipelineLayout> layout() {
    return device->create_pipeline_layout({"stand-in", {}, 0});
  }

  // The command log lines that start with `prefix`.
  std::vector<std::string> log(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (auto& line : gpu::recording::command_log(*device))
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

}  // namespace veda::render::render_test
