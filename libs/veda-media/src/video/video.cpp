#include <veda_media/video/macos/drive.hpp>
#include <veda_media/video/video.hpp>

#include <zevo_zovi/main_queue.hpp>

namespace veda_media::video {

Video Video::make(Options options) { return make(std::move(options), macos::platform()); }

Video Video::make(Options o, Platform platform) {
  Video v;
  v.shared_ = std::make_shared<Shared>(std::move(o.source), std::move(o.headers), platform, o.sound);
  {
    auto& c = v.shared_->control;
    if (o.playing) c.run = phases::Playing{};
    c.looping = o.looping;
    c.muted = o.muted;
    c.volume = o.volume;
  }
  v.surface_ = NativeSurface::make();
  v.surface_.set_video(v.shared_);
  headless().sources.push_back(v.shared_);
  if (o.sound) {
    {
      std::lock_guard l(macos::AUDIO_MUTEX);
      std::erase_if(macos::AUDIO, [](const auto& w) { return w.expired(); });
      macos::AUDIO.push_back(v.shared_);
    }
    // Made after playback was switched on: probe it as the switch did for the others.
    if (PLAYBACK.load())
      zevo_zovi::main_queue::on_main([s = v.shared_] {
        macos::load_audio(s);
        macos::drive(s);
      });
  }
  return v;
}

void Video::command(phases::Event event) const {
  {
    std::lock_guard c(shared_->control_mutex);
    (void)phases::step(shared_->control, std::move(event));
  }
  if (shared_->sound && PLAYBACK.load()) zevo_zovi::main_queue::on_main([s = shared_] { macos::drive(s); });
  shared_->wake_windows();
}

void Video::play() const { command(phases::event::Play{}); }
void Video::pause() const { command(phases::event::Pause{}); }
void Video::seek(double seconds) const { command(phases::event::Seek{seconds}); }
void Video::set_rate(float rate) const { command(phases::event::SetRate{rate}); }

void Video::poster() const {
  {
    std::unique_lock n(shared_->native_mutex);
    std::unique_lock c(shared_->control_mutex);
    auto effects = phases::step(shared_->control, phases::event::Poster{});
    c.unlock();
    macos::ask_posters(shared_, *shared_->native, std::move(effects));
  }
  shared_->wake_windows();
}

void Video::set_looping(bool on) const {
  std::lock_guard c(shared_->control_mutex);
  shared_->control.looping = on;
}

void Video::set_muted(bool on) const {
  {
    std::lock_guard c(shared_->control_mutex);
    shared_->control.muted = on;
  }
  shared_->wake_windows();
}

void Video::set_volume(float volume) const {
  {
    std::lock_guard c(shared_->control_mutex);
    shared_->control.volume = volume;
  }
  shared_->wake_windows();
}

void Video::set_waker(std::function<void()> waker) const { shared_->waker.set(std::move(waker)); }

double Video::position() const {
  std::lock_guard c(shared_->control_mutex);
  return shared_->control.position;
}

std::uint64_t Video::revision() const {
  std::lock_guard c(shared_->control_mutex);
  return shared_->control.revision;
}

std::optional<std::string> Video::failure() const {
  std::lock_guard c(shared_->control_mutex);
  if (const auto* f = std::get_if<phases::Failed>(&shared_->control.run)) return f->message;
  return std::nullopt;
}

std::optional<Meta> Video::meta() const {
  std::lock_guard c(shared_->control_mutex);
  return shared_->control.meta;
}

}  // namespace veda_media::video
