#pragma once
// Any bytes are a program of calls on a recording device: each call runs or is refused with
// a validation (or out-of-memory) error, the device stays alive, a mapped range lies inside
// its buffer, and nothing touches memory it was not given (the sanitizers watch that).
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gpu_fuzz {

// The program's bytes; past the end every read is 0.
class Program {
 public:
  explicit Program(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  std::uint8_t byte() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
  std::uint32_t u16() { return byte() | std::uint32_t(byte()) << 8; }
  // A number near the edges a range check meets: small multiples of 4, a buffer's size,
  // 2^32 and 2^64 less a little.
  std::uint64_t number() {
    constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return 0;
      case 1: return std::uint64_t(byte()) * 4;
      case 2: return std::uint64_t(u16()) * 8;
      case 3: return TOP - std::uint64_t(byte());
      case 4: return 0xffffffffull - byte();
      case 5: return std::uint64_t(1) << (byte() % 64);
      case 6: return byte();
      default: {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | byte();
        return v;
      }
    }
  }
  std::uint32_t number32() { return static_cast<std::uint32_t>(number()); }
  template <class T>
  std::shared_ptr<T> pick(const std::vector<std::shared_ptr<T>>& from) {
    const std::uint8_t i = byte();
    return from.empty() ? nullptr : from[i % from.size()];
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

inline gpu::TextureFormat format_of(std::uint8_t b) {
  return static_cast<gpu::TextureFormat>(b % (static_cast<int>(gpu::TextureFormat::Astc4x4UnormSrgb) + 1));
}

inline std::expected<bool, std::string> check(std::string_view bytes) {
  auto broken = [](std::string what) { return std::unexpected(std::move(what)); };
  auto recording = gpu::recording::create();
  recording.control->set_memory_budget(4 << 20);
  auto adapter = recording.instance->request_adapter({});
  if (!adapter) return broken("no recording adapter: " + adapter.error());
  gpu::DeviceDescriptor descriptor;
  descriptor.required_features = (*adapter)->features().without(gpu::Feature::PassthroughShaders);
  descriptor.required_limits.max_immediate_size = 128;
  auto made = (*adapter)->request_device(descriptor);
  if (!made) return broken("no recording device: " + made.error());
  auto device = *made;
  auto queue = device->queue();
  std::vector<gpu::Error> errors;
  device->set_uncaptured_error_handler([&](const gpu::Error& e) { errors.push_back(e); });

  std::vector<std::shared_ptr<gpu::Buffer>> buffers;
  std::vector<std::shared_ptr<gpu::Texture>> textures;
  std::vector<std::shared_ptr<gpu::QuerySet>> queries;
  std::vector<std::byte> data(4096);
  std::string problem;
  Program p(bytes);

  auto image = [&]() -> gpu::ImageCopyTexture {
    return {.texture = p.pick(textures), .mip_level = p.byte() % 3u, .origin = {p.number32(), p.number32(), 0}};
  };
  auto extent = [&]() -> gpu::Extent3d { return {p.byte() % 40u, p.byte() % 40u, 1 + p.byte() % 2u}; };
  auto pitch = [&]() -> std::optional<std::uint32_t> {
    if (p.byte() % 4 == 0) return std::nullopt;
    return p.byte() % 4 == 0 ? p.number32() : 256u * (p.byte() % 4u);
  };
  // Arguments are read into locals first: the order of a call's arguments is the compiler's.
  auto mode = [&] { return p.byte() % 2 ? gpu::MapMode::Read : gpu::MapMode::Write; };
  auto encode = [&] {
    auto encoder = device->create_command_encoder({});
    for (int n = 1 + p.byte() % 4; n > 0 && !p.done(); --n) {
      switch (p.byte() % 9) {
        case 0: {
          auto from = p.pick(buffers);
          const auto from_offset = p.number();
          auto to = p.pick(buffers);
          const auto to_offset = p.number(), size = p.number();
          encoder->copy_buffer_to_buffer(from, from_offset, to, to_offset, size);
          break;
        }
        case 1: {
          auto b = p.pick(buffers);
          const auto offset = p.number(), size = p.number();
          encoder->clear_buffer(b, offset, size);
          break;
        }
        case 2: {
          gpu::ImageCopyBuffer side{.buffer = p.pick(buffers), .offset = p.number(), .bytes_per_row = pitch()};
          const auto to = image();
          encoder->copy_buffer_to_texture(side, to, extent());
          break;
        }
        case 3: {
          const auto from = image();
          gpu::ImageCopyBuffer side{.buffer = p.pick(buffers), .offset = p.number(), .bytes_per_row = pitch()};
          encoder->copy_texture_to_buffer(from, side, extent());
          break;
        }
        case 4: {
          const auto from = image();
          const auto to = image();
          encoder->copy_texture_to_texture(from, to, extent());
          break;
        }
        case 5: {
          auto set = p.pick(queries);
          const auto first = p.number32(), count = p.number32();
          auto to = p.pick(buffers);
          encoder->resolve_query_set(set, first, count, to, p.number());
          break;
        }
        case 6: {
          auto texture = p.pick(textures);
          if (!texture) break;
          auto pass = encoder->begin_render_pass(
              {.color_attachments = {{.view = texture->create_view({}), .clear_value = {1, 0.5, 0, 1}}}});
          const std::uint32_t slot = p.byte() % 2u;
          auto vertices = p.pick(buffers);
          const auto vertex_offset = p.number(), vertex_size = p.number();
          pass->set_vertex_buffer(slot, vertices, vertex_offset, vertex_size);
          auto indices = p.pick(buffers);
          const auto format = p.byte() % 2 ? gpu::IndexFormat::Uint16 : gpu::IndexFormat::Uint32;
          const auto index_offset = p.number(), index_size = p.number();
          pass->set_index_buffer(indices, format, index_offset, index_size);
          const std::uint32_t rect[4] = {p.number32(), p.number32(), p.number32(), p.number32()};
          pass->set_scissor_rect(rect[0], rect[1], rect[2], rect[3]);
          const auto at = p.number32();
          pass->set_immediates(at, std::span(data).first(p.byte() % 64u));
          pass->end();
          break;
        }
        case 7: {
          auto b = p.pick(buffers);
          const auto how = mode();
          const auto offset = p.number(), size = p.number();
          encoder->map_buffer_on_submit(b, how, offset, size, nullptr);
          break;
        }
        default: encoder->clear_buffer(p.pick(buffers), 0, 0); break;
      }
    }
    queue->submit({encoder->finish()});
  };

  while (!p.done() && problem.empty()) {
    switch (p.byte() % 12) {
      case 0:
        if (buffers.size() < 8) {
          const auto size = p.number() % (1 << 20) + (p.byte() % 8 == 0 ? p.number() : 0);
          buffers.push_back(device->create_buffer({.size = size, .usage = p.u16() & 0x3ffu, .mapped_at_creation = p.byte() % 4 == 0}));
        }
        break;
      case 1:
        if (textures.size() < 4)
          textures.push_back(device->create_texture({.width = p.byte() % 40u, .height = p.byte() % 40u,
                                                     .mip_level_count = 1 + p.byte() % 3u, .format = format_of(p.byte()),
                                                     .usage = p.byte() % 32u}));
        break;
      case 2:
        if (queries.size() < 2) queries.push_back(device->create_query_set({.count = p.byte() % 6u}));
        break;
      case 3:
        if (auto b = p.pick(buffers)) {
          const auto offset = p.number();
          queue->write_buffer(*b, offset, std::span(data).first(p.byte() * 4u % 1024));
        }
        break;
      case 4:
        if (auto b = p.pick(buffers)) {
          const auto how = mode();
          const auto offset = p.number(), size = p.number();
          b->map_async(how, offset, size, nullptr);
        }
        break;
      case 5:
        if (auto b = p.pick(buffers)) {
          const auto offset = p.number(), size = p.number();
          const auto range = b->get_mapped_range(offset, size);
          if (range.size() > b->size()) problem = "a mapped range is larger than its buffer";
          if (!range.empty()) std::memset(range.data(), 0xab, range.size());
        }
        break;
      case 6:
        if (auto b = p.pick(buffers)) b->unmap();
        break;
      case 7:
        if (auto b = p.pick(buffers)) b->destroy();
        break;
      case 8: encode(); break;
      case 9: {
        const auto to = image();
        const auto bytes_given = p.u16() % 4097;
        const gpu::TextureDataLayout layout{.offset = p.number(), .bytes_per_row = pitch()};
        queue->write_texture(to, std::span(data).first(bytes_given), layout, extent());
        break;
      }
      case 10:
        if (auto t = p.pick(textures)) {
          const auto base = p.number32();
          const auto count = p.byte() % 2 ? std::optional(p.number32()) : std::nullopt;
          t->create_view({.base_mip_level = base, .mip_level_count = count});
        }
        break;
      default: (void)device->poll({}); break;
    }
  }
  auto polled = device->poll({.wait = true, .timeout_ns = std::nullopt});
  device->set_uncaptured_error_handler(nullptr);
  if (!problem.empty()) return broken(problem);
  if (!polled) return broken("the final poll failed");
  if (device->is_lost()) return broken("the device was lost");
  for (const auto& e : errors) {
    if (e.kind != gpu::ErrorFilter::Validation && e.kind != gpu::ErrorFilter::OutOfMemory)
      return broken("an error of another kind: " + e.message);
    if (e.message.empty()) return broken("an error without a message");
  }
  return errors.empty();
}

}  // namespace gpu_fuzz
