#include <veda/render/prewarm.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include <pthread.h>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <platform/process.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/renderer.hpp>

namespace veda::render::gpu_events {
std::atomic<bool> WAITING{false};
std::function<void(int)> HOOK;
}  // namespace veda::render::gpu_events

namespace veda::render::prewarm {

Prewarmed::Prewarmed() = default;
Prewarmed::Prewarmed(Prewarmed&&) noexcept = default;
Prewarmed& Prewarmed::operator=(Prewarmed&&) noexcept = default;
Prewarmed::~Prewarmed() = default;

// What the warm-up thread hands back; shared so that a detached thread outlives nothing.
struct Slot::Shared {
  std::promise<std::optional<Prewarmed>> promise;
  std::future<std::optional<Prewarmed>> future = promise.get_future();
  std::mutex mutex;  // the two below
  bool finished = false;
  std::vector<std::function<void()>> waiting;

  void finish() {
    std::vector<std::function<void()>> told;
    {
      std::lock_guard lock(mutex);
      finished = true;
      told.swap(waiting);
    }
    for (auto& done : told) done();
  }
};

namespace {

// Every surface draws in the sRGB format it offers first (no host blends linearly), and on
// the adapters we meet that is this one: a renderer for another would compile again on the
// first window's way to the screen.
constexpr gpu::TextureFormat SURFACE_FORMAT = gpu::TextureFormat::Bgra8UnormSrgb;

// Draws the records whole, in an image just large enough, then forgets that image: the first
// real frame draws whole.
void rehearse(const Opened& opened, Renderer& renderer, std::span<const instance::Instance> records) {
  float right = 1, bottom = 1;
  for (const auto& r : records) {
    if (!(r.rect[2] > 0 && r.rect[3] > 0)) continue;
    right = std::max(right, r.rect[0] + r.rect[2]);
    bottom = std::max(bottom, r.rect[1] + r.rect[3]);
  }
  constexpr float MOST = 2048;  // records far out need no more pixels to compile
  const auto width = static_cast<std::uint32_t>(std::ceil(std::min(right, MOST))) + 1;
  const auto height = static_cast<std::uint32_t>(std::ceil(std::min(bottom, MOST))) + 1;
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  renderer.prepare_with_precision(*opened.device, *opened.queue, atlas, records, width, height, renderer.srgb_blend());
  auto encoder = opened.device->create_command_encoder({"veda rehearsal"});
  renderer.draw_kept_image(encoder, width, height, renderer.target_format(), gpu::Color{0, 0, 0, 0});
  renderer.submit(*opened.queue, encoder);
  (void)opened.device->poll({true, std::nullopt, std::nullopt});
  renderer.forget_kept();
}

std::optional<Prewarmed> warm_up(const Opener& opener, const Warm& extra) {
  gpu_events::WAITING.store(true, std::memory_order_release);
  if (gpu_events::HOOK) gpu_events::HOOK(0);
  auto opened = opener ? opener() : std::nullopt;
  if (!opened || !opened->device) return std::nullopt;
  Prewarmed warm;
  // A rehearsal draws with the pinned programs: they are built here first, not in the background.
  // They draw what the rehearsal stands for, so the uber pipelines, the costliest to build and
  // let go at the first rest when nothing drew with them, wait for a record that needs one.
  const bool rehearsed = !extra.rehearsal.empty();
  const auto ubers = rehearsed && !extra.pins.empty() ? Renderer::Ubers::WhenNeeded : Renderer::Ubers::AtOnce;
  warm.renderer = Renderer::create_warm(opened->device, SURFACE_FORMAT, std::nullopt, ubers);
  warm.renderer->warm(extra.layers, extra.pins, extra.layer_pins, rehearsed);
  if (rehearsed) {
    rehearse(*opened, *warm.renderer, extra.rehearsal);
    // The compilers' scratch stays with this thread's heap unless given back, and their code
    // (on a software rasterizer the whole of LLVM) stays resident, as after the shader thread's.
    ::platform::process::release_free_memory();
    ::platform::process::release_code_pages();
  }
  warm.gpu = std::move(*opened);
  return warm;
}

}  // namespace

Slot::~Slot() {
  if (thread_.joinable()) thread_.detach();
}

void Slot::start(Opener opener, Warm warm) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Empty) return;
  auto shared = std::make_shared<Shared>();
  try {
    thread_ = std::thread([shared, opener = std::move(opener), warm = std::move(warm)]() mutable {
      pthread_setname_np(pthread_self(), "veda-gpu-prewar");  // the kernel keeps 15 bytes
      try {
        shared->promise.set_value(warm_up(opener, warm));
      } catch (...) {
        shared->promise.set_value(std::nullopt);
      }
      shared->finish();
      // A discarded result goes here, before the opener that may own what it was opened from.
      shared.reset();
      opener = nullptr;
    });
    shared_ = std::move(shared);
    state_ = State::Running;
  } catch (const std::system_error&) {
    state_ = State::Closed;
  }
}

std::optional<Prewarmed> Slot::take() {
  std::thread thread;
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(mutex_);
    const bool running = state_ == State::Running;
    state_ = State::Closed;
    if (!running) return std::nullopt;
    thread = std::move(thread_);
    shared = std::move(shared_);
  }
  thread.join();
  return shared->future.get();
}

Readiness Slot::readiness(std::function<void()> done) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Running) return Readiness::None;
    shared = shared_;
  }
  std::lock_guard lock(shared->mutex);
  if (shared->finished) return Readiness::Ready;
  if (done) shared->waiting.push_back(std::move(done));
  return Readiness::Running;
}

void Slot::discard() {
  std::lock_guard lock(mutex_);
  state_ = State::Closed;
  if (thread_.joinable()) thread_.detach();
  shared_.reset();
}

namespace {
std::mutex opener_mutex;
Opener default_opener;
Warm default_warm;
}  // namespace

Slot& global() {
  static Slot slot;
  return slot;
}

void set_default_opener(Opener opener) {
  std::lock_guard lock(opener_mutex);
  default_opener = std::move(opener);
}

void set_default_warm(Warm warm) {
  std::lock_guard lock(opener_mutex);
  default_warm = std::move(warm);
}

void start() {
  Opener opener;
  Warm warm;
  {
    std::lock_guard lock(opener_mutex);
    opener = default_opener;
    warm = default_warm;
  }
  // Nothing asked for a warm device: none is opened until a window or panel first shows.
  if (!opener) return;
  global().start(std::move(opener), std::move(warm));
}

std::optional<Prewarmed> take() { return global().take(); }

void discard() { global().discard(); }

Readiness readiness(std::function<void()> done) { return global().readiness(std::move(done)); }

}  // namespace veda::render::prewarm
