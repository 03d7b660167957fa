// Captures the renderer's pipelines on the simulated Metal and writes the built-in Metal
// library and its two tables as checked-in generated source, or checks that they are up to date.
//
//   metal-capture --write ROOT   rewrites ROOT/libs/veda-gpu/generated/*.inc
//   metal-capture --check ROOT   exits 1 when they differ from a fresh capture
//   metal-capture --serve        makes the pipelines again, counting the stages translated
//   metal-capture --frame        prints the command log of one renderer frame into a layer
//   metal-capture --compare DIR  draws that frame on the native device and on Vulkan, writes
//                                both as PNG into DIR and compares them
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/renderer.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_staging/buffer.hpp>

#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>
#include <gpu/vulkan.hpp>
#include <platform/sim/metal.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <expected>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sim = platform::sim::metal;
namespace inst = veda::render::instance;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Native {
  Native() {
    sim::install();
    instance = veda_gpu::metal::instance();
    auto adapter = *instance->request_adapter({});
    device = *adapter->request_device({});
  }
  ~Native() {
    device.reset();
    instance.reset();
    sim::uninstall();
  }
  veda_gpu::metal::Shared& shared() const { return *static_cast<veda_gpu::metal::MetalDevice&>(*device).shared(); }
  platform::metal::Device& metal() const { return *veda_gpu::metal::metal_device(*device); }
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
};

constexpr std::uint32_t SIDE = 64;
constexpr gpu::Color CLEAR{0.2, 0.4, 0.6, 1};

inst::Instance rect(std::array<float, 4> box, std::array<float, 4> fill, float kind = 0, float x = 0) {
  inst::Instance r;
  r.rect = box;
  r.fill = fill;
  r.params = {x, kind, 0, 0};
  return r;
}

// Three opaque squares, red, green and blue, apart.
std::vector<inst::Instance> frame_list() {
  return {rect({4, 8, 16, 16}, {1, 0, 0, 1}), rect({24, 8, 16, 16}, {0, 1, 0, 1}), rect({44, 8, 16, 16}, {0, 0, 1, 1})};
}

// Every pipeline the render core makes: the main one, its three features, the pipelines pinned
// to one kind (before and after the glyph-outline variant), the variant with its fill pass, and
// the backdrop blur; answers the stages translated.
std::uint64_t make_pipelines() {
  Native native;
  {
    auto renderer = veda::render::Renderer::new_classic(native.device, gpu::TextureFormat::Bgra8Unorm);
    for (std::uint32_t feature = 0; feature < 3; ++feature) renderer->build_feature(*native.device, feature);
    renderer->build_pinned();
    auto queue = native.device->queue();
    auto atlas = rivi_rodu::atlas::Atlas::empty();
    atlas.outlines.used = 2;  // a glyph wants its outline
    auto list = frame_list();
    list.push_back(rect({8, 32, 24, 24}, {0, 0, 0, 0}, 13, 4));
    renderer->prepare_with_precision(*native.device, *queue, atlas, list, SIDE, SIDE, false);
    renderer->build_pinned();
    native.device->poll({true, std::nullopt, std::nullopt});
  }
  return native.shared().translations.load();
}

