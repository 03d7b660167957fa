#include "support.hpp"

#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/store.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;
using Strings = std::vector<std::string>;

std::vector<std::byte> bytes_of(std::size_t n, std::uint8_t value) { return std::vector<std::byte>(n, std::byte{value}); }

// Records a copy of the buffer into the frame's drawable texture.
std::shared_ptr<gpu::CommandBuffer> draw_into(Native& native, const std::shared_ptr<gpu::Texture>& target,
                                              const std::shared_ptr<gpu::Buffer>& pixels) {
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_buffer_to_texture({.buffer = pixels}, {.texture = target}, {target->width(), target->height(), 1});
  return encoder->finish();
}

std::shared_ptr<gpu::CommandBuffer> clear(Native& native, const std::shared_ptr<gpu::Buffer>& buffer) {
  auto encoder = native.device->create_command_encoder({});
  encoder->clear_buffer(buffer);
  return encoder->finish();
}

TEST(MetalQueue, HeldThenUploadsThenSubmitted) {
  Native native(true);
  Window window(native, 4, 4);
  auto pixels = native.device->create_buffer({.size = 64});
  auto other = native.device->create_buffer({.size = 64});
  auto frame = window.surface->get_current_texture();
  ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
  native.take_log();
  EXPECT_EQ(native.queue->submit({draw_into(native, frame.texture->texture(), pixels)}), 1u);
  EXPECT_EQ(submissions(native.log()), Strings{});  // held for its present
  auto texture = native.device->create_texture({.width = 2, .height = 2, .usage = gpu::texture_usage::COPY_DST});
  EXPECT_EQ(native.queue->submit({clear(native, other)}), 3u);
  EXPECT_EQ(submissions(native.take_log()),
            (Strings{"encodeSignalEvent 1 cb1", "commit cb1", "encodeSignalEvent 2 cb2", "commit cb2",
                     "encodeSignalEvent 3 cb3", "commit cb3"}));
  // The held frame was committed without its present; the present makes its own command buffer.
  frame.texture->present();
  EXPECT_EQ(submissions(native.take_log()),
            (Strings{"presentDrawable cb1", "encodeSignalEvent 4 cb1", "commit cb1"}));
}

TEST(MetalQueue, PresentJoinsTheHeldCommandBuffer) {
  Native native(true);
  Window window(native, 4, 4);
  auto pixels = native.device->create_buffer({.size = 64});
  auto frame = window.surface->get_current_texture();
  native.take_log();
  EXPECT_EQ(native.queue->submit({draw_into(native, frame.texture->texture(), pixels)}), 1u);
  frame.texture->present();
  EXPECT_EQ(submissions(native.take_log()),
            (Strings{"presentDrawable cb1", "encodeSignalEvent 1 cb1", "commit cb1"}));
  EXPECT_EQ(sim::presents_in_flight(*window.layer), 1u);
  sim::complete(native.metal());
  EXPECT_EQ(sim::presented(*window.layer), 1u);
}

TEST(MetalQueue, DiscardCommitsTheHeldFrame) {
  Native native(true);
  Window window(native, 4, 4);
  auto pixels = native.device->create_buffer({.size = 64});
  {
    auto frame = window.surface->get_current_texture();
    native.take_log();
    native.queue->submit({draw_into(native, frame.texture->texture(), pixels)});
  }
  EXPECT_EQ(submissions(native.take_log()), (Strings{"encodeSignalEvent 1 cb1", "commit cb1"}));
  sim::complete(native.metal());
  EXPECT_EQ(sim::presented(*window.layer), 0u);
}

TEST(MetalQueue, TheThirdAcquireWaitsForTheFirstPresent) {
  Native native(true);
  Window window(native, 4, 4);
  auto pixels = native.device->create_buffer({.size = 64});
  for (int i = 0; i < 2; ++i) {
    auto frame = window.surface->get_current_texture();
    native.queue->submit({draw_into(native, frame.texture->texture(), pixels)});
    frame.texture->present();
  }
  EXPECT_EQ(sim::presents_in_flight(*window.layer), 2u);
  // Unanswered, the wait gives up after a second and acquisition goes on.
  auto start = std::chrono::steady_clock::now();
  auto third = window.surface->get_current_texture();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(third.status, gpu::SurfaceStatus::Success);
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  native.queue->submit({draw_into(native, third.texture->texture(), pixels)});
  third.texture->present();
  // Answered: the acquire returns once the oldest present in flight (the second) is signalled.
  auto device = metal_device_of(native);
  std::thread gpu([device, polled = native.device] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim::complete(*device, 2);
    polled->poll({});  // retiring gives the first drawable back to the layer
  });
  start = std::chrono::steady_clock::now();
  auto fourth = window.surface->get_current_texture();
  waited = std::chrono::steady_clock::now() - start;
  gpu.join();
  EXPECT_EQ(fourth.status, gpu::SurfaceStatus::Success);
  EXPECT_LT(waited, std::chrono::milliseconds(900));
}

