#include <veda/render/alpha_surface.hpp>
#include <veda/render/device.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/core.hpp>

#include <rivi_rodu/text_system.hpp>
#include <veda/host/window/surface/win.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace veda::window::surface {

void Win::request_redraw(base::Instant now) {
  auto [next, effect] = redraw::Redraw::step(redraw_state, redraw::Request{now});
  redraw_state = next;
  if (effect == redraw::Effect::AskRedraw && window) window->request_redraw();
}

void Win::present_with_transaction(bool frame_wants) {
  if (!surface || !window) return;
  present_flag.frame_wants = frame_wants ? 1 : 0;
  present_flag.apply(*window);
}

void Win::stop_pacing() {
  if (link) link->stop();
  if (!surface || !window) return;
  present_flag.frame_wants = 0;
  present_flag.apply(*window);
}

Win::~Win() {
  if (live_end_token != 0 && window) window->unobserve_live_resize_end(live_end_token);
}

void Win::set_live_resize(bool on) {
  if (!surface || !window) return;
  // The end of a live resize may come while no frame runs.
  if (on && live_end_token == 0) live_end_token = system_material::macos::watch_live_end(window, present_flag);
  present_flag.live = on ? 1 : 0;
  present_flag.apply(*window);
}

std::optional<base::Instant> Win::next_tick(base::Instant now) const {
  if (!link || !link->running) return std::nullopt;
  std::uint64_t period = link->shared()->period.load(std::memory_order_relaxed);
  if (link->low_power && period < platform::display_link::LOW_POWER_PERIOD_NS)
    period = platform::display_link::LOW_POWER_PERIOD_NS;
  const double seconds = static_cast<double>(period) / 1e9;
  return now + base::Duration(static_cast<std::int64_t>(seconds * 1e9));
}

bool Win::resize_surface(const render::Gpu* gpu, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t largest =
      gpu && gpu->device ? std::max<std::uint32_t>(gpu->device->limits().max_texture_dimension_2d, 1) : 16384;
  std::uint32_t w = config.width, h = config.height;
  if (width >= 1 && width <= largest && height >= 1 && height <= largest) {
    w = width;
    h = height;
  } else {
    w = std::clamp<std::uint32_t>(w, 1, largest);
    h = std::clamp<std::uint32_t>(h, 1, largest);
  }
  if (w == config.width && h == config.height) return false;
  config.width = w;
  config.height = h;
  if (shadow) shadow->arm();
  if (gpu && surface) {
    if (auto done = configure(*surface, *gpu, config); !done) {
      std::fprintf(stderr, "veda: a window's surface refused its new size: %s\n", done.error().c_str());
      surface_ok = false;
    }
  }
  return true;
}

std::optional<gpu::SurfaceConfiguration> surface_config(const gpu::Surface& surface, const gpu::Adapter& adapter,
                                                        std::uint32_t width, std::uint32_t height, bool linear_blend) {
  const std::uint32_t largest = std::max<std::uint32_t>(adapter.limits().max_texture_dimension_2d, 1);
  width = std::clamp<std::uint32_t>(width, 1, largest);
  height = std::clamp<std::uint32_t>(height, 1, largest);
  auto config = surface.default_configuration(adapter, width, height);
  if (!config) return std::nullopt;
  const auto caps = surface.capabilities(adapter);
  const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), [](auto f) { return gpu::is_srgb(f); });
  if (srgb != caps.formats.end()) config->format = *srgb;
  if (linear_blend) {
    const auto view = gpu::remove_srgb_suffix(config->format);
    if (std::find(config->view_formats.begin(), config->view_formats.end(), view) == config->view_formats.end())
      config->view_formats = {view};
  }
  config->usage |= caps.usages & (gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST);
  config->present_mode = gpu::PresentMode::AutoVsync;
  config->desired_maximum_frame_latency = 2;
  return config;
}

std::string fold_error(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (!line.empty() && line != "Caused by:") {
      if (!out.empty()) out += ": ";
      out += line;
    }
    at = end + 1;
  }
  return out;
}

namespace {

std::string config_tail(const gpu::SurfaceConfiguration& c) {
  return fmt::format("{}x{}, {}, {}, {}", c.width, c.height, gpu::format_name(c.format),
                     gpu::alpha_mode_name(c.alpha_mode), gpu::present_mode_name(c.present_mode));
}

}  // namespace

std::expected<void, std::string> configure(gpu::Surface& surface, const render::Gpu& gpu,
                                           const gpu::SurfaceConfiguration& config) {
  const auto lost = [&] { return fmt::format("the GPU device was lost ({})", config_tail(config)); };
  if (gpu.is_lost()) return std::unexpected(lost());
  gpu.device->push_error_scope(gpu::ErrorFilter::Validation);
  gpu.device->push_error_scope(gpu::ErrorFilter::Internal);
  surface.configure(*gpu.device, config);
  auto internal = gpu.device->pop_error_scope().wait();
  auto validation = gpu.device->pop_error_scope().wait();
  if (gpu.is_lost()) return std::unexpected(lost());
  const auto& error = internal ? internal : validation;
  if (!error) return {};
  return std::unexpected(fmt::format("{} ({})", fold_error(error->message), config_tail(config)));
}

bool blend_matches(const render::Renderer& renderer, const runtime::RuntimeCore& core) {
  return renderer.srgb_blend() == core.host.linear_blend;
}

void rebuild_renderer_core(const render::Gpu& gpu, render::Renderer& renderer, gpu::TextureFormat format,
                           runtime::RuntimeCore& core) {
  // The renderer's blend follows its target: a non-sRGB view blends the encoded values.
  renderer.set_format(*gpu.device, format);
  if (core.text) {
    const auto state = renderer.outline_variant().state;
    using S = render::variant::Uber::State;
    core.text->atlas.outlines.set_support(state == S::Built ? 1 : state == S::Refused ? 2 : 0);
  }
}

bool reblend_core(gpu::Surface& surface, const render::Gpu& gpu, gpu::SurfaceConfiguration& config,
                  render::Renderer& renderer, std::unique_ptr<render::alpha_surface::AlphaSurface>* alpha,
                  runtime::RuntimeCore& core) {
  const bool linear = core.host.linear_blend;
  const auto proposal = surface_config(surface, *gpu.adapter, config.width, config.height, linear);
  if (!proposal) return false;
  if (proposal->format != config.format || proposal->view_formats != config.view_formats) {
    config.format = proposal->format;
    config.view_formats = proposal->view_formats;
    if (auto done = configure(surface, gpu, config); !done) {
      std::fprintf(stderr, "veda: could not reconfigure a surface for a blend switch: %s\n", done.error().c_str());
      return false;
    }
  }
  const gpu::TextureFormat format = linear ? gpu::remove_srgb_suffix(config.format) : config.format;
  rebuild_renderer_core(gpu, renderer, format, core);
  if (alpha && *alpha)
    *alpha = std::make_unique<render::alpha_surface::AlphaSurface>(*gpu.device, format, config.width, config.height);
  return true;
}

}  // namespace veda::window::surface