// The frame into a simulated layer through the native surface; answers its command log
// from the encoder on, and the presented frame.
std::pair<std::vector<std::string>, sim::Frame> native_frame() {
  Native native;
  auto layer = std::make_shared<platform::metal::Layer>();
  sim::sink_to_memory(*layer);
  auto surface = *native.instance->create_surface(gpu::SurfaceTarget::simulated_layer(layer.get()));
  gpu::SurfaceConfiguration c;
  c.usage = gpu::texture_usage::RENDER_ATTACHMENT;
  c.format = gpu::TextureFormat::Bgra8Unorm;
  c.width = SIDE;
  c.height = SIDE;
  c.present_mode = gpu::PresentMode::Fifo;
  c.alpha_mode = gpu::CompositeAlphaMode::Opaque;
  surface->configure(*native.device, c);
  auto renderer = veda::render::Renderer::new_classic(native.device, gpu::TextureFormat::Bgra8Unorm);
  // Pinned pipelines made in the frame that needs them, so the log is the same every run.
  renderer->set_pin_spawn([](std::function<void()> job) { job(); });
  renderer->set_pin_after(0);
  auto queue = native.device->queue();
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  const auto list = frame_list();
  renderer->prepare_with_precision(*native.device, *queue, atlas, list, SIDE, SIDE, false);
  sim::take_command_log(native.metal());
  auto current = surface->get_current_texture();
  if (current.status != gpu::SurfaceStatus::Success) throw std::runtime_error("the layer gave no drawable");
  auto encoder = native.device->create_command_encoder({"frame"});
  renderer->draw_load(encoder, current.texture->texture()->create_view({}), gpu::LoadOp::Clear, CLEAR, std::nullopt);
  renderer->submit(*queue, encoder);
  current.texture->present();
  native.device->poll({true, std::nullopt, std::nullopt});
  auto log = sim::take_command_log(native.metal());
  const auto frames = sim::frames(*layer);
  if (frames.size() != 1) throw std::runtime_error(fmt::format("{} frames presented, not one", frames.size()));
  renderer.reset();
  surface.reset();
  return {std::move(log), frames[0]};
}

int frame() {
  for (const auto& line : native_frame().first) std::printf("%s\n", line.c_str());
  return 0;
}

struct Vulkan {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
  std::string why;  // why there is none
};

// Made once and never destroyed: the driver's allocations outlive an unloaded module.
const Vulkan& vulkan() {
  static const Vulkan* made = [] {
    auto* v = new Vulkan;
    auto instance = gpu::vulkan::create_instance();
    if (!instance) return v->why = instance.error(), v;
    v->instance = *instance;
    auto adapter = v->instance->request_adapter({});
    if (!adapter) return v->why = adapter.error(), v;
    gpu::DeviceDescriptor d;
    d.required_features = (*adapter)->features().without(gpu::Feature::PassthroughShaders);
    auto device = (*adapter)->request_device(d);
    if (!device) return v->why = device.error(), v;
    v->device = *device;
    return v;
  }();
  return *made;
}

// The same frame on the stock Vulkan path, read back as bgra8.
std::expected<sim::Frame, std::string> vulkan_frame() {
  const auto& vk = vulkan();
  if (!vk.device) return std::unexpected(vk.why);
  auto queue = vk.device->queue();
  auto renderer = veda::render::Renderer::new_classic(vk.device, gpu::TextureFormat::Bgra8Unorm);
  renderer->set_pin_spawn([](std::function<void()> job) { job(); });
  renderer->set_pin_after(0);
  gpu::TextureDescriptor td;
  td.label = "target";
  td.width = SIDE;
  td.height = SIDE;
  td.format = gpu::TextureFormat::Bgra8Unorm;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = vk.device->create_texture(td);
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  const auto list = frame_list();
  renderer->prepare_with_precision(*vk.device, *queue, atlas, list, SIDE, SIDE, false);
  auto encoder = vk.device->create_command_encoder({"frame"});
  renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, CLEAR, std::nullopt);
  veda_staging::buffer::Readback readback(*vk.device, "frame", SIDE, SIDE, 4);
  readback.copy_from_origin(*encoder, target, {});
  renderer->submit(*queue, encoder);
  readback.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  vk.device->poll({true, std::nullopt, std::nullopt});
  auto bytes = readback.try_take_mapped();
  if (!bytes) return std::unexpected("the Vulkan frame could not be read back");
  return sim::Frame{SIDE, SIDE, platform::metal::PIXEL_FORMAT_BGRA8_UNORM, std::move(*bytes)};
}

