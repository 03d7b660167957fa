// Opening a device: the shared instance, the adapter for translucent windows, the fallback when
// an adapter makes no device, and the reports a device installs.
#include <gmock/gmock.h>

#include <veda/render/device.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>
#include <gpu/surface.hpp>
#include <veda_gpu/pick.hpp>

#include <cstdlib>

namespace veda::render {
namespace {

using gpu::CompositeAlphaMode;
using gpu::DeviceType;

struct Ad {
  const char* name;
  DeviceType type;
  std::vector<CompositeAlphaMode> modes = {CompositeAlphaMode::Opaque};
  const char* refuse = nullptr;
  const char* pci = "";
};

gpu::recording::Recording scripted(const std::vector<Ad>& table) {
  gpu::recording::Script script;
  script.adapters.clear();
  for (const auto& a : table) {
    gpu::recording::AdapterScript s;
    s.info.name = a.name;
    s.info.device_type = a.type;
    s.info.backend = gpu::Backend::Vulkan;
    s.info.pci_bus_id = a.pci;
    s.alpha_modes = a.modes;
    if (a.refuse) s.refuse_device = a.refuse;
    script.adapters.push_back(std::move(s));
  }
  return gpu::recording::create(script);
}

std::shared_ptr<gpu::Surface> offscreen(gpu::Instance& instance) {
  auto surface = instance.create_surface(gpu::SurfaceTarget::offscreen());
  EXPECT_TRUE(surface);
  return *surface;
}

// Sets an environment variable for one scope.
struct Env {
  std::string name;
  Env(std::string_view n, const char* value) : name(n) { setenv(name.c_str(), value, 1); }
  ~Env() { unsetenv(name.c_str()); }
};

constexpr auto PREMUL = CompositeAlphaMode::PreMultiplied;
constexpr auto POSTMUL = CompositeAlphaMode::PostMultiplied;

TEST(Gpu, WindowsShareOneInstance) {
  auto first = Gpu::gpu_instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Gpu::gpu_instance(), first);
  // The renderer's limits and features are within what a real adapter offers.
  auto headless = Gpu::try_for(first, nullptr, {}, false);
  ASSERT_TRUE(headless) << headless.error();
  EXPECT_EQ(headless->instance, first);
  EXPECT_TRUE(headless->device->features().contains(headless->adapter->features() & OPTIONAL_FEATURES));
}

TEST(Gpu, TranslucentWindowsGetAnAdapterThatPresentsTranslucently) {
  struct Case {
    const char* name;
    std::vector<Ad> adapters;
    bool translucent;
    const char* chosen;
  };
  const Case cases[] = {
      {"opaque default replaced",
       {{"Opaque", DeviceType::IntegratedGpu}, {"Clear", DeviceType::DiscreteGpu, {PREMUL}}},
       true, "Clear"},
      {"only software adapters besides the GPU",
       {{"Opaque", DeviceType::IntegratedGpu}, {"Soft", DeviceType::Cpu, {PREMUL}}},
       true, "Opaque"},
      {"integrated before discrete",
       {{"Opaque", DeviceType::IntegratedGpu},
        {"Big", DeviceType::DiscreteGpu, {PREMUL}},
        {"Small", DeviceType::IntegratedGpu, {POSTMUL}}},
       true, "Small"},
      {"an opaque window keeps the default",
       {{"Opaque", DeviceType::IntegratedGpu}, {"Clear", DeviceType::DiscreteGpu, {PREMUL}}},
       false, "Opaque"},
      {"a translucent default is kept",
       {{"Inherits", DeviceType::IntegratedGpu, {CompositeAlphaMode::Inherit}},
        {"Clear", DeviceType::DiscreteGpu, {PREMUL}}},
       true, "Inherits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = scripted(c.adapters);
    auto surface = offscreen(*rec.instance);
    auto made = Gpu::try_for(rec.instance, surface.get(), {}, c.translucent);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->adapter->info().name, c.chosen);
    EXPECT_EQ(made->device->adapter_info().name, c.chosen);
    EXPECT_EQ(made->instance, rec.instance);
    EXPECT_FALSE(made->is_lost());
  }
}

TEST(Gpu, PreferSortsByCompositorAndDisplay) {
  auto rec = scripted({{"Opaque", DeviceType::IntegratedGpu, {CompositeAlphaMode::Opaque}, nullptr, "0:1"},
                       {"Small", DeviceType::IntegratedGpu, {POSTMUL}, nullptr, "0:2"},
                       {"Big", DeviceType::DiscreteGpu, {PREMUL}, nullptr, "0:3"}});
  auto surface = offscreen(*rec.instance);
  auto adapters = rec.instance->enumerate_adapters();
  struct Case {
    const char* name;
    std::optional<std::string> display, compositor;
    const char* chosen;
  };
  const Case cases[] = {
      {"by type", {}, {}, "Small"},
      {"the compositor's device first", {}, "0:3", "Big"},
      {"only adapters driving the display", "0:3", {}, "Big"},
      {"none drives the display", "0:9", {}, "Opaque"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    veda_gpu::pick::Pick pick;
    pick.adapter = adapters[0];
    pick.display_pci = c.display;
    pick.compositor_pci = c.compositor;
    EXPECT_EQ(translucency::prefer(*rec.instance, *surface, pick)->info().name, c.chosen);
  }
}

TEST(Gpu, AlphaModeForTranslucentSurfaces) {
  struct Case {
    std::vector<CompositeAlphaMode> modes;
    std::optional<CompositeAlphaMode> mode;
  };
  const Case cases[] = {
      {{CompositeAlphaMode::Opaque, CompositeAlphaMode::Auto}, std::nullopt},
      {{CompositeAlphaMode::Inherit, POSTMUL}, POSTMUL},
      {{CompositeAlphaMode::Inherit, POSTMUL, PREMUL}, PREMUL},
      {{CompositeAlphaMode::Inherit}, CompositeAlphaMode::Inherit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modes.size());
    auto rec = scripted({{"Only", DeviceType::IntegratedGpu, c.modes}});
    auto surface = offscreen(*rec.instance);
    EXPECT_EQ(translucency::mode(*surface, *rec.instance->enumerate_adapters()[0]), c.mode);
  }
}

TEST(Gpu, AnAdapterThatMakesNoDeviceIsReplacedUnlessNamed) {
  // The pick asks for the low-power adapter first: here the one that makes no device.
  const std::vector<Ad> table = {{"Big", DeviceType::IntegratedGpu, {PREMUL}, "the GPU is busy"},
                                 {"Soft", DeviceType::Cpu},
                                 {"Small", DeviceType::IntegratedGpu, {PREMUL}}};
  {
    auto rec = scripted(table);
    auto surface = offscreen(*rec.instance);
    testing::internal::CaptureStderr();
    auto made = Gpu::try_for(rec.instance, surface.get(), {}, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veda: Big (Vulkan) made no device (no GPU device: the GPU is busy); using Small\n");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->adapter->info().name, "Small");
  }
  {
    Env named(gpu::ADAPTER_NAME_VARIABLE, "big");
    auto rec = scripted(table);
    auto surface = offscreen(*rec.instance);
    testing::internal::CaptureStderr();
    auto made = Gpu::try_for(rec.instance, surface.get(), {}, false);
    // The process's first pick by name among several adapters may print its line; nothing else.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), ::testing::Not(::testing::HasSubstr("made no device")));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "no GPU device: the GPU is busy");
  }
  {
    auto rec = scripted({{"Big", DeviceType::DiscreteGpu, {PREMUL}, "the GPU is busy"}});
    EXPECT_EQ(Gpu::try_for(rec.instance, nullptr, {}, false).error(),
              "no GPU device: the GPU is busy");
  }
}

TEST(Gpu, OnlyWindowDevicesReportUncapturedErrors) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window);
    auto rec = scripted({{"Only", DeviceType::IntegratedGpu}});
    auto surface = offscreen(*rec.instance);
    auto made = Gpu::try_for(rec.instance, window ? surface.get() : nullptr, {}, false);
    ASSERT_TRUE(made);
    testing::internal::CaptureStderr();
    gpu::recording::raise_error(*made->device, {gpu::ErrorFilter::Validation, "a bad bind"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              window ? "veda: a GPU error went uncaptured: a bad bind\n" : "");
  }
}

TEST(Gpu, ALostDeviceSetsTheFlagAndSaysSoOnce) {
  auto rec = scripted({{"Only", DeviceType::IntegratedGpu}});
  auto made = Gpu::try_for(rec.instance, nullptr, {}, false);
  ASSERT_TRUE(made);
  testing::internal::CaptureStderr();
  gpu::recording::lose_device(*made->device, "unplugged");
  gpu::recording::lose_device(*made->device, "unplugged again");
  (void)made->device->poll({});  // joins the callback's thread
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "veda: the GPU device was lost (Unknown): unplugged\n");
  EXPECT_TRUE(made->is_lost());
}

