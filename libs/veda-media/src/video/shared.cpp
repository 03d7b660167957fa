#include <veda_media/recorder.hpp>
#include <veda_media/video/macos/drive.hpp>
#include <veda_media/video/macos/port.hpp>
#include <veda_media/video/shared.hpp>

#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <bit>

namespace veda_media::video {

std::atomic<bool> PLAYBACK{false};

namespace {

bool failed(const Control& c) { return std::holds_alternative<phases::Failed>(c.run); }

}  // namespace

Shared::Shared(Source s, Headers h, Platform p, bool snd)
    : source(std::move(s)), headers(std::move(h)), platform(p), sound(snd), native(std::make_unique<macos::Native>()) {
  control.sound_only = snd;
}

Shared::~Shared() = default;

native_surface::Pull Shared::pull(const NativeSurface& surface, const native_surface::FrameClock& clock,
                                  const std::shared_ptr<zevo_zovi::live::Wake>& wake) {
  if (wake) {
    std::lock_guard l(wakes_mutex);
    std::erase_if(wakes, [](const auto& w) { return w.expired(); });
    const bool listed = std::any_of(wakes.begin(), wakes.end(), [&](const auto& w) { return w.lock() == wake; });
    if (!listed) wakes.push_back(wake);
  }
  auto self = shared_from_this();
  const auto* target = std::get_if<Instant>(&clock);
  native_surface::Pull result;
  if (sound) {
    if (target)
      platform.drive(self);
    else
      open_now();
    std::lock_guard c(control_mutex);
    result.revision = control.revision;
    return result;
  }
  if (target) {
    result.live = platform.pull(self, surface, *target);
    result.deadline = platform.deadline(self);
  } else {
    open_now();
    std::unique_lock n(native_mutex);
    std::unique_lock c(control_mutex);
    if (control.meta && !failed(control)) {
      (void)phases::step(control, phases::event::Clock{std::get<double>(clock)});
      const Meta meta = *control.meta;
      const auto index = phases::frame_index(control.position, meta.duration, meta.frame);
      if (control.still != index) {
        c.unlock();
        auto still = platform.still(*native, source, headers, std::min(meta.frame * (double(index) + 0.5), meta.duration));
        c.lock();
        control.still = index;
        if (still) {
          ++control.frames;
          if (auto pushed = surface.push_bytes(std::move(*still), control.frames); !pushed)
            phases::failed(control, std::move(pushed.error()));
        } else {
          phases::failed(control, std::move(still.error()));
        }
      }
      result.live = std::holds_alternative<phases::Playing>(control.run);
    }
  }
  {
    std::lock_guard c(control_mutex);
    auto effects = phases::step(control, phases::event::Pulled{});
    auto it = std::move(effects).into_iter();
    while (auto e = it.next())
      if (e->kind == phases::Effect::Kind::Report) (void)surface.push_bytes(failure_placeholder(), ~std::uint64_t{0});
    result.revision = control.revision;
    if (failed(control)) result.live = false;
  }
  settle(false);
  return result;
}

void Shared::open_now() {
  std::unique_lock n(native_mutex);
  std::unique_lock c(control_mutex);
  if (control.meta || failed(control)) return;
  c.unlock();
  auto opened = platform.open(*native, source, headers, sound);
  c.lock();
  (void)phases::step(control, phases::event::Opened{std::move(opened)});
  c.unlock();
  n.unlock();
  settle(false);
}

void Shared::settle(bool wake) {
  std::uint64_t revision;
  {
    std::lock_guard c(control_mutex);
    revision = control.revision;
  }
  waker.tell(revision);
  const auto previous = published.exchange(revision);
  if (wake && revision != previous) wake_windows();
}

void Shared::wake_windows() {
  std::vector<std::shared_ptr<zevo_zovi::live::Wake>> alive;
  {
    std::lock_guard l(wakes_mutex);
    for (const auto& w : wakes)
      if (auto s = w.lock()) alive.push_back(std::move(s));
  }
  for (const auto& w : alive) w->notify();
}

void Shared::follow_clock() {
  if (!sound || PLAYBACK.load()) return;
  const auto& h = headless();
  if (!h.set) return;
  bool playing;
  {
    std::lock_guard c(control_mutex);
    playing = std::holds_alternative<phases::Playing>(control.run);
  }
  if (playing) open_now();
  {
    std::lock_guard c(control_mutex);
    (void)phases::step(control, phases::event::Clock{h.time});
  }
  settle(false);
}

Headless& headless() {
  thread_local Headless h;
  return h;
}

std::uint64_t fold_unpulled(std::uint64_t acc, const NativeSurface& surface) {
  const auto v = surface.video();
  if (!v) return acc;
  std::uint64_t r;
  {
    std::lock_guard c(v->control_mutex);
    r = v->control.revision;
  }
  const auto i = std::rotl(std::uint64_t(reinterpret_cast<std::uintptr_t>(surface.state.get())), 32);
  const std::uint64_t h = (r ^ i) * 0x9E3779B97F4A7C15ull;
  return acc + std::rotl(h, 31);
}

void headless_frame(double time) {
  auto& h = headless();
  h.set = true;
  h.time = time;
  std::erase_if(h.sources, [](const auto& w) { return w.expired(); });
  // A copy: a source may be made or dropped while following.
  const auto sources = h.sources;
  for (const auto& w : sources)
    if (auto s = w.lock()) s->follow_clock();
}

void headless_reset() {
  auto& h = headless();
  h.set = true;
  h.time = 0;
}

void enable_playback() {
  if (!PLAYBACK.exchange(true)) macos::enable();
}

native_surface::ByteFrame failure_placeholder() {
  native_surface::ByteFrame f;
  f.width = 32;
  f.height = 18;
  f.plane0.resize(32 * 18 * 4);
  for (std::size_t i = 0; i < f.plane0.size(); i += 4) {
    f.plane0[i] = f.plane0[i + 1] = f.plane0[i + 2] = std::byte{0x46};
    f.plane0[i + 3] = std::byte{0xFF};
  }
  f.bt709 = true;
  return f;
}

}  // namespace veda_media::video

namespace veda_media::recorder {

namespace {
std::atomic<bool> claimed{false}, ready{false};
HeadlessHooks hooks;
}  // namespace

bool install_headless_hooks(HeadlessHooks h) {
  if (claimed.exchange(true)) return false;
  hooks = h;
  ready.store(true, std::memory_order_release);
  return true;
}

void headless_frame(double time) {
  if (ready.load(std::memory_order_acquire) && hooks.frame) hooks.frame(time);
}

void headless_reset() {
  if (ready.load(std::memory_order_acquire) && hooks.reset) hooks.reset();
}

}  // namespace veda_media::recorder
