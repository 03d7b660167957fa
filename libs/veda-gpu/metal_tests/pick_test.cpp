#include "support.hpp"

#include <veda_gpu/pick.hpp>

#include <gpu/instance.hpp>
#include <gpu/recording.hpp>
#include <gpu/surface.hpp>

#include <gtest/gtest.h>

namespace {

using namespace metal_test;
namespace pick = veda_gpu::pick;

sim::Setup two_gpus() {
  sim::Setup setup;
  setup.devices = {{"Apple M2 Pro", true, true}, {"Radeon Pro W6800X", false, true}};
  return setup;
}

TEST(AdapterPick, ByNameOrByPreference) {
  Installed installed(two_gpus());
  auto instance = veda_gpu::metal::instance();
  EnvVar log("VEDA_GPU_LOG", "0");
  struct Case {
    std::optional<std::string> name, preference;
    std::string adapter;
    std::uint8_t reason;
    pick::How how;
  };
  const Case cases[] = {
      {"apple", std::nullopt, "Apple M2 Pro", 0, pick::How::Named},
      {"RADEON", std::nullopt, "Radeon Pro W6800X", 0, pick::How::Named},
      {"", std::nullopt, "Apple M2 Pro", 0, pick::How::Named},
      {std::nullopt, std::nullopt, "Apple M2 Pro", 5, pick::How::Default},
      {std::nullopt, "high", "Radeon Pro W6800X", 1, pick::How::Preference},
      {std::nullopt, "low", "Apple M2 Pro", 1, pick::How::Preference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(no name)") + " / " + c.preference.value_or("(no preference)"));
    EnvVar name("GPU_ADAPTER_NAME", c.name);
    EnvVar preference("GPU_POWER_PREFERENCE", c.preference);
    auto picked = pick::pick(*instance, nullptr);
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(picked->adapter->info().name, c.adapter);
    EXPECT_EQ(picked->reason, c.reason);
    EXPECT_EQ(picked->how, c.how);
    EXPECT_FALSE(picked->compositor_pci);
    EXPECT_FALSE(picked->display_pci);
  }
}

TEST(AdapterPick, HighPerformanceOnAUnifiedMemoryMacStillGetsItsGpu) {
  Installed installed;
  auto instance = veda_gpu::metal::instance();
  gpu::RequestAdapterOptions options;
  options.power_preference = gpu::PowerPreference::HighPerformance;
  EXPECT_EQ((*instance->request_adapter(options))->info().name, "Simulated GPU");
}

TEST(AdapterPick, AMatchThatCannotPresentIsSkipped) {
  gpu::recording::Script script;
  script.adapters.resize(3);
  script.adapters[0].info.name = "Apple Offscreen";
  script.adapters[0].supports_surfaces = false;
  script.adapters[1].info.name = "Apple M2 Pro";
  script.adapters[2].info.name = "Other";
  auto rec = gpu::recording::create(script);
  auto surface = *rec.instance->create_surface(gpu::SurfaceTarget::offscreen());
  EnvVar log("VEDA_GPU_LOG", "0");
  for (const char* name : {"apple", ""}) {
    SCOPED_TRACE(name);
    EnvVar variable("GPU_ADAPTER_NAME", name);
    auto picked = pick::pick(*rec.instance, surface.get());
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->adapter->info().name, "Apple M2 Pro");
    EXPECT_EQ(picked->reason, 0);
  }
}

TEST(AdapterPick, NoMatchIsAnErrorAndALine) {
  Installed installed(two_gpus());
  auto instance = veda_gpu::metal::instance();
  EnvVar variable("GPU_ADAPTER_NAME", "nvidia \"x\"");
  testing::internal::CaptureStderr();
  auto picked = pick::pick(*instance, nullptr);
  const auto printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), "no GPU adapter matches GPU_ADAPTER_NAME=\"nvidia \\\"x\\\"\"");
  EXPECT_EQ(printed, "veda: no GPU: " + picked.error() + "\n");
}

TEST(AdapterPick, TheLogVariableAsksForTheLine) {
  Installed installed;
  auto instance = veda_gpu::metal::instance();
  EnvVar name("GPU_ADAPTER_NAME", std::nullopt);
  EnvVar preference("GPU_POWER_PREFERENCE", std::nullopt);
  struct Case {
    std::optional<std::string> log;
    std::string printed;
  };
  const std::string line = "veda: GPU \"Simulated GPU\" (veda backend; Metal, IntegratedGpu): lowest power\n";
  const Case cases[] = {{std::nullopt, ""}, {"0", ""}, {"00", line}, {"1", line}, {"", line}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.value_or("(unset)"));
    EnvVar log("VEDA_GPU_LOG", c.log);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pick::pick(*instance, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
  }
}

TEST(AdapterPick, TheLineNamesTheStockPathPciAndCompositor) {
  gpu::recording::Script script;
  script.adapters[0].info.name = "Lavapipe";
  script.adapters[0].info.backend = gpu::Backend::Vulkan;
  script.adapters[0].info.pci_bus_id = "0000:03:00.0";
  auto rec = gpu::recording::create(script);
  pick::Pick p;
  p.adapter = *rec.instance->request_adapter({});
  p.reason = 2;
  p.compositor_pci = "0000:03:00.0";
  EnvVar log("VEDA_GPU_LOG", "yes");
  testing::internal::CaptureStderr();
  (void)pick::log(p, false, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "veda: GPU \"Lavapipe\" (kiln; Vulkan, Cpu, 0000:03:00.0): the compositor's GPU; compositor on "
            "0000:03:00.0\n");
}

// The first pick by name among several adapters prints once per process: run in a child.
TEST(AdapterPickDeathTest, TheFirstPickByNamePrintsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Installed installed(two_gpus());
        auto instance = veda_gpu::metal::instance();
        EnvVar log("VEDA_GPU_LOG", std::nullopt);
        EnvVar name("GPU_ADAPTER_NAME", "radeon");
        testing::internal::CaptureStderr();
        (void)pick::pick(*instance, nullptr);
        (void)pick::pick(*instance, nullptr);
        const auto printed = testing::internal::GetCapturedStderr();
        std::exit(printed == "veda: GPU \"Radeon Pro W6800X\" (veda backend; Metal, DiscreteGpu): GPU_ADAPTER_NAME\n"
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(AdapterPick, SingleAdapterByNamePrintsNothing) {
  Installed installed;
  auto instance = veda_gpu::metal::instance();
  EnvVar log("VEDA_GPU_LOG", std::nullopt);
  EnvVar name("GPU_ADAPTER_NAME", "simulated");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pick::pick(*instance, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AdapterPick, SamePci) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"", "", false},
      {"0000:0A:00.0", "0000:0a:00.0", true},
      {"0000:0a:00.0", "0000:0a:00.00", false},
      {"0000:0a:00.0", "", false},
      {"ÄB", "äb", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(pick::same_pci(c.a, c.b), c.same);
  }
  pick::Pick p;
  gpu::AdapterInfo info;
  info.pci_bus_id = "0000:0A:00.0";
  EXPECT_TRUE(p.shows(info));
  EXPECT_FALSE(p.on_compositor_device(info));
  p.compositor_pci = "0000:0a:00.0";
  EXPECT_TRUE(p.on_compositor_device(info));
}

}  // namespace
