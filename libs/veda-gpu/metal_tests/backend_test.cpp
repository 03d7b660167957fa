#include "support.hpp"

#include <veda_gpu/backend.hpp>

#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <gtest/gtest.h>

namespace {

using namespace metal_test;
using veda_gpu::GpuBackend;
namespace backend = veda_gpu::backend;

struct AppByte {
  explicit AppByte(std::uint8_t byte) { backend::set_app_byte(byte); }
  ~AppByte() { backend::set_app_byte(0); }
};

TEST(BackendChoice, CurrentReadsTheVariableThenTheAppThenDefaultsToNative) {
  struct Case {
    std::optional<std::string> variable;
    std::uint8_t app;
    GpuBackend expected;
  };
  const Case cases[] = {
      {std::nullopt, 0, GpuBackend::Metal},
      {"kiln", 0, GpuBackend::Stock},
      {"metal", 0, GpuBackend::Metal},
      {"METAL", 0, GpuBackend::Metal},  // wrong case: as unset
      {"Kiln", 0, GpuBackend::Metal},
      {" kiln", 0, GpuBackend::Metal},  // no trimming
      {std::nullopt, 1, GpuBackend::Stock},
      {"METAL", 1, GpuBackend::Stock},
      {"metal", 1, GpuBackend::Metal},
      {"kiln", 2, GpuBackend::Stock},
      {std::nullopt, 2, GpuBackend::Metal},
      {std::nullopt, 7, GpuBackend::Metal},  // an unknown byte counts as nothing chosen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)") + " app " + std::to_string(c.app));
    EnvVar variable("VEDA_GPU_BACKEND", c.variable);
    AppByte app(c.app);
    EXPECT_EQ(backend::current(), c.expected);
  }
}

TEST(BackendChoice, EnabledNeedsAMetalDevice) {
  EnvVar variable("VEDA_GPU_BACKEND", std::nullopt);
  EXPECT_FALSE(veda_gpu::metal::enabled());
  Installed installed;
  EXPECT_TRUE(veda_gpu::metal::enabled());
  EnvVar stock("VEDA_GPU_BACKEND", "kiln");
  EXPECT_FALSE(veda_gpu::metal::enabled());
}

TEST(BackendChoice, FreeFeaturesNeverHandOver) {
  EnvVar variable("VEDA_GPU_BACKEND", std::nullopt);
  Installed installed;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(backend::stock_path_for(gpu::Feature::TimestampQuery | gpu::Feature::Immediates));
  EXPECT_FALSE(backend::stock_path_for({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BackendChoice, AnExplicitChoiceStandsAgainstMissingFeatures) {
  Installed installed;
  struct Case {
    std::optional<std::string> variable;
    std::uint8_t app;
  };
  const Case cases[] = {{"metal", 0}, {"kiln", 0}, {std::nullopt, 1}, {std::nullopt, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)") + " app " + std::to_string(c.app));
    EnvVar variable("VEDA_GPU_BACKEND", c.variable);
    AppByte app(c.app);
    EXPECT_FALSE(backend::stock_path_for(gpu::Feature::DualSourceBlending));
  }
  EnvVar variable("VEDA_GPU_BACKEND", "metal");
  EXPECT_EQ(backend::current(), GpuBackend::Metal);
}

TEST(BackendChoice, WithoutAMetalDeviceNothingIsHandedOver) {
  EnvVar variable("VEDA_GPU_BACKEND", std::nullopt);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(backend::stock_path_for(gpu::Feature::DualSourceBlending));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The hand-over line and the recorded features are process-wide, so these run in a child.
TEST(BackendChoiceDeathTest, HandOverPrintsOnceAndDescribeShowsTheLatestFeatures) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EnvVar variable("VEDA_GPU_BACKEND", "METAL");
        auto stock = gpu::recording::create();
        auto device = *(*stock.instance->request_adapter({}))->request_device({});
        // Nothing recorded yet: a stock device has no reason.
        if (backend::describe(*device) != "kiln Noop on Recording Adapter") std::exit(2);
        Installed installed;
        testing::internal::CaptureStderr();
        const bool first = backend::stock_path_for(gpu::Feature::DualSourceBlending | gpu::Feature::Immediates);
        const bool second = backend::stock_path_for(gpu::Feature::PassthroughShaders);
        const auto printed = testing::internal::GetCapturedStderr();
        if (!first || !second) std::exit(3);
        if (printed != "veda: the compositor wants DUAL_SOURCE_BLENDING, which Veda's Metal backend lacks; "
                       "drawing with kiln\n")
          std::exit(4);
        if (backend::describe(*device) !=
            "kiln Noop on Recording Adapter (a compositor wants PASSTHROUGH_SHADERS, which Veda's Metal "
            "backend lacks)")
          std::exit(5);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(BackendChoice, DescribeNamesTheBackendAndTheReason) {
  Native native;
  auto stock = gpu::recording::create();
  auto stock_device = *(*stock.instance->request_adapter({}))->request_device({});
  struct Case {
    std::optional<std::string> variable;
    std::uint8_t app;
    bool native;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, 0, true, "Veda's Metal backend on Simulated GPU (the default)"},
      {"metal", 0, true, "Veda's Metal backend on Simulated GPU (VEDA_GPU_BACKEND=metal)"},
      {std::nullopt, 2, true, "Veda's Metal backend on Simulated GPU (App::gpu_backend chose it)"},
      {"kiln", 0, false, "kiln Noop on Recording Adapter (VEDA_GPU_BACKEND=kiln)"},
      {std::nullopt, 1, false, "kiln Noop on Recording Adapter (App::gpu_backend chose it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvVar variable("VEDA_GPU_BACKEND", c.variable);
    AppByte app(c.app);
    EXPECT_EQ(backend::describe(c.native ? *native.device : *stock_device), c.expected);
  }
}

TEST(BackendChoice, IdentityServesAndFreeFeatures) {
  Native native;
  auto stock = gpu::recording::create();
  auto stock_adapter = *stock.instance->request_adapter({});
  auto stock_device = *stock_adapter->request_device({});
  EXPECT_EQ(backend::free_features(*native.adapter), gpu::Feature::TimestampQuery | gpu::Feature::Immediates);
  EXPECT_EQ(backend::free_features(*stock_adapter), gpu::Features{});
  EXPECT_TRUE(veda_gpu::native(*native.queue));
  EXPECT_FALSE(veda_gpu::native(*stock_device->queue()));
  EXPECT_NE(veda_gpu::metal::raw_device(*native.device), nullptr);
  EXPECT_EQ(veda_gpu::metal::raw_device(*stock_device), nullptr);
  const auto all = gpu::Features(~0u);
  EXPECT_TRUE(backend::serves(*stock_device, all));
  EXPECT_TRUE(backend::serves(*native.device, gpu::Feature::Immediates));
  EnvVar variable("VEDA_GPU_BACKEND", "metal");
  EXPECT_TRUE(backend::serves(*native.device, gpu::Feature::DualSourceBlending));
}

}  // namespace
