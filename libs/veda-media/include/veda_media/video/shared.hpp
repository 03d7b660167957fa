#pragma once
// One video or sound source held together across threads: the surfaces that show it, the
// paint pull, the headless clock of windowless runs, the application's waker, and the
// platform side under its own lock (always taken before the control lock).
#include <veda_media/native_surface.hpp>
#include <veda_media/video/phases.hpp>
#include <veda_media/video/source.hpp>
#include <veda_media/video/waker.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::live {
class Wake;
}

namespace veda_media::video {

namespace macos {
struct Native;
}

using Headers = std::vector<std::pair<std::string, std::string>>;
class Shared;

// The platform's functions for a source, chosen when it is made.
struct Platform {
  std::expected<Meta, std::string> (*open)(macos::Native&, const Source&, const Headers&, bool sound) = nullptr;
  std::expected<native_surface::ByteFrame, std::string> (*still)(macos::Native&, const Source&, const Headers&,
                                                                  double at) = nullptr;
  void (*drive)(const std::shared_ptr<Shared>&) = nullptr;
  // Runs a turn aimed at the display instant; true while frames keep coming.
  bool (*pull)(const std::shared_ptr<Shared>&, const NativeSurface&, Instant target) = nullptr;
  std::optional<Instant> (*deadline)(const std::shared_ptr<Shared>&) = nullptr;
};

class Shared : public std::enable_shared_from_this<Shared> {
 public:
  Shared(Source source, Headers headers, Platform platform, bool sound);
  ~Shared();

  const Source source;
  const Headers headers;
  const Platform platform;
  const bool sound;

  std::mutex control_mutex;
  Control control;
  std::mutex wakes_mutex;
  std::vector<std::weak_ptr<zevo_zovi::live::Wake>> wakes;
  waker::WakerSlot waker;
  std::atomic<std::uint64_t> published{0};
  std::mutex native_mutex;
  std::unique_ptr<macos::Native> native;

  // Painting's pull, on the main thread.
  native_surface::Pull pull(const NativeSurface& surface, const native_surface::FrameClock& clock,
                            const std::shared_ptr<zevo_zovi::live::Wake>& wake);
  // Opens the source synchronously while its facts are unknown and it has not failed.
  void open_now();
  // Announces the revision to the waker and, with `wake`, to the windows when it moved.
  void settle(bool wake);
  void wake_windows();
  // A sound source follows this thread's headless clock.
  void follow_clock();
};

// Per thread: the virtual frame clock of windowless runs and the sources that follow it.
struct Headless {
  bool set = false;
  double time = 0;
  std::vector<std::weak_ptr<Shared>> sources;
};
Headless& headless();

// Real playback was switched on in this process.
extern std::atomic<bool> PLAYBACK;

// The fingerprint of a surface whose frame painting reuses without a pull.
std::uint64_t fold_unpulled(std::uint64_t acc, const NativeSurface& surface);
void headless_frame(double time);
void headless_reset();
// The first call of the process enables playback; later calls do nothing.
void enable_playback();

// The grey picture a failed source shows once.
native_surface::ByteFrame failure_placeholder();

}  // namespace veda_media::video