TEST(MetalQueue, WaitsAndPolls) {
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 16});
  int done = 0;
  native.queue->on_submitted_work_done([&](const gpu::CallbackResult& r) { done += r.ok(); });
  EXPECT_EQ(done, 0);
  EXPECT_EQ(native.device->poll({}), gpu::PollStatus::QueueEmpty);  // nothing was ever submitted
  EXPECT_EQ(done, 1);

  const auto index = native.queue->submit({clear(native, buffer)});
  EXPECT_EQ(metal::wait(*native.device, {.submission_index = index + 5}),
            std::unexpected(metal::WaitError{gpu::PollError::WrongSubmissionIndex, index + 5, index}));
  EXPECT_EQ(native.device->poll({.wait = true, .submission_index = index + 5}).error(),
            gpu::PollError::WrongSubmissionIndex);
  EXPECT_EQ(native.device->poll({}), gpu::PollStatus::Poll);
  EXPECT_EQ(native.device->poll({.wait = true, .timeout_ns = 0}).error(), gpu::PollError::Timeout);
  EXPECT_EQ(native.device->poll({.wait = true, .timeout_ns = 2000000}).error(), gpu::PollError::Timeout);
  native.queue->on_submitted_work_done([&](const gpu::CallbackResult& r) { done += r.ok(); });
  EXPECT_EQ(native.device->poll({.wait = true}), gpu::PollStatus::QueueEmpty);  // completes on the wait
  EXPECT_EQ(done, 2);
}

TEST(MetalQueue, MapsAfterAFailedCommandBufferAnswerAnError) {
  Native native(true);
  auto buffer = native.device->create_buffer({.size = 16});
  sim::fail_next(native.metal());
  native.queue->submit({clear(native, buffer)});
  std::optional<gpu::CallbackResult> mapped, later;
  buffer->map_async(gpu::MapMode::Read, 0, 16, [&](const gpu::CallbackResult& r) { mapped = r; });
  sim::complete(native.metal());
  native.device->poll({});
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->status, gpu::CallbackStatus::Error);
  native.queue->submit({clear(native, buffer)});
  buffer->map_async(gpu::MapMode::Read, 0, 16, [&](const gpu::CallbackResult& r) { later = r; });
  native.device->poll({.wait = true});
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->ok());
}

TEST(MetalQueue, MapOnSubmitAndUnsubmittedWork) {
  Native native;
  auto buffer = native.device->create_buffer({.size = 16});
  std::vector<gpu::CallbackStatus> statuses;
  auto note = [&](const gpu::CallbackResult& r) { statuses.push_back(r.status); };
  {
    auto encoder = native.device->create_command_encoder({});
    encoder->clear_buffer(buffer);
    encoder->map_buffer_on_submit(buffer, gpu::MapMode::Read, 0, 16, note);
    auto dropped = encoder->finish();
  }
  EXPECT_EQ(statuses, std::vector{gpu::CallbackStatus::Aborted});
  EXPECT_EQ(native.shared().recording.load(), 0);
  auto encoder = native.device->create_command_encoder({});
  encoder->on_submitted_work_done(note);
  native.queue->submit({encoder->finish()});
  native.device->poll({});
  EXPECT_EQ(statuses, (std::vector{gpu::CallbackStatus::Aborted, gpu::CallbackStatus::Success}));
}

TEST(MetalQueueThreads, TeardownWaitsForWorkInFlight) {
  std::shared_ptr<mtl::Device> device;
  std::thread gpu;
  bool mapped = false;
  {
    Native native(true);
    device = metal_device_of(native);
    sim::set_complete_on_wait(*device, false);
    auto buffer = native.device->create_buffer({.size = 16});
    native.queue->submit({clear(native, buffer)});
    buffer->map_async(gpu::MapMode::Read, 0, 16, [&](const gpu::CallbackResult& r) { mapped = r.ok(); });
    gpu = std::thread([device] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sim::complete(*device);
    });
    native.queue.reset();
    buffer.reset();
    native.device.reset();  // the last holder of the device state: waits here
    EXPECT_TRUE(mapped);
    EXPECT_EQ(sim::in_flight(*device), 0u);
  }
  gpu.join();
  for (auto kind : {sim::Kind::Buffer, sim::Kind::Texture, sim::Kind::CommandBuffer, sim::Kind::BlitEncoder,
                    sim::Kind::CommandQueue, sim::Kind::SharedEvent})
    EXPECT_EQ(sim::live(*device, kind), 0) << static_cast<int>(kind);
}

TEST(MetalQueue, WriteTextureGoesThroughTheUploadBatch) {
  Native native;
  auto texture = native.device->create_texture(
      {.width = 2, .height = 2, .usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC});
  const auto texels = bytes_of(16, 7);
  native.queue->write_texture({.texture = texture}, texels, {}, {2, 2, 1});
  native.queue->write_texture({.texture = texture}, texels, {.offset = 16}, {2, 2, 1});  // nothing after the offset
  native.queue->submit({});
  native.device->poll({.wait = true});
  const auto& raw = static_cast<metal::MetalTexture&>(*texture).raw();
  EXPECT_EQ(raw->raw->read(0, 0), texels);
}

}  // namespace
