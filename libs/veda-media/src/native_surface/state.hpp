#pragma once
#include <veda_media/native_surface.hpp>

#include <mutex>

namespace veda_media::native_surface {

// Everything of a surface, behind its one mutex; callbacks are cloned out and run unlocked.
struct State {
  std::mutex mutex;
  std::shared_ptr<const Frame> latest;
  bool mirrored = false;
  std::optional<std::string> error;
  std::function<void()> waker;
  std::function<void(const FrameTiming&)> observer;
  std::shared_ptr<video::Shared> video;
  std::optional<FrameTiming> last_timing;
};

}  // namespace veda_media::native_surface
