#include <veda_media/video/macos/drive.hpp>
#include <veda_media/video/macos/park.hpp>

#include <platform/media/av.hpp>
#include <platform/screens.hpp>
#include <zevo_zovi/main_queue.hpp>

#include <pthread.h>

#include <cmath>
#include <string>
#include <system_error>
#include <thread>

namespace veda_media::video::macos {

std::mutex AUDIO_MUTEX;
std::vector<std::weak_ptr<Shared>> AUDIO;
std::atomic<bool> AUDIO_BUSY{false};
std::atomic<bool> TICKING{false};

namespace {

std::atomic<bool> refuse_threads{false};

bool playing(const Control& c) { return std::holds_alternative<phases::Playing>(c.run); }

void fail(const std::shared_ptr<Shared>& source, const char* message) {
  {
    std::lock_guard c(source->control_mutex);
    phases::failed(source->control, message);
  }
  source->settle(true);
}

void tick_loop() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!AUDIO_BUSY.load()) {
      TICKING.store(false);
      // A drive may have found a busy source after the check: take the tick back unless
      // another thread already did.
      if (AUDIO_BUSY.load() && !TICKING.exchange(true)) continue;
      return;
    }
    zevo_zovi::main_queue::on_main([] { tick(); });
  }
}

std::expected<Meta, std::string> open_fn(Native& native, const Source& source, const Headers& headers, bool sound) {
  auto opened = asset::open(source, headers, sound, *native.foreign);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!sound) native.still_asset = opened->first;
  return opened->second;
}

std::expected<native_surface::ByteFrame, std::string> still_fn(Native& native, const Source& source,
                                                                const Headers& headers, double at) {
  if (!native.still_generator) {
    if (!native.still_asset) {
      auto opened = asset::open(source, headers, false, *native.foreign);
      if (!opened) return std::unexpected(std::move(opened.error()));
      native.still_asset = opened->first;
    }
    native.still_generator =
        std::make_shared<platform::media::av::Generator>(asset::generator(native.still_asset, true, asset::POSTER_LIMIT));
  }
  return asset::image(*native.still_generator, at);
}

bool pull_fn(const std::shared_ptr<Shared>& source, const NativeSurface& surface, Instant target) {
  const auto t = now();
  std::unique_lock n(source->native_mutex);
  std::unique_lock c(source->control_mutex);
  port::Av av(*source, *source->native, &surface, target);
  const auto result = turn::turn(source->control, av, t);
  const bool live = playing(source->control);
  (void)finish(source, av, result, n, c);
  return live;
}

std::optional<Instant> deadline_fn(const std::shared_ptr<Shared>& source) {
  std::lock_guard c(source->control_mutex);
  const auto& k = source->control;
  if (!std::holds_alternative<phases::Live>(k.phase) || !playing(k) || !k.meta || !(k.meta->frame > 0) || !(k.rate > 0))
    return std::nullopt;
  const double frame = k.meta->frame;
  const double next = (std::floor(k.position / frame + 1e-6) + 1) * frame;
  const auto wait = std::chrono::duration<double>((next - k.position) / k.rate);
  return now() + std::chrono::duration_cast<Instant::duration>(wait);
}

}  // namespace

namespace testing {
void fail_thread_starts(bool on) { refuse_threads.store(on); }
}  // namespace testing

bool spawn(const char* name, std::move_only_function<void()> body) {
  if (refuse_threads.load()) return false;
  try {
    std::thread t([name = std::string(name).substr(0, 15), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.c_str());
      body();
    });
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Platform platform() { return Platform{open_fn, still_fn, drive, pull_fn, deadline_fn}; }

void drive(const std::shared_ptr<Shared>& source) {
  if (step_audio(source)) {
    AUDIO_BUSY.store(true);
    if (!TICKING.exchange(true) && !spawn("veda-audio-tick", tick_loop)) {
      TICKING.store(false);
      fail(source, "spawn audio tick");
    }
  }
  source->settle(true);
}

void tick() {
  std::vector<std::shared_ptr<Shared>> sources;
  {
    std::lock_guard l(AUDIO_MUTEX);
    std::erase_if(AUDIO, [](const auto& w) { return w.expired(); });
    for (const auto& w : AUDIO)
      if (auto s = w.lock()) sources.push_back(std::move(s));
  }
  bool busy = false;
  for (const auto& s : sources) {
    busy |= step_audio(s);
    s->settle(true);
  }
  AUDIO_BUSY.store(busy);
}

void enable() {
  std::vector<std::shared_ptr<Shared>> sources;
  {
    std::lock_guard l(AUDIO_MUTEX);
    for (const auto& w : AUDIO)
      if (auto s = w.lock()) sources.push_back(std::move(s));
  }
  for (auto& s : sources) {
    load_audio(s);
    zevo_zovi::main_queue::on_main([s] { drive(s); });
  }
}

void load_audio(const std::shared_ptr<Shared>& source) {
  std::unique_lock n(source->native_mutex);
  std::unique_lock c(source->control_mutex);
  auto effects = phases::step(source->control, phases::event::Enable{});
  c.unlock();
  ask_posters(source, *source->native, std::move(effects));
}

void ask_posters(const std::shared_ptr<Shared>& source, Native& native, phases::Effects effects) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (e->kind == phases::Effect::Kind::RequestPoster)
      request_poster(source, native.posters, native.foreign, e->generation, e->at);
}

bool step_audio(const std::shared_ptr<Shared>& source) {
  if (!platform::screens::is_process_main_thread()) return false;
  const auto t = now();
  std::unique_lock n(source->native_mutex, std::try_to_lock);
  if (!n) return true;  // held elsewhere: next tick
  std::unique_lock c(source->control_mutex);
  port::Av av(*source, *source->native, nullptr, std::nullopt);
  const auto result = turn::turn(source->control, av, t);
  return finish(source, av, result, n, c);
}

bool finish(const std::shared_ptr<Shared>& source, port::Av& av, std::uint8_t result, std::unique_lock<std::mutex>& n,
            std::unique_lock<std::mutex>& c) {
  if (result == 0) {
    c.unlock();
    if (av.poster)
      request_poster(source, source->native->posters, source->native->foreign, av.poster->first, av.poster->second);
    n.unlock();
    return false;
  }
  if (result == 1) {
    c.unlock();
    n.unlock();
    return true;
  }
  const auto& k = source->control;
  const auto* live = std::get_if<phases::Live>(&k.phase);
  const bool busy = !live || playing(k) || std::holds_alternative<phases::SeekSince>(live->seek_wait);
  c.unlock();
  n.unlock();
  if (busy) {
    park::unpark(*source);
    return true;
  }
  park::park(source);
  return false;
}

}  // namespace veda_media::video::macos
