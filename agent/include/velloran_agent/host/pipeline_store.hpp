#pragma once
// Where the GPU driver's pipeline cache is kept between launches: "pipelines.bin" in the data
// folder's "cache" folder, written whole through the atomic state-file writer.
#include <filesystem>
#include <optional>

namespace velloran_agent::host {

// The cache file's path; none without a data folder.
std::optional<std::filesystem::path> pipeline_cache_path();
// Installs the file as the framework's pipeline cache store (nothing without a path).
void use_pipeline_cache(const std::optional<std::filesystem::path>& path);

}  // namespace velloran_agent::host
