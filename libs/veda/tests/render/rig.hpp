#pragma once
// A renderer on the recording device, with stand-in shader texts whose entries the recording
// device accepts, and helpers that run frames and read the command log.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/recording.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/variant.hpp>

namespace render_rig {

namespace inst = veda::render::instance;

inline constexpr std::uint32_t FAKE_SPIRV[5] = {0x07230203u, 0x00010600u, 0, 8, 0};

inline std::vector<gpu::ShaderUnit> fake_units(std::string_view text) {
  return {{gpu::ShaderStage::Vertex, "vs", FAKE_SPIRV, text},
          {gpu::ShaderStage::Fragment, "fs", FAKE_SPIRV, text}};
}

inline const std::string CLASSIC = "#version 450\n// classic uber\nvoid main() {}\n";
inline const std::string OUTLINE =
    "#version 450\nconst bool OUTLINE_SUBPIXEL = false;\nvoid main() {\n}\n"
    "const bool OUTLINE_SUBPIXEL = false;\nvoid main() {\n}\n";
inline const std::string DUAL_FRAGMENT = "void main() { fs_premul(); }\n";

// The texts as the build would have compiled them; `outline_known` false leaves the outline
// text out of the compiled set, so compiling it fails like a text the build never saw.
inline void install_programs(bool outline_known = true) {
  veda::render::variant::set_texts({CLASSIC, OUTLINE, DUAL_FRAGMENT});
  veda::render::variant::add_program(CLASSIC, fake_units(CLASSIC));
  veda::render::variant::add_program(OUTLINE, outline_known ? fake_units(OUTLINE)
                                                            : std::vector<gpu::ShaderUnit>{});
  if (auto dual = veda::render::variant::dual_wgsl())
    veda::render::variant::add_program(*dual, fake_units(*dual));
}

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
    install_programs();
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
    if (make) renderer = veda::render::Renderer::new_classic(device, format);
  }

  // Submitted work keeps its objects until a poll runs its callbacks.
  ~Rig() {
    renderer.reset();
    device->poll({true, std::nullopt});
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
    device->poll({true, std::nullopt});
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
