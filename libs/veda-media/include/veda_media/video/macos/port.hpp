#pragma once
// The platform side of a source: its player, its poster exchange with the worker thread, its
// decoded foreign audio, and the port through which one turn drives the player.
#include <veda_media/native_surface.hpp>
#include <veda_media/video/macos/asset.hpp>
#include <veda_media/video/shared.hpp>
#include <veda_media/video/turn.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform::media::av {
class Player;
class Item;
class Output;
}

namespace veda_media::video::macos {

// A player with its item and video output; always paused and freed on the main thread.
struct Player {
  std::shared_ptr<platform::media::av::Player> player;
  std::shared_ptr<platform::media::av::Item> item;
  std::shared_ptr<platform::media::av::Output> output;  // none for sound
  native_surface::Orient orientation;

  Player() = default;
  Player(Player&&) noexcept = default;
  Player& operator=(Player&& other) noexcept;
  ~Player();
  // Pauses and frees it here on the main thread, else posts exactly that there.
  void reset();
};

// The exchange between a source and its poster worker.
struct Posters {
  using Result = std::expected<std::pair<std::optional<native_surface::ByteFrame>, Meta>, std::string>;
  std::mutex mutex;
  std::optional<std::pair<double, std::uint32_t>> want;  // at, generation
  std::optional<std::pair<std::uint32_t, Result>> ready;
  bool busy = false;
};

// Under the source's native lock.
struct Native {
  std::optional<Player> player;
  std::shared_ptr<Posters> posters = std::make_shared<Posters>();
  std::shared_ptr<asset::ForeignCell> foreign = std::make_shared<asset::ForeignCell>();
  // The headless stills' asset and generator, opened on the first still.
  asset::AssetRef still_asset;
  std::shared_ptr<platform::media::av::Generator> still_generator;
};

// The player's clock (host time) as an instant; turns and the display target use it.
Instant now();

// Makes sure a worker renders a poster at `at` for that generation; the newest request wins.
void request_poster(const std::shared_ptr<Shared>& source, const std::shared_ptr<Posters>& posters,
                    const std::shared_ptr<asset::ForeignCell>& foreign, std::uint32_t generation, double at);

namespace port {

// Built for one turn, with the source's native and control locked.
class Av final : public turn::Port {
 public:
  Av(Shared& shared, Native& native, const NativeSurface* surface, std::optional<Instant> target)
      : shared_(shared), native_(native), surface_(surface), target_(target) {}

  std::optional<std::pair<std::uint32_t, double>> poster;  // the request RequestPoster recorded

  Meta item_facts() override;
  std::expected<Instant, std::string> make_player() override;
  std::expected<void, std::string> show_poster(Control& control) override;
  std::optional<turn::PosterResult> take_poster() override;
  phases::ItemStatus item() override;
  std::expected<turn::Framed, std::string> frame(Control& control) override;
  void orient() override;
  void want_poster(std::uint32_t generation, double at) override { poster = std::pair{generation, at}; }
  void drop_player() override;
  void set_muted(bool muted) override;
  void set_volume(float volume) override;
  void seek(double seconds) override;
  void set_rate(float rate) override;
  void restart(float rate) override;
  double time() override;
  float rate() override;
  std::optional<bool> ended() override;
  bool is_main() override;
  void unpark() override;

 private:
  Shared& shared_;
  Native& native_;
  const NativeSurface* surface_;
  std::optional<Instant> target_;
  std::optional<native_surface::ByteFrame> held_;
  std::optional<bool> main_;
};

}  // namespace port
}  // namespace veda_media::video::macos
