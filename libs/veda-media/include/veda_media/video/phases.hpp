#pragma once
// The pure state machine of one video or sound source: it takes one event, updates the
// source's `Control` and returns the effects its caller carries out on the platform player.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <zevo_zovi/machine.hpp>

namespace veda_media::video {

using Instant = std::chrono::steady_clock::time_point;

// An asset's facts.
struct Meta {
  double duration = 0;  // seconds
  double frame = 0;     // seconds per frame
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // none for sound
  bool sound = false;   // an audible track
  bool operator==(const Meta&) const = default;
};

namespace phases {

// What the application asked for.
struct Paused {
  bool operator==(const Paused&) const = default;
};
struct Playing {
  std::optional<std::pair<double, double>> clock;  // headless anchor: (time, position)
  bool operator==(const Playing&) const = default;
};
struct Ended {
  bool operator==(const Ended&) const = default;
};
struct Failed {
  std::string message;
  bool reported = false;
  bool operator==(const Failed&) const = default;
};
using Run = std::variant<Paused, Playing, Ended, Failed>;

// The last seek sent to a live player.
struct SeekClear {
  bool operator==(const SeekClear&) const = default;
};
struct SeekSince {
  double target = 0;
  Instant at{};
  bool operator==(const SeekSince&) const = default;
};
struct SeekSameFrame {
  double target = 0;
  bool operator==(const SeekSameFrame&) const = default;
};
using SeekWait = std::variant<SeekClear, SeekSince, SeekSameFrame>;

// What exists on the platform side.
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Probing {
  bool operator==(const Probing&) const = default;
};
struct Released {
  bool operator==(const Released&) const = default;
};
struct Starting {
  Instant since{};
  float volume = 1;
  bool muted = false;
  bool operator==(const Starting&) const = default;
};
struct Live {
  std::optional<double> shown;  // item time of the last frame pushed
  Instant since{};
  SeekWait seek_wait;
  float volume = 1;
  float rate = 0;  // last sent
  bool muted = false;
  bool stream = false;  // the player tells where its stream ends, so its clock does not end it
  bool operator==(const Live&) const = default;
};
using Phase = std::variant<Idle, Probing, Released, Starting, Live>;

struct Effect {
  enum class Kind : std::uint8_t {
    Report, RequestPoster, ShowPoster, MakePlayer, DropPlayer, Orient, ReadFacts, SetMuted, SetVolume,
    Seek, SetRate, Restart
  };
  Kind kind = Kind::Report;
  std::uint32_t generation = 0;  // RequestPoster
  double at = 0;                 // RequestPoster, Seek
  bool flag = false;             // SetMuted
  float value = 0;               // SetVolume, SetRate, Restart
  bool operator==(const Effect&) const = default;
};
using Effects = zevo_zovi::machine::Effects<Effect>;

enum class Item : std::uint8_t { Pending, Ready, Failed };
struct ItemStatus {
  Item status = Item::Pending;
  std::string message;  // Failed
};

namespace event {
struct Play {};
struct Pause {};
struct Seek { double x = 0; };
struct SetRate { float rate = 1; };
struct Opened { std::expected<Meta, std::string> result; };
struct Fail { std::string message; };
struct Clock { double t = 0; };
struct Pulled {};
struct Poster {};
struct Enable {};
struct PosterReady { std::uint32_t generation = 0; std::expected<Meta, std::string> result; };
struct Drive {};
struct PlayerMade { Instant at{}; };
struct Status { ItemStatus status; Instant now{}; };
struct Sync { Instant now{}; };
struct FrameShown { double at = 0; };
// `ended`: whether the player's stream has ended; none when the player has only a clock.
struct Follow {
  bool stalled = false;
  double current = 0;
  Instant now{};
  bool video = false;
  double frame_time = 0;
  std::optional<bool> ended;
};
struct TurnEnd { Instant now{}; };
struct Release {};
struct Evict {};
}  // namespace event

using Event = std::variant<event::Play, event::Pause, event::Seek, event::SetRate, event::Opened, event::Fail,
                           event::Clock, event::Pulled, event::Poster, event::Enable, event::PosterReady,
                           event::Drive, event::PlayerMade, event::Status, event::Sync, event::FrameShown,
                           event::Follow, event::TurnEnd, event::Release, event::Evict>;

}  // namespace phases

// One source's machine state (under its control mutex).
struct Control {
  std::optional<double> seek;
  std::optional<double> duration;
  std::optional<double> poster_at;
  std::optional<std::uint64_t> still;
  phases::Phase phase;
  phases::Run run;
  std::optional<Meta> meta;
  double position = 0;
  std::uint64_t revision = 0;
  std::uint64_t frames = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  float rate = 1;
  float volume = 1;
  std::uint32_t generation = 0;
  bool sound_only = false;
  bool looping = false;
  bool muted = false;
};

namespace phases {

inline constexpr double LOAD_TIMEOUT_S = 30;

Effects step(Control& control, Event event);
// Keeps the first failure only.
void failed(Control& control, std::string message);
// The frame index of a time, given the duration and frame length.
std::uint64_t frame_index(double x, double duration, double frame);

}  // namespace phases
}  // namespace veda_media::video
