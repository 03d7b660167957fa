// The renderer's text variants: the outline shader (glyphs drawn from their outlines, the
// atlas pages it renders into) and the subpixel pipeline compiled on a thread of its own.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <bit>
#include <functional>
#include <system_error>
#include <thread>

#include <pthread.h>

#include <base/channel.hpp>
#include <fmt/format.h>
#include <gpu/device.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/render_mode.hpp>
#include <veda/render/kept.hpp>
#include <veda/render/metallib.hpp>
#include <veda/render/shaders.hpp>
#include <zevo_zovi/live.hpp>

#include "render/diag.hpp"
#include "render/uber_kept.hpp"

#include "render/frame_records.hpp"

namespace veda::render {

using LcdResults = base::Channel<std::expected<std::shared_ptr<gpu::RenderPipeline>, std::string>>;

struct Renderer::LcdChannel {
  LcdResults results;
};

namespace {

void name_thread(const char* name) {
  const std::string cut = std::string(name).substr(0, 15);  // the kernel keeps 15 bytes
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace

void Renderer::build_outline_variant(gpu::Device& device, gpu::TextureFormat format) {
  auto refuse = [&](std::string reason) {
    for (const auto& e : variant::Uber::step(outline_, variant::Event::failure(std::move(reason))))
      if (e.type == variant::Effect::Type::Refuse)
        diag::say(fmt::format("glyphs can't draw from outlines here ({}); text draws from the atlas alone", e.reason));
  };
  if (vertex_entry_ != "vs") return refuse("GPU springs draw the classic shader");
  variant::Built built;
  built.group_layout = uber_group_layout(device, true);
  built.pipeline_layout = uber_pipeline_layout(device, true);
  const auto key = uber_key("outlines", format, variant::Blend::Premultiplied, "vs");
  built.module = std::static_pointer_cast<gpu::ShaderModule>(kept::find(device, "module outlines"));
  built.pipeline = std::static_pointer_cast<gpu::RenderPipeline>(kept::find(device, key));
  if (!built.module || !built.pipeline) {
    variant::Parts parts{built.pipeline_layout, "vs", format, variant::Blend::Premultiplied, "uber"};
    auto made = voduvoze_metallib::load(device, parts);
    if (!made) {
      auto compiled = variant::compile(device, shaders::voduvoze().text, parts);
      if (!compiled) return refuse(compiled.error());
      made = std::move(*compiled);
    }
    built.module = std::static_pointer_cast<gpu::ShaderModule>(kept::keep(device, "module outlines", made->module));
    built.pipeline = std::static_pointer_cast<gpu::RenderPipeline>(kept::keep(device, key, made->pipeline));
  }
  gpu::TextureDescriptor td;
  td.label = "glyph outlines";
  td.width = 1024;
  td.height = 16;
  td.format = gpu::TextureFormat::Rgba32Uint;
  td.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
  uploads_.outlines = device.create_texture(td);
  uploads_.fill_pass = fill::FillPass::make(
      device, built.module, built.pipeline_layout, [&](const std::shared_ptr<gpu::Buffer>& projection) {
        return bind_group(device, built.group_layout, uniform_, uploads_.outlines, image_placeholder_,
                          image_placeholder_, projection);
      });
  variant::Uber::step(outline_, variant::Event::made(std::move(built)));
}

void Renderer::install_outline_variant(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas) {
  const auto& built = *outline_.built;
  group_layout_ = built.group_layout;
  pipeline_layout_ = built.pipeline_layout;
  module_ = built.module;
  main_ = built.pipeline;
  family_ = "outlines";
  for (auto& f : added_) f.pipeline = make_uber(device, f.format, variant::Blend::Premultiplied, vertex_entry_);
  // Features built on the old module are checked again when next needed.
  run_breaker(device, breaker::OFFSCREEN_LAYERS, breaker::Reset{});
  run_breaker(device, breaker::PLUS_LIGHTER, breaker::Reset{});
  lcd_ = Lcd::NotStarted;
  lcd_channel_.reset();
  lcd_pipeline_.reset();
  start_pinned();
  rebind_all(device);
  // The fill pass renders into the atlas pages from now on.
  gpu::TextureDescriptor td = atlas_->descriptor();
  td.usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST |
             gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  atlas_ = device.create_texture(td);
  for (auto& page : uploads_.pages) {
    auto pd = page.texture->descriptor();
    pd.usage = td.usage;
    page.texture = device.create_texture(pd);
  }
  rebind_all(device);
  atlas.invalidate();
}

void Renderer::size_page0(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas) {
  auto& dirty = atlas.base.dirty;
  std::uint32_t rows = atlas.page_rows(0);
  if (dirty.pending) rows = std::max(rows, dirty.end);
  rows = std::min<std::uint32_t>(rows, rivi_rodu::atlas::PAGE_SIZE);
  if (atlas_->height() >= rows) return;
  gpu::TextureDescriptor td = atlas_->descriptor();
  td.height = std::clamp<std::uint32_t>(std::bit_ceil(rows), 256, rivi_rodu::atlas::PAGE_SIZE);
  td.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
  if (outline_.state == variant::Uber::State::Built)
    td.usage |= gpu::texture_usage::COPY_SRC | gpu::texture_usage::RENDER_ATTACHMENT;
  atlas_ = device.create_texture(td);
  rebind_all(device);
  // The new texture holds nothing: everything in use goes up again, with what was pending.
  const auto before = dirty;
  atlas.invalidate();
  if (before.pending) {
    if (!dirty.pending) dirty = before;
    dirty.first = std::min(dirty.first, before.first);
    dirty.end = std::max(dirty.end, before.end);
  }
}

void Renderer::step_subpixel(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas) {
  auto refuse = [&](const std::string& reason) {
    diag::say(fmt::format("subpixel text can't blend by channel here ({}); it draws grayscale", reason));
    rivi_rodu::raster::support::note_dual_source(false);
    lcd_ = Lcd::Refused;
    lcd_channel_.reset();
  };
  if (atlas.subpixel_wanted && lcd_ == Lcd::NotStarted &&
      outline_.state == variant::Uber::State::Built) {
    if (!device.features().contains(gpu::Feature::DualSourceBlending))
      refuse("the device has no dual-source blending");
    else if (auto reason = start_lcd())
      refuse(*reason);
  }
  if (lcd_ == Lcd::Compiling) {
    if (auto result = lcd_channel_->results.try_recv()) {
      if (*result) {
        lcd_pipeline_ = **result;
        lcd_ = Lcd::Ready;
        lcd_channel_.reset();
        rivi_rodu::raster::support::note_dual_source(true);
        if (wake_) wake_->notify();
      } else {
        refuse(result->error());
      }
    } else if (lcd_channel_->results.closed()) {
      refuse("its compile ended without a pipeline");
    }
  }
  subpixel_frame_ = atlas.subpixel_wanted && lcd_ == Lcd::Ready && atlas.subpixel;
}

namespace {

// Closes the compile's channel when the last copy of its job goes, run or not, so that a
// thread which dies or never starts still ends the wait; then wakes the frame to see it.
struct LcdDone {
  std::shared_ptr<LcdResults> results;
  std::shared_ptr<zevo_zovi::live::Wake> wake;
  ~LcdDone() {
    results->close();
    if (wake) wake->notify();
  }
};

}  // namespace

std::optional<std::string> Renderer::start_lcd() {
  auto text = lcd_start_.text ? lcd_start_.text() : variant::dual_wgsl();
  if (!text) return "shader.wgsl's fragment entry moved";
  auto channel = std::make_shared<LcdChannel>();
  auto done = std::make_shared<LcdDone>(std::shared_ptr<LcdResults>(channel, &channel->results), wake_);
  variant::Parts parts{pipeline_layout_, "vs", format_, variant::Blend::DualSource, "uber subpixel"};
  // Kept per text, so that a replaced shader text is compiled again.
  auto key = fmt::format("{} {:x}", uber_key("subpixel " + family_, format_, variant::Blend::DualSource, "vs"),
                         std::hash<std::string>{}(*text));
  if (auto kept_pipeline = kept::find(*device_, key)) {
    lcd_channel_ = channel;
    done->results->send(std::static_pointer_cast<gpu::RenderPipeline>(kept_pipeline));
    lcd_ = Lcd::Compiling;
    return std::nullopt;
  }
  std::function<void()> job = [done, device = device_, text = std::move(*text), parts, key = std::move(key)] {
    try {
      auto made = variant::compile(*device, text, parts);
      if (made)
        done->results->send(std::static_pointer_cast<gpu::RenderPipeline>(kept::keep(*device, key, made->pipeline)));
      else
        done->results->send(std::unexpected(made.error()));
    } catch (...) {
      // Nothing sent: the channel closes empty and the renderer refuses.
    }
  };
  try {
    if (lcd_start_.spawn) {
      lcd_start_.spawn("veda-subpixel-shader", std::move(job));
    } else {
      std::thread([job = std::move(job)] {
        name_thread("veda-subpixel-shader");
        job();
      }).detach();
    }
  } catch (const std::system_error& e) {
    done->wake.reset();  // nothing runs: no frame needs waking
    return fmt::format("no thread to compile it on: {}", e.what());
  }
  lcd_ = Lcd::Compiling;
  lcd_channel_ = std::move(channel);
  return std::nullopt;
}

}  // namespace veda::render
