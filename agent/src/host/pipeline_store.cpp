#include <velloran_agent/host/pipeline_store.hpp>

#include <velloran/config/config.hpp>
#include <velloran/state_file.hpp>

#include <veda/render/pipeline_cache.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace velloran_agent::host {

namespace {
// Larger files are no cache of ours: they are left unread.
constexpr std::uintmax_t LARGEST = 256u << 20;
}  // namespace

std::optional<std::filesystem::path> pipeline_cache_path() {
  auto folder = velloran::config::application_support_path("cache");
  if (!folder) return std::nullopt;
  return *folder / "pipelines.bin";
}

void use_pipeline_cache(const std::optional<std::filesystem::path>& path) {
  if (!path) {
    veda::render::pipeline_cache::install({});
    return;
  }
  veda::render::pipeline_cache::Store store;
  store.load = [path = *path]() -> std::optional<std::vector<std::byte>> {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > LARGEST) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* first = reinterpret_cast<const std::byte*>(bytes.data());
    return std::vector<std::byte>(first, first + bytes.size());
  };
  store.save = [path = *path](std::span<const std::byte> data) {
    const std::string_view content(reinterpret_cast<const char*>(data.data()), data.size());
    if (auto written = velloran::state_file::write_atomic_as(path, content, false); !written)
      std::fprintf(stderr, "%s\n",
                   fmt::format("could not save the GPU pipeline cache to {}: {}", path.string(),
                               written.error().message())
                       .c_str());
  };
  veda::render::pipeline_cache::install(std::move(store));
}

}  // namespace velloran_agent::host