// Draws only log on the simulated Metal, so the native frame holds the pass's clear in host
// memory: it must equal the Vulkan frame wherever no square reaches (edges left out for
// antialiasing), while the Vulkan frame shows each square's fill.
int compare(const fs::path& dir) {
  const auto [log, native] = native_frame();
  auto vulkan = vulkan_frame();
  if (!vulkan) {
    std::fprintf(stderr, "metal-capture: no Vulkan device: %s\n", vulkan.error().c_str());
    return 2;
  }
  fs::create_directories(dir);
  if (!sim::write_png((dir / "native.png").string(), native) || !sim::write_png((dir / "vulkan.png").string(), *vulkan)) {
    std::fprintf(stderr, "metal-capture: cannot write the frames into %s\n", dir.c_str());
    return 2;
  }
  if (native.width != SIDE || native.height != SIDE || native.format != platform::metal::PIXEL_FORMAT_BGRA8_UNORM ||
      native.bytes.size() != vulkan->bytes.size()) {
    std::fprintf(stderr, "metal-capture: the native frame is %llux%llu format %u\n",
                 static_cast<unsigned long long>(native.width), static_cast<unsigned long long>(native.height),
                 static_cast<unsigned>(native.format));
    return 1;
  }
  const auto draws = std::ranges::count_if(log, [](const std::string& l) { return l.starts_with("drawPrimitives"); });
  const auto list = frame_list();
  std::size_t clear_equal = 0, outside = 0, filled = 0, inside = 0;
  for (std::uint32_t y = 0; y < SIDE; ++y)
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      const auto* n = &native.bytes[(y * SIDE + x) * 4];
      const auto* v = &vulkan->bytes[(y * SIDE + x) * 4];
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const inst::Instance* over = nullptr;
      bool edge = false;
      for (const auto& r : list) {
        const auto [rx, ry, rw, rh] = r.rect;
        if (px > rx - 1 && px < rx + rw + 1 && py > ry - 1 && py < ry + rh + 1) {
          const bool in = px > rx + 1 && px < rx + rw - 1 && py > ry + 1 && py < ry + rh - 1;
          if (in) over = &r;
          else edge = true;
        }
      }
      if (edge) continue;
      if (!over) {
        ++outside;
        clear_equal += std::equal(n, n + 4, v);
        continue;
      }
      ++inside;
      // bgra: the fill's channels at full strength.
      const auto& f = over->fill;
      const std::byte want[4] = {std::byte(f[2] * 255), std::byte(f[1] * 255), std::byte(f[0] * 255), std::byte(255)};
      filled += std::equal(want, want + 4, v);
    }
  std::printf("native draws logged: %td\n", draws);
  std::printf("outside the squares: %zu of %zu pixels equal\n", clear_equal, outside);
  std::printf("inside the squares on Vulkan: %zu of %zu pixels filled\n", filled, inside);
  return draws == 1 && clear_equal == outside && filled == inside && outside > 0 && inside > 0 ? 0 : 1;
}

// A capture row, "    ("k…", "m…::vs", &[(0, 1)], [0, 0, 0], &[]),", as a table initializer.
std::string row_initializer(const std::string& line, const fs::path& file) {
  static const std::regex row(R"re(^    \("(k[0-9a-f]{32})", "([^"]+)", &\[([^\]]*)\], \[(\d+), (\d+), (\d+)\], &\[([^\]]*)\]\),$)re");
  std::smatch m;
  const auto trimmed = line.substr(0, line.find_last_not_of('\n') + 1);
  if (!std::regex_match(trimmed, m, row)) throw std::runtime_error(fmt::format("{}: not a capture row", file.string()));
  std::vector<std::string> pairs;
  static const std::regex pair(R"(\((\d+), (\d+)\))");
  const auto sized = m[3].str();
  for (std::sregex_iterator it(sized.begin(), sized.end(), pair), end; it != end; ++it)
    pairs.push_back(fmt::format("{{{}, {}}}", (*it)[1].str(), (*it)[2].str()));
  std::vector<std::string> memory;
  const auto mem = m[7].str();
  static const std::regex number(R"(\d+)");
  for (std::sregex_iterator it(mem.begin(), mem.end(), number), end; it != end; ++it) memory.push_back(it->str());
  if (pairs.size() > 4 || memory.size() > 4) throw std::runtime_error(fmt::format("{}: more than four of a list", file.string()));
  return fmt::format("    {{\"{}\", \"{}\", {}, {{{{{}}}}}, {{{}, {}, {}}}, {}, {{{}}}}},\n", m[1].str(), m[2].str(), pairs.size(),
                     fmt::join(pairs, ", "), m[4].str(), m[5].str(), m[6].str(), memory.size(), fmt::join(memory, ", "));
}

