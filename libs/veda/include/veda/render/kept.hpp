#pragma once
// GPU objects made once per device and kept for as long as the device lives: the shader
// modules, layouts and pipelines that every renderer on the device would otherwise build again
// (a window's, each overlay's, the warm one). Only valid objects are kept, so a refused one is
// asked for again the next time.
#include <cstddef>
#include <memory>
#include <string>

namespace gpu {
class Device;
}

namespace veda::render::kept {

// The object kept under the key on this device, if any.
std::shared_ptr<void> find(const gpu::Device& device, const std::string& key);
// Keeps the object under the key unless another is kept there already; answers the kept one.
std::shared_ptr<void> keep(const gpu::Device& device, const std::string& key, std::shared_ptr<void> object);
// Lets go of the object under the key when nothing but the store holds it; answers whether it
// went. A later use makes it again.
bool release(const gpu::Device& device, const std::string& key);
// How many objects the device keeps (none for a device that has gone).
std::size_t count(const gpu::Device& device);

// The kept object of type T under the key, made (outside any lock) when there is none.
template <class T, class Make>
std::shared_ptr<T> get(gpu::Device& device, const std::string& key, Make&& make) {
  if (auto hit = find(device, key)) return std::static_pointer_cast<T>(hit);
  std::shared_ptr<T> made = make();
  if (!made || !made->is_valid()) return made;
  return std::static_pointer_cast<T>(keep(device, key, made));
}

}  // namespace veda::render::kept