TEST(Gpu, WhetherADeviceServesAWindow) {
  gpu::recording::Script script;
  script.adapters[0].alpha_modes = {CompositeAlphaMode::Opaque};
  auto rec = gpu::recording::create(script);
  auto surface = offscreen(*rec.instance);
  auto adapter = rec.instance->enumerate_adapters()[0];
  auto full = Gpu::device_on(*adapter, {});
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->first->features().contains(gpu::Feature::DualSourceBlending));
  auto bare = adapter->request_device({});  // without the optional features
  ASSERT_TRUE(bare);
  const Gpu with = Gpu::made(rec.instance, adapter, full->first, full->second, false);
  const Gpu without = Gpu::made(rec.instance, adapter, *bare, (*bare)->queue(), false);
  struct Case {
    const char* name;
    const Gpu& gpu;
    gpu::Features features;
    bool translucent;
    bool serves;
  };
  const Case cases[] = {
      {"everything there", with, gpu::Feature::DualSourceBlending, false, true},
      {"a feature the device was made without", without, gpu::Feature::DualSourceBlending, false, false},
      {"a feature the adapter lacks too", without, gpu::Feature::PassthroughShaders, false, true},
      {"translucent on an opaque surface", with, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translucency::serves(c.gpu, *surface, c.features, c.translucent), c.serves);
  }
}

}  // namespace
}  // namespace veda::render