struct Tables {
  std::string index, sources, library;
};

Tables tables_of(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& f : fs::directory_iterator(dir)) files.push_back(f.path());
  std::ranges::sort(files);
  const std::string head = "// Written by tools/metal-capture from a capture of the renderer's pipelines; do not edit.\n";
  Tables t{head, head, "// Written by tools/metal-capture; do not edit.\n"};
  std::set<std::string> functions;
  for (const auto& f : files) {
    const auto ext = f.extension().string();
    if (ext == ".row") t.index += row_initializer(read(f), f);
    if (ext == ".source") t.sources += fmt::format("    \"{}\",\n", f.stem().string());
    if (ext == ".metal")
      for (auto& name : sim::msl_functions(read(f))) functions.insert(name);
  }
  const auto bytes = sim::metallib({functions.begin(), functions.end()});
  std::vector<std::string> numbers;
  for (auto b : bytes) numbers.push_back(std::to_string(std::to_integer<unsigned>(b)));
  for (std::size_t i = 0; i < numbers.size(); i += 24) {
    const auto end = std::min(numbers.size(), i + 24);
    t.library += fmt::format("{},\n", fmt::join(numbers.begin() + static_cast<std::ptrdiff_t>(i),
                                                numbers.begin() + static_cast<std::ptrdiff_t>(end), ", "));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::string(argv[1]) == "--frame") return frame();
    if (argc == 3 && std::string(argv[1]) == "--compare") return compare(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "metal-capture: %s\n", e.what());
    return 2;
  }
  if (argc == 2 && std::string(argv[1]) == "--serve") {
    const auto translated = make_pipelines();
    std::printf("stages translated: %llu\n", static_cast<unsigned long long>(translated));
    return translated == 0 ? 0 : 1;
  }
  if (argc != 3 || (std::string(argv[1]) != "--write" && std::string(argv[1]) != "--check")) {
    std::fprintf(stderr, "usage: metal-capture --write|--check ROOT | --serve | --frame | --compare DIR\n");
    return 2;
  }
  const bool write = std::string(argv[1]) == "--write";
  const fs::path out = fs::path(argv[2]) / "libs/veda-gpu/generated";
  if (!fs::is_directory(out)) {
    std::fprintf(stderr, "metal-capture: no folder %s\n", out.c_str());
    return 2;
  }
  const auto dir = fs::temp_directory_path() / fmt::format("metal-capture-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Read once per process, so it is set before anything makes a pipeline.
  ::setenv("VEDA_METAL_CAPTURE", dir.c_str(), 1);
  try {
    make_pipelines();
    const auto t = tables_of(dir);
    fs::remove_all(dir);
    const std::pair<const char*, const std::string*> files[] = {
        {"index.inc", &t.index}, {"sources.inc", &t.sources}, {"library.inc", &t.library}};
    bool stale = false;
    for (const auto& [name, text] : files) {
      if (write) {
        std::ofstream(out / name, std::ios::binary | std::ios::trunc) << *text;
      } else if (read(out / name) != *text) {
        std::fprintf(stderr, "metal-capture: %s is out of date\n", (out / name).c_str());
        stale = true;
      }
    }
    if (stale) {
      std::fprintf(stderr,
                   "A renderer shader or the way the native backend keys it changed without the built-in Metal "
                   "library: run tools/metal-capture (metal_capture --write <source root>) and commit "
                   "libs/veda-gpu/generated.\n");
      return 1;
    }
  } catch (const std::exception& e) {
    fs::remove_all(dir);
    std::fprintf(stderr, "metal-capture: %s\n", e.what());
    return 2;
  }
  return 0;
}
