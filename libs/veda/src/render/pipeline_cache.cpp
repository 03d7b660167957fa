#include <veda/render/pipeline_cache.hpp>

#include <blake3/blake3.hpp>
#include <gpu/device.hpp>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace veda::render::pipeline_cache {

namespace {

constexpr char MAGIC[4] = {'V', 'P', 'C', '1'};
constexpr std::size_t HEAD = sizeof MAGIC + 8 + blake3::OUT_LEN;

struct State {
  std::mutex mutex;
  Store store;
  // The size of the data last read or written: a device whose cache holds no more has
  // nothing new to save.
  std::size_t known = 0;
};

State& state() {
  static State s;
  return s;
}

blake3::Digest digest_of(std::span<const std::byte> data) {
  blake3::Hasher h;
  h.update(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  return h.finalize();
}

}  // namespace

void install(Store store) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.store = std::move(store);
  s.known = 0;
}

std::vector<std::byte> wrap(std::span<const std::byte> data) {
  std::vector<std::byte> out(HEAD + data.size());
  std::memcpy(out.data(), MAGIC, sizeof MAGIC);
  std::uint64_t size = data.size();
  for (int i = 0; i < 8; ++i) out[sizeof MAGIC + i] = static_cast<std::byte>((size >> (8 * i)) & 0xff);
  const auto digest = digest_of(data);
  std::memcpy(out.data() + sizeof MAGIC + 8, digest.data(), digest.size());
  if (!data.empty()) std::memcpy(out.data() + HEAD, data.data(), data.size());
  return out;
}

std::optional<std::vector<std::byte>> unwrap(std::span<const std::byte> file) {
  if (file.size() < HEAD || std::memcmp(file.data(), MAGIC, sizeof MAGIC) != 0) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size |= std::uint64_t(std::to_integer<std::uint8_t>(file[sizeof MAGIC + i])) << (8 * i);
  if (size != file.size() - HEAD) return std::nullopt;
  const auto data = file.subspan(HEAD);
  const auto digest = digest_of(data);
  if (std::memcmp(digest.data(), file.data() + sizeof MAGIC + 8, digest.size()) != 0) return std::nullopt;
  return std::vector<std::byte>(data.begin(), data.end());
}

std::vector<std::byte> saved_for(const gpu::AdapterInfo& adapter) {
  auto& s = state();
  std::function<std::optional<std::vector<std::byte>>()> load;
  {
    std::lock_guard lock(s.mutex);
    load = s.store.load;
  }
  if (!load) return {};
  auto file = load();
  if (!file) return {};
  auto data = unwrap(*file);
  if (!data || !gpu::pipeline_cache::fits(*data, adapter)) return {};
  std::lock_guard lock(s.mutex);
  s.known = std::max(s.known, data->size());
  return std::move(*data);
}

void save(const gpu::Device& device) {
  auto& s = state();
  std::function<void(std::span<const std::byte>)> write;
  std::size_t known = 0;
  {
    std::lock_guard lock(s.mutex);
    write = s.store.save;
    known = s.known;
  }
  if (!write || device.is_lost()) return;
  const auto data = device.pipeline_cache_data();
  if (data.size() <= known || !gpu::pipeline_cache::fits(data, device.adapter_info())) return;
  write(wrap(data));
  std::lock_guard lock(s.mutex);
  s.known = data.size();
}

}  // namespace veda::render::pipeline_cache
