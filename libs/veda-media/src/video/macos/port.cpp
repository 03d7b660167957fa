#include <veda_media/video/macos/drive.hpp>
#include <veda_media/video/macos/park.hpp>
#include <veda_media/video/macos/port.hpp>

#include <platform/media/av.hpp>
#include <platform/screens.hpp>
#include <zevo_zovi/main_queue.hpp>

#include <cmath>

namespace veda_media::video::macos {

namespace av = platform::media::av;

Player& Player::operator=(Player&& other) noexcept {
  if (this != &other) {
    reset();
    player = std::move(other.player);
    item = std::move(other.item);
    output = std::move(other.output);
    orientation = other.orientation;
  }
  return *this;
}

Player::~Player() { reset(); }

void Player::reset() {
  if (!player && !item && !output) return;
  if (platform::screens::is_process_main_thread()) {
    if (player) av::pause(*player);
    player.reset();
    output.reset();
    item.reset();
    return;
  }
  zevo_zovi::main_queue::on_main([p = std::move(player), i = std::move(item), o = std::move(output)]() mutable {
    if (p) av::pause(*p);
    p.reset();
    o.reset();
    i.reset();
  });
}

namespace {

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0; }

void poster_worker(Source source, Headers headers, bool sound, std::shared_ptr<Posters> posters,
                   std::shared_ptr<asset::ForeignCell> foreign, std::weak_ptr<Shared> weak) {
  bool opened = false;
  std::optional<std::string> open_error;
  std::optional<Meta> meta;
  std::optional<av::Generator> generator;
  for (;;) {
    std::pair<double, std::uint32_t> want;
    {
      std::lock_guard l(posters->mutex);
      if (!posters->want) {
        posters->busy = false;
        return;
      }
      want = *std::exchange(posters->want, std::nullopt);
    }
    if (weak.expired()) return;
    if (!opened) {
      opened = true;
      if (auto o = asset::open(source, headers, sound, *foreign)) {
        meta = o->second;
        if (!sound) generator = asset::generator(o->first, true, asset::POSTER_LIMIT);
      } else {
        open_error = std::move(o.error());
      }
    }
    Posters::Result result = std::unexpected(open_error.value_or(""));
    if (!open_error) {
      if (sound) {
        result = std::pair{std::optional<native_surface::ByteFrame>{}, *meta};
      } else {
        const auto index = phases::frame_index(want.first, meta->duration, meta->frame);
        auto img = asset::image(*generator, std::min(meta->frame * (double(index) + 0.5), meta->duration));
        if (img)
          result = std::pair{std::optional(std::move(*img)), *meta};
        else
          result = std::unexpected(std::move(img.error()));
      }
    }
    {
      std::lock_guard l(posters->mutex);
      posters->ready = std::pair{want.second, std::move(result)};
    }
    if (auto s = weak.lock()) {
      if (!s->sound)
        s->wake_windows();
      else
        zevo_zovi::main_queue::on_main([s] { drive(s); });
    }
  }
}

}  // namespace

void request_poster(const std::shared_ptr<Shared>& source, const std::shared_ptr<Posters>& posters,
                    const std::shared_ptr<asset::ForeignCell>& foreign, std::uint32_t generation, double at) {
  {
    std::lock_guard l(posters->mutex);
    posters->want = std::pair{at, generation};
    if (posters->busy) return;
    posters->busy = true;
  }
  std::weak_ptr<Shared> weak = source;
  const bool started = spawn("veda-media-poster", [src = source->source, headers = source->headers,
                                                  sound = source->sound, posters, foreign, weak]() mutable {
    poster_worker(std::move(src), std::move(headers), sound, std::move(posters), std::move(foreign), std::move(weak));
  });
  if (started) return;
  {
    std::lock_guard l(posters->mutex);
    posters->busy = false;
    posters->want.reset();
  }
  {
    std::lock_guard c(source->control_mutex);
    phases::failed(source->control, "spawn media poster worker");
  }
  source->settle(true);
}

