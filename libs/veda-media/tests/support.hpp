#pragma once
// Shared helpers of the media tests: frames, pixel buffers and a recording GPU device.
#include <veda_media/native_surface.hpp>

#include <gpu/device.hpp>
#include <gpu/recording.hpp>
#include <platform/media/pixel_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media_test {

namespace nsf = veda_media::native_surface;

inline std::vector<std::byte> filled(std::size_t n, std::uint8_t v = 0) { return std::vector<std::byte>(n, std::byte{v}); }

inline nsf::ByteFrame bgra(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px = {0, 0, 0, 255}) {
  nsf::ByteFrame f;
  f.width = w;
  f.height = h;
  f.plane0.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < f.plane0.size(); ++i) f.plane0[i] = std::byte{px[i % 4]};
  return f;
}

inline nsf::ByteFrame nv12(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t cb = 128, std::uint8_t cr = 128) {
  nsf::ByteFrame f;
  f.width = w;
  f.height = h;
  f.nv12 = true;
  f.plane0 = filled(std::size_t(w) * h, y);
  f.plane1.resize(std::size_t(w) * h / 2);
  for (std::size_t i = 0; i < f.plane1.size(); ++i) f.plane1[i] = std::byte{i % 2 ? cr : cb};
  return f;
}

// An IOSurface-backed buffer of that format with planes of the right sizes.
inline platform::media::PixelBuffer* pixel_buffer(platform::media::FourCC format, std::uint32_t w, std::uint32_t h,
                                                  std::vector<platform::media::Attachment> attachments = {},
                                                  bool iosurface = true) {
  platform::media::Spec s;
  s.format = format;
  s.width = w;
  s.height = h;
  s.iosurface = iosurface;
  s.attachments = std::move(attachments);
  if (format == platform::media::FORMAT_BGRA) {
    s.planes.push_back({w, h, w * 4, filled(std::size_t(w) * h * 4, 7)});
  } else {
    s.planes.push_back({w, h, w, filled(std::size_t(w) * h, 16)});
    s.planes.push_back({w / 2, h / 2, w, filled(std::size_t(w) * (h / 2), 128)});
  }
  return platform::media::create(std::move(s));
}

// A recording device with a 16384 texture limit and timestamps; work completes when polled.
struct Recorder {
  gpu::recording::Recording rec;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  explicit Recorder(bool auto_complete = true, bool timestamps = true) {
    gpu::recording::Script script;
    script.auto_complete = auto_complete;
    auto& a = script.adapters.front();
    a.limits.max_texture_dimension_2d = 16384;
    if (!timestamps) a.features = a.features.without(gpu::Feature::TimestampQuery);
    rec = gpu::recording::create(script);
    auto adapter = rec.instance->enumerate_adapters().front();
    gpu::DeviceDescriptor d;
    d.required_features = adapter->features();
    d.required_limits = adapter->limits();
    device = *adapter->request_device(d);
    queue = device->queue();
  }
  ~Recorder() { (void)device->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt}); }
  std::vector<std::string> log(const std::string& has) const {
    std::vector<std::string> out;
    for (auto& l : gpu::recording::command_log(*device))
      if (l.find(has) != std::string::npos) out.push_back(l);
    return out;
  }
};

}  // namespace media_test
