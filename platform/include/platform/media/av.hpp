#pragma once
// The platform media player: assets opened by URL, their tracks and facts, still images,
// player items with their status, a player with a clock, and a video output that hands out
// pixel buffers. On Linux GStreamer decodes every asset that no test scripted; the stand-in
// (chosen with `set_backend`) serves tests that inject faults: its assets are scripted (a real
// WAV file opens by its header), its player's clock runs on the host clock, which tests may
// pin, and its output makes '420v' buffers whose first luma bytes carry the frame number.
#include <platform/media/pixel_buffer.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::media::av {

// Host time in seconds; `set_host_clock` with null restores the real clock.
double host_seconds();
void set_host_clock(std::function<double()> clock);

// Whether the media-type constants exist (they are weak symbols on the platform).
bool media_type_available(bool video);
void set_media_types(bool video, bool audio);

// Which player serves URLs that no test scripted: GStreamer, where it starts, unless the
// stand-in was chosen.
enum class Backend : std::uint8_t { Scripted, Gstreamer };
Backend backend();
void set_backend(Backend backend);
// GStreamer pipelines not yet freed.
std::int64_t live_pipelines();

// The most bytes a remote source may deliver, as for any remote fetch; a stream that goes
// past it fails. Tests lower it with `set_remote_byte_limit` (0 restores this).
inline constexpr std::uint64_t MAX_REMOTE_BYTES = 512ull << 20;
void set_remote_byte_limit(std::uint64_t bytes);

struct Track {
  bool video = false;  // else audio
  double width = 0, height = 0;  // natural size
  std::array<double, 4> transform{1, 0, 0, 1};  // preferred transform a, b, c, d
  double min_frame_duration = 0;  // seconds
  double nominal_rate = 0;        // frames per second
};

enum class Status : std::uint8_t { Unknown, Ready, Failed };

// From `after` seconds past the item's creation (host clock) the item has this status.
struct StatusStep {
  double after = 0;
  Status status = Status::Ready;
  std::optional<std::string> error;  // Failed: the error's description, if any
};

// What a test makes an asset be.
struct Script {
  std::vector<Track> tracks;
  double duration = 0;  // seconds; may be NaN or infinite
  std::vector<StatusStep> item_status;  // empty: ready at once
  std::optional<std::string> image_error;
  std::function<void(double at)> on_image;  // runs before each still image is made
  double seek_delay = 0;  // host seconds until a seek arrives; infinity: never
};
// Scripts the asset of that URL text ("file:///abs/path", "https://host/x").
void script(const std::string& url, Script s);
void clear_scripts();

struct Options {
  std::vector<std::pair<std::string, std::string>> headers;  // HTTP header fields
  std::optional<std::uint32_t> reference_restrictions;
  std::optional<bool> alias_references;
  bool operator==(const Options&) const = default;
};

class Asset;
std::shared_ptr<Asset> url_asset(const std::string& url, Options options);
const std::string& url(const Asset& asset);
const Options& options(const Asset& asset);
double duration(const Asset& asset);
std::vector<Track> tracks(const Asset& asset, bool video);
// Why the asset's tracks could not be read (the decoder's message), or none.
std::optional<std::string> load_error(const Asset& asset);
// The times still images were asked at, in order.
std::vector<double> image_times(const Asset& asset);
// Every asset made, in order: its URL and options.
std::vector<std::pair<std::string, Options>> opened();
void clear_opened();

// A still image: BGRA, premultiplied alpha, `width` × 4 bytes per row.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::byte> pixels;
};
struct Generator {
  std::shared_ptr<Asset> asset;
  bool applies_transform = false;
  double tolerance_before = std::numeric_limits<double>::infinity();
  double tolerance_after = std::numeric_limits<double>::infinity();
  std::optional<double> maximum_size;
};
std::expected<Image, std::string> copy_image(const Generator& generator, double at);
// Draws the image into a bitmap of its size; false when no bitmap context can be made.
bool draw_bgra(const Image& image, std::byte* out, std::size_t bytes_per_row);

class Item;
class Player;
class Output;

std::shared_ptr<Item> make_item(std::shared_ptr<Asset> asset);
// The status now (host clock); `error` gets a Failed item's description when it has one.
Status status(const Item& item, std::optional<std::string>* error);
std::pair<double, double> presentation_size(const Item& item);  // 0 × 0 until ready
double duration(const Item& item);
const std::shared_ptr<Asset>& asset(const Item& item);

struct OutputSettings {
  FourCC format = 0;
  bool iosurface = false;
  bool metal_compatible = false;
  bool operator==(const OutputSettings&) const = default;
};
std::shared_ptr<Output> make_output(OutputSettings settings);
const OutputSettings& settings(const Output& output);
void set_suppresses_player_rendering(Output& output, bool on);
bool suppresses_player_rendering(const Output& output);
void add_output(Item& item, std::shared_ptr<Output> output);
double item_time_for_host_time(const Output& output, double host);
bool has_new_pixel_buffer(const Output& output, double item_time);
// A new buffer holding one retain, or null; `display_time` gets its frame's item time.
PixelBuffer* copy_pixel_buffer(Output& output, double item_time, double* display_time);

std::shared_ptr<Player> make_player(std::shared_ptr<Item> item);
void set_muted(Player& player, bool muted);
void set_volume(Player& player, float volume);
void seek(Player& player, double seconds, double tolerance_before, double tolerance_after);
void set_rate(Player& player, float rate);
void pause(Player& player);
double current_time(const Player& player);
float rate(const Player& player);
// Whether a decoded stream has reached its end; none for the stand-in, whose clock is all it has.
std::optional<bool> stream_ended(const Player& player);
// The player stops by itself (a stall) while set.
void set_stalled(Player& player, bool stalled);
// What the player was told, in order: "muted 1", "volume 0.5", "seek 2", "rate 1", "pause".
std::vector<std::string> calls(const Player& player);
// Players alive, newest last; and how many were freed off the main thread.
std::vector<std::shared_ptr<Player>> players();
std::int64_t freed_off_main();

}  // namespace platform::media::av
