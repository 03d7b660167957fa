#include "native_surface/state.hpp"

#include <veda_media/native_surface/macos.hpp>
#include <veda_media/video/shared.hpp>

#include <cmath>
#include <cstdlib>

namespace veda_media::native_surface {

namespace {

constexpr std::uint32_t MAX_SIDE = 16384;

std::unique_lock<std::mutex> lock(State& s) { return std::unique_lock(s.mutex); }

}  // namespace

Orient Orient::from_transform(double a, double b, double c, double d) {
  const double in[4] = {a, b, c, d};
  std::int8_t out[4];
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(in[i])) return {};
    const double r = std::round(in[i]);  // halves away from zero
    if (std::abs(r) > 1 || std::abs(in[i] - r) > 0.001) return {};
    out[i] = static_cast<std::int8_t>(r);
  }
  const bool diagonal = out[1] == 0 && out[2] == 0 && out[0] != 0 && out[3] != 0;
  const bool quarter = out[0] == 0 && out[3] == 0 && out[1] != 0 && out[2] != 0;
  if (!diagonal && !quarter) return {};
  return {out[0], out[1], out[2], out[3]};
}

NativeSurface NativeSurface::make() {
  NativeSurface s;
  s.state = std::make_shared<State>();
  return s;
}

std::expected<void, std::string> NativeSurface::push_bytes(ByteFrame frame, std::uint64_t token) const {
  const auto w = frame.width, h = frame.height;
  if (w < 1 || w > MAX_SIDE || h < 1 || h > MAX_SIDE) return std::unexpected("video size must be 1..16384");
  const std::size_t area = std::size_t(w) * h;
  if (frame.nv12) {
    if (w % 2 != 0 || h % 2 != 0) return std::unexpected("NV12 requires even dimensions");
    if (frame.plane0.size() != area || frame.plane1.size() != area / 2)
      return std::unexpected("video plane length does not match dimensions");
  } else if (frame.plane0.size() != area * 4 || !frame.plane1.empty()) {
    return std::unexpected("video plane length does not match dimensions");
  }
  auto f = std::make_shared<Frame>();
  f->token = token;
  f->width = w;
  f->height = h;
  f->bt709 = frame.bt709;
  f->transfer709 = frame.transfer709;
  f->kind = frame.nv12 ? FormatKind::Nv12Video : FormatKind::Bgra;
  f->content = std::move(frame);
  replace(std::move(f));
  return {};
}

std::expected<void, std::string> NativeSurface::push_oriented(platform::media::PixelBuffer* buffer,
                                                              std::uint64_t token, Orient orient) const {
  auto held = platform::media::Retained::adopt(buffer);
  if (!held) return std::unexpected("null pixel buffer");
  auto info = macos::PixelBuffer::info(*buffer);
  if (!info) return std::unexpected(std::move(info.error()));
  auto f = std::make_shared<Frame>();
  f->token = token;
  f->width = info->width;
  f->height = info->height;
  f->orient = orient;
  f->bt709 = info->bt709;
  f->transfer709 = info->transfer709;
  f->kind = info->kind;
  f->content = std::move(held);
  replace(std::move(f));
  return {};
}

void NativeSurface::replace(std::shared_ptr<const Frame> frame) const {
  std::function<void()> waker;
  {
    auto l = lock(*state);
    std::swap(state->latest, frame);
    waker = state->waker;
  }
  frame.reset();  // the previous frame goes outside the lock
  if (waker) waker();
}

std::optional<std::pair<std::shared_ptr<const Frame>, bool>> NativeSurface::latest_mirrored() const {
  auto l = lock(*state);
  if (!state->latest) return std::nullopt;
  return std::pair{state->latest, state->mirrored};
}

bool NativeSurface::observed() const {
  auto l = lock(*state);
  return static_cast<bool>(state->observer);
}

void NativeSurface::report(const FrameTiming& timing) const {
  std::function<void(const FrameTiming&)> observer;
  {
    auto l = lock(*state);
    if (!state->last_timing || timing.submitted >= state->last_timing->submitted) state->last_timing = timing;
    observer = state->observer;
  }
  if (observer) observer(timing);
}

std::shared_ptr<video::Shared> NativeSurface::video() const {
  if (!state) return nullptr;  // a surface made empty has no source
  auto l = lock(*state);
  return state->video;
}

std::optional<Pull> NativeSurface::pull_video(const FrameClock& clock,
                                              const std::shared_ptr<zevo_zovi::live::Wake>& waker) const {
  auto v = video();
  if (!v) return std::nullopt;
  return v->pull(*this, clock, waker);
}

void NativeSurface::set_waker(std::function<void()> waker) const {
  std::function<void()> old;
  auto l = lock(*state);
  old = std::exchange(state->waker, std::move(waker));
  l.unlock();
}

void NativeSurface::set_observer(std::function<void(const FrameTiming&)> observer) const {
  std::function<void(const FrameTiming&)> old;
  auto l = lock(*state);
  old = std::exchange(state->observer, std::move(observer));
  l.unlock();
}

void NativeSurface::set_mirrored(bool mirrored) const {
  auto l = lock(*state);
  state->mirrored = mirrored;
}

void NativeSurface::set_video(std::shared_ptr<video::Shared> video) const {
  std::shared_ptr<video::Shared> old;
  auto l = lock(*state);
  old = std::exchange(state->video, std::move(video));
  l.unlock();
}

std::optional<std::string> NativeSurface::error() const {
  auto l = lock(*state);
  return state->error;
}

void NativeSurface::set_error(std::optional<std::string> error) const {
  auto l = lock(*state);
  state->error = std::move(error);
}

std::optional<FrameTiming> NativeSurface::last_timing() const {
  auto l = lock(*state);
  return state->last_timing;
}

}  // namespace veda_media::native_surface
