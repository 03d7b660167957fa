// Captures the renderer's pipelines on the simulated Metal and writes the built-in Metal
// library and its two tables as checked-in source, or checks that they are up to date.
//
//   metal-capture --write ROOT   rewrites ROOT/libs/veda-gpu/builtin/*.inc
//   metal-capture --check ROOT   exits 1 when they differ from a fresh capture
//   metal-capture --serve        makes the pipelines again from the built-in library only
//   metal-capture --frame        prints the command log of one renderer frame
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/renderer.hpp>
#include <veda_gpu/metal/device.hpp>

#include <platform/sim/metal.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sim = platform::sim::metal;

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
    sim::uninstall();
  }
  veda_gpu::metal::Shared& shared() const { return *static_cast<veda_gpu::metal::MetalDevice&>(*device).shared(); }
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
};

std::unique_ptr<veda::render::Renderer> renderer_with_features(Native& native) {
  auto renderer = veda::render::Renderer::new_classic(native.device, gpu::TextureFormat::Bgra8Unorm);
  for (std::uint32_t feature = 0; feature < 3; ++feature) renderer->build_feature(*native.device, feature);
  return renderer;
}

// The renderer's pipelines, made once on a native device; answers the stages translated.
std::uint64_t make_pipelines() {
  Native native;
  renderer_with_features(native).reset();
  return native.shared().translations.load();
}

int frame() {
  Native native;
  auto renderer = veda::render::Renderer::new_classic(native.device, gpu::TextureFormat::Bgra8Unorm);
  auto queue = native.device->queue();
  gpu::TextureDescriptor td;
  td.label = "target";
  td.width = 64;
  td.height = 64;
  td.format = gpu::TextureFormat::Bgra8Unorm;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = native.device->create_texture(td);
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  std::vector<veda::render::instance::Instance> list(3);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].rect = {8.0f * static_cast<float>(i), 4, 16, 16};
    list[i].fill = {1, 1, 1, 1};
  }
  auto& metal = *veda_gpu::metal::metal_device(*native.device);
  renderer->prepare_with_precision(*native.device, *queue, atlas, list, 64, 64, false);
  sim::take_command_log(metal);
  auto encoder = native.device->create_command_encoder({"frame"});
  renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {0, 0, 0, 1}, std::nullopt);
  renderer->submit(*queue, encoder);
  native.device->poll({true, std::nullopt, std::nullopt});
  for (const auto& line : sim::take_command_log(metal)) std::printf("%s\n", line.c_str());
  renderer.reset();
  return 0;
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
  if (argc == 2 && std::string(argv[1]) == "--frame") return frame();
  if (argc == 2 && std::string(argv[1]) == "--serve") {
    const auto translated = make_pipelines();
    std::printf("stages translated: %llu\n", static_cast<unsigned long long>(translated));
    return translated == 0 ? 0 : 1;
  }
  if (argc != 3 || (std::string(argv[1]) != "--write" && std::string(argv[1]) != "--check")) {
    std::fprintf(stderr, "usage: metal-capture --write|--check ROOT | --serve | --frame\n");
    return 2;
  }
  const bool write = std::string(argv[1]) == "--write";
  const fs::path out = fs::path(argv[2]) / "libs/veda-gpu/builtin";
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
                   "library: run tools/metal-capture (metal-capture --write <source root>) and commit "
                   "libs/veda-gpu/builtin.\n");
      return 1;
    }
  } catch (const std::exception& e) {
    fs::remove_all(dir);
    std::fprintf(stderr, "metal-capture: %s\n", e.what());
    return 2;
  }
  return 0;
}
