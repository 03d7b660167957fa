// The pipeline cache file: what a new device starts from, and when it is saved again.
#include <veda/render/device.hpp>
#include <veda/render/pipeline_cache.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

namespace cache_file = ::veda::render::pipeline_cache;

std::vector<std::byte> cache_bytes_of(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The driver's data as the recording adapter writes it: its header, then entries.
std::vector<std::byte> cache_driver_data(const gpu::AdapterInfo& adapter, std::size_t entries) {
  std::vector<std::byte> out(32 + entries, std::byte{0x11});
  const std::uint32_t words[] = {32, 1, adapter.vendor, adapter.device};
  std::memcpy(out.data(), words, sizeof words);
  std::memcpy(out.data() + 16, adapter.pipeline_cache_uuid.data(), 16);
  return out;
}

// An in-memory file and the store that reads and writes it.
struct CacheFile {
  std::optional<std::vector<std::byte>> bytes;
  int writes = 0;
  CacheFile() {
    cache_file::install({[this] { return bytes; },
                 [this](std::span<const std::byte> data) {
                   bytes = std::vector<std::byte>(data.begin(), data.end());
                   ++writes;
                 }});
  }
  ~CacheFile() { cache_file::install({}); }
};

gpu::AdapterInfo cache_adapter() {
  gpu::recording::AdapterScript script;
  script.info.vendor = 0x10005;
  script.info.device = 3;
  for (std::uint8_t i = 0; i < 16; ++i) script.info.pipeline_cache_uuid[i] = i;
  return script.info;
}

TEST(PipelineCacheFile, OnlyAWholeUnchangedFileOfThisDriverSeedsADevice) {
  const auto adapter = cache_adapter();
  auto other_build = adapter;
  other_build.pipeline_cache_uuid[15] ^= 0xff;
  const auto good = cache_driver_data(adapter, 200);
  const auto wrapped = cache_file::wrap(good);
  std::mt19937 random(7);
  std::vector<std::byte> noise(wrapped.size());
  for (auto& b : noise) b = static_cast<std::byte>(random());
  auto flipped = wrapped;
  flipped[flipped.size() - 3] ^= std::byte{1};
  auto longer = wrapped;
  longer.push_back(std::byte{0});
  struct Case {
    const char* what;
    std::optional<std::vector<std::byte>> file;
    bool taken;
  };
  const Case cases[] = {
      {"the saved file", wrapped, true},
      {"no file", std::nullopt, false},
      {"an empty file", std::vector<std::byte>{}, false},
      {"cut short", std::vector<std::byte>(wrapped.begin(), wrapped.end() - 10), false},
      {"cut inside its head", std::vector<std::byte>(wrapped.begin(), wrapped.begin() + 20), false},
      {"with a byte more", longer, false},
      {"a byte changed", flipped, false},
      {"random bytes", noise, false},
      {"another driver build", cache_file::wrap(cache_driver_data(other_build, 200)), false},
      {"the driver's data without our head", good, false},
      {"another magic", [&] {
         auto f = wrapped;
         f[3] = std::byte{'2'};
         return f;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CacheFile file;
    file.bytes = c.file;
    const auto seed = cache_file::saved_for(adapter);
    if (c.taken) EXPECT_EQ(seed, good);
    else EXPECT_TRUE(seed.empty());
  }
  EXPECT_EQ(cache_file::unwrap(cache_file::wrap({})), std::vector<std::byte>{});
  EXPECT_EQ(cache_file::unwrap(cache_file::wrap(cache_bytes_of({1, 2, 3}))), cache_bytes_of({1, 2, 3}));
}

// A device made through the framework starts from the file; the loop's end writes the cache
// only when it holds more than the file did.
TEST(PipelineCacheFile, ADeviceStartsFromTheFileAndOnlyMoreIsSavedAgain) {
  gpu::recording::Script script;
  script.adapters[0].info = cache_adapter();
  auto recording = gpu::recording::create(script);
  auto adapter = recording.instance->enumerate_adapters().front();
  CacheFile file;
  auto opened = ::veda::render::Gpu::device_on(*adapter, {});
  ASSERT_TRUE(opened) << opened.error();
  cache_file::save(*opened->first);
  ASSERT_EQ(file.writes, 1) << "a first run saves what its driver holds";
  ASSERT_TRUE(file.bytes);
  EXPECT_EQ(cache_file::unwrap(*file.bytes), opened->first->pipeline_cache_data());
  cache_file::save(*opened->first);
  EXPECT_EQ(file.writes, 1) << "nothing new";

  const auto richer = cache_driver_data(adapter->info(), 64);
  file.bytes = cache_file::wrap(richer);
  auto again = ::veda::render::Gpu::device_on(*adapter, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first->pipeline_cache_data(), richer) << "the recording driver took the saved data";
  cache_file::save(*again->first);
  EXPECT_EQ(file.writes, 1) << "what was read is not written back";

  file.bytes = cache_file::wrap(cache_driver_data(adapter->info(), 64));
  file.bytes->back() ^= std::byte{4};
  auto ignored = ::veda::render::Gpu::device_on(*adapter, {});
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->first->pipeline_cache_data().size(), 32u) << "a corrupt file leaves the cache empty";
}

}  // namespace
