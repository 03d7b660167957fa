#pragma once
// Driving sources on the main thread: sound ticks, enabling playback, and what a turn's result
// means for posters and parking.
#include <veda_media/video/macos/port.hpp>
#include <veda_media/video/shared.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace veda_media::video::macos {

// The sound sources the tick drives.
extern std::mutex AUDIO_MUTEX;
extern std::vector<std::weak_ptr<Shared>> AUDIO;
extern std::atomic<bool> AUDIO_BUSY;
extern std::atomic<bool> TICKING;

// The platform table of this player.
Platform platform();

void drive(const std::shared_ptr<Shared>& source);
void tick();
void enable();
void load_audio(const std::shared_ptr<Shared>& source);
bool step_audio(const std::shared_ptr<Shared>& source);
void ask_posters(const std::shared_ptr<Shared>& source, Native& native, phases::Effects effects);
// After a turn, with both locks held (they are released here); true while the source is busy.
bool finish(const std::shared_ptr<Shared>& source, port::Av& av, std::uint8_t result,
            std::unique_lock<std::mutex>& native, std::unique_lock<std::mutex>& control);

namespace testing {
// Makes every later thread start fail, to check that a source fails and the process goes on.
void fail_thread_starts(bool on);
}  // namespace testing

// Starts a detached named thread; false when it could not start.
bool spawn(const char* name, std::move_only_function<void()> body);

}  // namespace veda_media::video::macos
