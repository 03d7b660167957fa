#pragma once
// An application's handle on one media source: what it plays, the commands it gives, and the
// surface that shows it. Made on the thread whose headless clock it follows.
#include <veda_media/native_surface.hpp>
#include <veda_media/video/shared.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veda_media::video {

struct Options {
  Source source;
  Headers headers;
  bool sound = false;    // sound without pictures
  bool playing = false;  // else paused
  bool looping = false;
  bool muted = false;
  float volume = 1;
};

class Video {
 public:
  // On the platform player, or on a given platform table.
  static Video make(Options options);
  static Video make(Options options, Platform platform);

  const NativeSurface& surface() const { return surface_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  void play() const;
  void pause() const;
  void seek(double seconds) const;
  void set_rate(float rate) const;
  // Asks for a still of the current position.
  void poster() const;
  void set_looping(bool on) const;
  void set_muted(bool on) const;
  void set_volume(float volume) const;
  // Called when the revision moves.
  void set_waker(std::function<void()> waker) const;

  double position() const;
  std::uint64_t revision() const;
  std::optional<std::string> failure() const;
  std::optional<Meta> meta() const;

 private:
  void command(phases::Event event) const;
  std::shared_ptr<Shared> shared_;
  NativeSurface surface_;
};

}  // namespace veda_media::video
