#pragma once
// The media player on GStreamer: a paused pipeline that reads an asset's facts and stills,
// and a playing pipeline whose appsink hands out the newest decoded frame. GStreamer's
// headers stay in gst.cpp; each pipeline's bus is watched on a thread of its own.
#include <platform/media/pixel_buffer.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::media::gst {

// Whether GStreamer started in this process (tried once).
bool available();
// Pipelines not yet finalised.
std::int64_t live_pipelines();
// The cap on bytes from a remote source, for pipelines started after this.
void set_remote_limit(std::uint64_t bytes);

using Headers = std::vector<std::pair<std::string, std::string>>;  // sent with remote requests

struct Facts {
  double duration = 0;  // seconds; NaN when unknown
  bool video = false, audio = false;
  std::uint32_t width = 0, height = 0;
  double frame = 0;  // seconds per frame; 0 when the stream does not say
};

struct Still {
  std::uint32_t width = 0, height = 0;
  std::vector<std::byte> bgra;  // width × 4 bytes per row
};

class Probe {
 public:
  // Opens the URI paused and waits (bounded) until it is prerolled or fails.
  static std::expected<std::unique_ptr<Probe>, std::string> open(const std::string& uri, const Headers& headers);
  ~Probe();
  const Facts& facts() const;
  // The frame shown at `at` seconds, scaled to fit `limit` when given.
  std::expected<Still, std::string> still(double at, std::optional<double> limit);

  struct Impl;

 private:
  explicit Probe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class State : std::uint8_t { Loading, Ready, Failed };

class Playback {
 public:
  // Starts prerolling the URI; frames go to an NV12 appsink when `video` is set.
  static std::unique_ptr<Playback> make(const std::string& uri, const Headers& headers, bool video);
  ~Playback();
  State state(std::optional<std::string>* error) const;
  Facts facts() const;  // once Ready
  // The newest decoded frame when it is newer than `serial`, as a '420v' buffer with one
  // retain; `serial` and `shown` (its stream time) are updated.
  PixelBuffer* take_frame(std::uint64_t& serial, double* shown);
  bool has_frame_after(std::uint64_t serial) const;
  double position() const;  // stream seconds; the duration after the end
  bool ended() const;
  void play(float rate);
  void pause();
  void seek(double seconds);
  void set_volume(double volume);
  void set_muted(bool muted);
  // Playing and not at the end.
  float rate() const;

  struct Impl;

 private:
  explicit Playback(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media::gst