namespace port {

Meta Av::item_facts() {
  Meta m;
  m.frame = 1.0 / 30;
  if (!native_.player || !native_.player->item) return m;
  const auto& item = *native_.player->item;
  const auto [w, h] = av::presentation_size(item);
  if (w >= 1 && h >= 1) m.size = std::pair{std::uint32_t(std::round(w)), std::uint32_t(std::round(h))};
  m.duration = finite_or_zero(av::duration(item));
  m.sound = asset::has_sound(*av::asset(item));
  return m;
}

std::expected<Instant, std::string> Av::make_player() {
  auto a = asset::player_asset(shared_.source, shared_.headers, *native_.foreign);
  if (!a) return std::unexpected(std::move(a.error()));
  Player p;
  p.item = av::make_item(std::move(*a));
  if (!shared_.sound) {
    p.output = av::make_output({platform::media::FORMAT_420V, true, true});
    av::set_suppresses_player_rendering(*p.output, true);
    av::add_output(*p.item, p.output);
  }
  p.player = av::make_player(p.item);
  native_.player = std::move(p);  // an older player goes as a drop does
  return now();
}

std::expected<void, std::string> Av::show_poster(Control& control) {
  auto image = std::exchange(held_, std::nullopt);
  if (!image || !target_ || !surface_) return {};
  ++control.frames;
  return surface_->push_bytes(std::move(*image), control.frames);
}

std::optional<turn::PosterResult> Av::take_poster() {
  std::optional<std::pair<std::uint32_t, Posters::Result>> ready;
  {
    std::lock_guard l(native_.posters->mutex);
    ready = std::exchange(native_.posters->ready, std::nullopt);
  }
  if (!ready) return std::nullopt;
  if (!ready->second) return turn::PosterResult{ready->first, std::unexpected(std::move(ready->second.error()))};
  if (ready->second->first) held_ = std::move(ready->second->first);
  return turn::PosterResult{ready->first, ready->second->second};
}

phases::ItemStatus Av::item() {
  if (!native_.player || !native_.player->item) return {};
  std::optional<std::string> error;
  switch (av::status(*native_.player->item, &error)) {
    case av::Status::Ready: return {phases::Item::Ready, {}};
    case av::Status::Failed: return {phases::Item::Failed, error.value_or("playback failed")};
    default: return {};
  }
}

std::expected<turn::Framed, std::string> Av::frame(Control& control) {
  if (!target_ || !surface_ || !native_.player || !native_.player->output) return turn::Framed{};
  auto& p = *native_.player;
  const double offset = std::chrono::duration<double>(*target_ - now()).count();
  const double host = av::host_seconds() + offset;
  turn::Framed out;
  out.target_time = finite_or_zero(av::item_time_for_host_time(*p.output, host));
  if (av::has_new_pixel_buffer(*p.output, out.target_time)) {
    double shown = 0;
    if (auto* buffer = av::copy_pixel_buffer(*p.output, out.target_time, &shown)) {
      ++control.frames;
      if (auto r = surface_->push_oriented(buffer, control.frames, p.orientation); !r)
        return std::unexpected(std::move(r.error()));
      out.pushed = finite_or_zero(shown);
    }
  }
  return out;
}

void Av::orient() {
  if (native_.player && native_.player->output)
    native_.player->orientation = asset::orient(*av::asset(*native_.player->item));
}

void Av::drop_player() { native_.player.reset(); }

void Av::set_muted(bool muted) {
  if (native_.player) av::set_muted(*native_.player->player, muted);
}
void Av::set_volume(float volume) {
  if (native_.player) av::set_volume(*native_.player->player, volume);
}
void Av::seek(double seconds) {
  if (native_.player) av::seek(*native_.player->player, seconds, 0, 0);
}
void Av::set_rate(float rate) {
  if (!native_.player) return;
  if (rate > 0)
    av::set_rate(*native_.player->player, rate);
  else
    av::pause(*native_.player->player);
}
void Av::restart(float rate) {
  if (!native_.player) return;
  av::seek(*native_.player->player, 0, 0, 0);
  av::set_rate(*native_.player->player, rate);
}
double Av::time() { return native_.player ? finite_or_zero(av::current_time(*native_.player->player)) : 0; }
float Av::rate() { return native_.player ? av::rate(*native_.player->player) : 0; }
std::optional<bool> Av::ended() { return native_.player ? av::stream_ended(*native_.player->player) : std::nullopt; }

bool Av::is_main() {
  if (!main_) main_ = platform::screens::is_process_main_thread();
  return *main_;
}

void Av::unpark() { park::unpark(shared_); }

}  // namespace port

Instant now() {
  return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(av::host_seconds())));
}

}  // namespace veda_media::video::macos
