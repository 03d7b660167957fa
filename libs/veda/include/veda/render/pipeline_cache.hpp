#pragma once
// The driver's pipeline cache across runs: the app says where the bytes live, a new device
// starts from the saved bytes when they are whole and name its driver, and the cache is saved
// again when the loop ends. A file that is cut short, changed, or from another driver or
// build of it is ignored: the device then starts with an empty cache.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace gpu {
class Device;
struct AdapterInfo;
}  // namespace gpu

namespace veda::render::pipeline_cache {

// Where the file's bytes are read and written; without one nothing is read or saved.
struct Store {
  std::function<std::optional<std::vector<std::byte>>()> load;
  std::function<void(std::span<const std::byte>)> save;
};
void install(Store store);

// The saved cache data for a new device on this adapter, or nothing when none fits.
std::vector<std::byte> saved_for(const gpu::AdapterInfo& adapter);
// Writes the device's cache when it holds more than what was read or written last.
void save(const gpu::Device& device);

// The file: "VPC1", the data's length (8 bytes, little-endian), its BLAKE3 digest, the data.
std::vector<std::byte> wrap(std::span<const std::byte> data);
// The data of a file made by wrap; nothing when it is not one, whole and unchanged.
std::optional<std::vector<std::byte>> unwrap(std::span<const std::byte> file);

}  // namespace veda::render::pipeline_cache
