#include <veda/render/kept.hpp>

#include <gpu/device.hpp>

#include <map>
#include <mutex>
#include <vector>

namespace veda::render::kept {

namespace {

struct Store {
  std::weak_ptr<const gpu::Device> device;
  std::map<std::string, std::shared_ptr<void>, std::less<>> objects;
};

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::vector<Store>& stores() {
  static std::vector<Store> s;
  return s;
}

// Stores of devices that have gone hold their driver objects alive: they go first.
Store* store_of(const gpu::Device& device, bool make) {
  auto& all = stores();
  std::erase_if(all, [](const Store& s) { return s.device.expired(); });
  for (auto& s : all)
    if (s.device.lock().get() == &device) return &s;
  if (!make) return nullptr;
  auto weak = device.weak_from_this();
  if (weak.expired()) return nullptr;  // not owned by a shared pointer: nothing to tie to
  all.push_back(Store{std::move(weak), {}});
  return &all.back();
}

}  // namespace

std::shared_ptr<void> find(const gpu::Device& device, const std::string& key) {
  std::lock_guard lock(mutex());
  auto* s = store_of(device, false);
  if (!s) return nullptr;
  const auto it = s->objects.find(key);
  return it == s->objects.end() ? nullptr : it->second;
}

std::shared_ptr<void> keep(const gpu::Device& device, const std::string& key, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex());
  auto* s = store_of(device, true);
  if (!s) return object;
  return s->objects.try_emplace(key, std::move(object)).first->second;
}

bool release(const gpu::Device& device, const std::string& key) {
  std::shared_ptr<void> going;  // let go of outside the lock: a pipeline's driver teardown is slow
  {
    std::lock_guard lock(mutex());
    auto* s = store_of(device, false);
    if (!s) return false;
    const auto it = s->objects.find(key);
    if (it == s->objects.end() || it->second.use_count() != 1) return false;
    going = std::move(it->second);
    s->objects.erase(it);
  }
  return true;
}

std::size_t count(const gpu::Device& device) {
  std::lock_guard lock(mutex());
  auto* s = store_of(device, false);
  return s ? s->objects.size() : 0;
}

}  // namespace veda::render::kept
