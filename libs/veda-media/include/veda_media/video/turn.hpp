#pragma once
// One turn of a source against its platform player: facts from the port become events of the
// phase machine, and its effects are carried out through the same port.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <veda_media/video/phases.hpp>

namespace veda_media::video::turn {

// What `frame` answers: the item time at the display target, and that of a pushed frame.
struct Framed {
  double target_time = 0;
  std::optional<double> pushed;
};

struct PosterResult {
  std::uint32_t generation = 0;
  std::expected<Meta, std::string> result;
};

class Port {
 public:
  virtual ~Port() = default;
  virtual Meta item_facts() = 0;
  virtual std::expected<Instant, std::string> make_player() = 0;
  virtual std::expected<void, std::string> show_poster(Control& control) = 0;
  virtual std::optional<PosterResult> take_poster() = 0;
  virtual phases::ItemStatus item() = 0;
  virtual std::expected<Framed, std::string> frame(Control& control) = 0;
  virtual void orient() = 0;
  virtual void want_poster(std::uint32_t generation, double at) = 0;
  virtual void drop_player() = 0;
  virtual void set_muted(bool muted) = 0;
  virtual void set_volume(float volume) = 0;
  virtual void seek(double seconds) = 0;
  virtual void set_rate(float rate) = 0;
  virtual void restart(float rate) = 0;
  virtual double time() = 0;
  virtual float rate() = 0;
  // Whether the player's stream has ended; none for a player that has only a clock.
  virtual std::optional<bool> ended() { return std::nullopt; }
  virtual bool is_main() = 0;
  // Called when a player was just made: the source leaves the parked list.
  virtual void unpark() {}
};

// 0 no player active, 1 a sound source waiting for its player, 2 a player exists.
std::uint8_t turn(Control& control, Port& port, Instant now);
void carry(Control& control, Port& port, phases::Effects effects);
void follow(Control& control, Port& port, bool video, Instant now, double frame_time);

}  // namespace veda_media::video::turn
