#include <platform/media/av.hpp>
#include <platform/screens.hpp>

#include "gst.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace platform::media::av {

namespace {

std::mutex registry_mutex;
std::function<double()> host_clock;
bool video_type = true, audio_type = true;
std::map<std::string, Script>& scripts() {
  static std::map<std::string, Script> s;
  return s;
}
std::vector<std::pair<std::string, Options>>& opened_log() {
  static std::vector<std::pair<std::string, Options>> log;
  return log;
}
std::vector<std::weak_ptr<Player>>& player_list() {
  static std::vector<std::weak_ptr<Player>> list;
  return list;
}
std::int64_t freed_off = 0;
std::optional<Backend> chosen;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// An unscripted file URL: a PCM WAV file has one audio track, anything else none.
Script from_file(const std::string& url) {
  Script s;
  if (!url.starts_with("file://")) return s;
  auto path = url.substr(7);
  if (auto slash = path.find('/'); slash != std::string::npos) path = path.substr(slash);
  std::ifstream in(percent_decoded(path), std::ios::binary);
  std::vector<unsigned char> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return s;
  std::uint32_t byte_rate = 0;
  for (std::size_t at = 12; at + 8 <= head.size();) {
    const auto size = le32(head.data() + at + 4);
    if (std::memcmp(head.data() + at, "fmt ", 4) == 0 && at + 20 <= head.size()) byte_rate = le32(head.data() + at + 16);
    if (std::memcmp(head.data() + at, "data", 4) == 0) {
      if (byte_rate == 0) return s;
      s.tracks.push_back(Track{});
      s.duration = double(size) / byte_rate;
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return s;
}

double frame_of(const Script& s) {
  for (const auto& t : s.tracks)
    if (t.video) {
      if (t.min_frame_duration > 0 && std::isfinite(t.min_frame_duration)) return t.min_frame_duration;
      if (t.nominal_rate > 0) return 1 / t.nominal_rate;
    }
  return 1.0 / 30;
}

std::pair<double, double> displayed(const Track& t) {
  const auto& m = t.transform;
  return {std::round(std::abs(t.width * m[0] + t.height * m[2])), std::round(std::abs(t.width * m[1] + t.height * m[3]))};
}

}  // namespace

class Asset {
 public:
  std::string url;
  Options options;
  Script script;
  mutable std::mutex mutex;
  std::vector<double> images;
  bool decoded = false;  // GStreamer reads it
  // Opened on the first question about its tracks, and kept for stills.
  std::unique_ptr<gst::Probe> probe;
  std::optional<std::string> probe_error;
  std::optional<gst::Facts> known;  // facts a ready player read, sparing a probe

  // Under `mutex`.
  const gst::Facts* facts() {
    if (known) return &*known;
    if (!probe && !probe_error) {
      auto p = gst::Probe::open(url, options.headers);
      if (p)
        probe = std::move(*p);
      else
        probe_error = std::move(p.error());
    }
    return probe ? &probe->facts() : nullptr;
  }
};

class Output {
 public:
  OutputSettings settings;
  bool suppresses = false;
  const Item* item = nullptr;  // the item that holds it
  std::optional<std::uint64_t> last;  // frame index last copied
  std::uint64_t serial = 0;  // the decoded frame last copied
};

class Item {
 public:
  std::shared_ptr<Asset> asset;
  double made = 0;  // host seconds
  std::vector<std::shared_ptr<Output>> outputs;
  std::weak_ptr<Player> player;
  std::unique_ptr<gst::Playback> playback;  // made with the player, for decoded assets
  ~Item() {
    for (auto& o : outputs) o->item = nullptr;
  }
};

class Player {
 public:
  std::shared_ptr<Item> item;
  mutable std::mutex mutex;
  double anchor_time = 0, anchor_host = 0;
  float rate = 0;
  bool stalled = false;
  std::optional<std::pair<double, double>> seeking;  // target, arrival (host seconds)
  std::vector<std::string> calls;

  ~Player() {
    if (!platform::screens::is_process_main_thread()) {
      std::lock_guard l(registry_mutex);
      ++freed_off;
    }
  }
  double duration() const { return item->asset->script.duration; }
  double time_at(double h) const {
    double anchor = anchor_time, from = anchor_host;
    if (seeking) {
      if (h < seeking->second) return clamp(anchor_time);
      anchor = seeking->first;
      from = seeking->second;
    }
    const double r = stalled ? 0 : rate;
    return clamp(anchor + std::max(h - from, 0.0) * r);
  }
  double clamp(double t) const {
    const double d = duration();
    t = std::max(t, 0.0);
    return std::isfinite(d) ? std::min(t, d) : t;
  }
  void anchor(double h) {
    anchor_time = time_at(h);
    anchor_host = h;
    if (seeking && h >= seeking->second) seeking.reset();
  }
};

double host_seconds() {
  std::function<double()> clock;
  {
    std::lock_guard l(registry_mutex);
    clock = host_clock;
  }
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void set_host_clock(std::function<double()> clock) {
  std::lock_guard l(registry_mutex);
  host_clock = std::move(clock);
}

bool media_type_available(bool video) {
  std::lock_guard l(registry_mutex);
  return video ? video_type : audio_type;
}

void set_media_types(bool video, bool audio) {
  std::lock_guard l(registry_mutex);
  video_type = video;
  audio_type = audio;
}

void script(const std::string& url, Script s) {
  std::lock_guard l(registry_mutex);
  scripts()[url] = std::move(s);
}

void clear_scripts() {
  std::lock_guard l(registry_mutex);
  scripts().clear();
}

Backend backend() {
  {
    std::lock_guard l(registry_mutex);
    if (chosen) return *chosen;
  }
  const Backend b = gst::available() ? Backend::Gstreamer : Backend::Scripted;
  std::lock_guard l(registry_mutex);
  if (!chosen) chosen = b;
  return *chosen;
}

void set_backend(Backend b) {
  std::lock_guard l(registry_mutex);
  chosen = b;
}

std::int64_t live_pipelines() { return gst::live_pipelines(); }

void set_remote_byte_limit(std::uint64_t bytes) { gst::set_remote_limit(bytes ? bytes : MAX_REMOTE_BYTES); }

std::shared_ptr<Asset> url_asset(const std::string& url, Options options) {
  auto a = std::make_shared<Asset>();
  a->url = url;
  a->options = options;
  std::unique_lock l(registry_mutex);
  opened_log().emplace_back(url, std::move(options));
  if (auto it = scripts().find(url); it != scripts().end()) {
    a->script = it->second;
    return a;
  }
  l.unlock();
  if (backend() == Backend::Gstreamer)
    a->decoded = true;
  else
    a->script = from_file(url);
  return a;
}

const std::string& url(const Asset& asset) { return asset.url; }
const Options& options(const Asset& asset) { return asset.options; }

double duration(const Asset& asset) {
  if (!asset.decoded) return asset.script.duration;
  std::lock_guard l(asset.mutex);
  const auto* f = const_cast<Asset&>(asset).facts();
  return f ? f->duration : std::nan("");
}

std::vector<Track> tracks(const Asset& asset, bool video) {
  std::vector<Track> out;
  if (asset.decoded) {
    std::lock_guard l(asset.mutex);
    const auto* f = const_cast<Asset&>(asset).facts();
    if (f && video && f->video) out.push_back(Track{true, double(f->width), double(f->height), {1, 0, 0, 1}, f->frame, 0});
    if (f && !video && f->audio) out.push_back(Track{});
    return out;
  }
  for (const auto& t : asset.script.tracks)
    if (t.video == video) out.push_back(t);
  return out;
}

std::optional<std::string> load_error(const Asset& asset) {
  if (!asset.decoded) return std::nullopt;
  std::lock_guard l(asset.mutex);
  (void)const_cast<Asset&>(asset).facts();
  return asset.probe_error;
}

std::vector<double> image_times(const Asset& asset) {
  std::lock_guard l(asset.mutex);
  return asset.images;
}

std::vector<std::pair<std::string, Options>> opened() {
  std::lock_guard l(registry_mutex);
  return opened_log();
}

void clear_opened() {
  std::lock_guard l(registry_mutex);
  opened_log().clear();
}

std::expected<Image, std::string> copy_image(const Generator& g, double at) {
  const auto& s = g.asset->script;
  if (s.on_image) s.on_image(at);
  {
    std::lock_guard l(g.asset->mutex);
    g.asset->images.push_back(at);
    if (g.asset->decoded) {
      if (!g.asset->facts()) return std::unexpected(g.asset->probe_error.value_or("playback failed"));
      auto still = g.asset->probe->still(at, g.maximum_size);
      if (!still) return std::unexpected(std::move(still.error()));
      return Image{still->width, still->height, std::move(still->bgra)};
    }
  }
  if (s.image_error) return std::unexpected(*s.image_error);
  const auto video = tracks(*g.asset, true);
  if (video.empty()) return std::unexpected("The operation could not be completed");
  auto [w, h] = g.applies_transform ? displayed(video[0]) : std::pair{video[0].width, video[0].height};
  if (g.maximum_size && (w > *g.maximum_size || h > *g.maximum_size)) {
    const double k = *g.maximum_size / std::max(w, h);
    w = std::round(w * k);
    h = std::round(h * k);
  }
  Image img;
  img.width = std::uint32_t(w);
  img.height = std::uint32_t(h);
  // Blue carries the frame index of the time asked, so tests can tell stills apart.
  const auto index = std::uint8_t(std::uint64_t(std::floor(at / frame_of(s) + 1e-6)) & 0xFF);
  img.pixels.resize(std::size_t(img.width) * img.height * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = std::byte{index};
    img.pixels[i + 1] = std::byte{0x80};
    img.pixels[i + 2] = std::byte{0x40};
    img.pixels[i + 3] = std::byte{0xFF};
  }
  return img;
}

bool draw_bgra(const Image& image, std::byte* out, std::size_t bytes_per_row) {
  if (!out || bytes_per_row < std::size_t(image.width) * 4) return false;
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(out + y * bytes_per_row, image.pixels.data() + std::size_t(y) * image.width * 4, std::size_t(image.width) * 4);
  return true;
}

std::shared_ptr<Item> make_item(std::shared_ptr<Asset> asset) {
  auto i = std::make_shared<Item>();
  i->asset = std::move(asset);
  i->made = host_seconds();
  return i;
}

Status status(const Item& item, std::optional<std::string>* error) {
  if (item.asset->decoded) {
    if (!item.playback) return Status::Unknown;
    switch (item.playback->state(error)) {
      case gst::State::Ready: {
        std::lock_guard l(item.asset->mutex);
        if (!item.asset->known) item.asset->known = item.playback->facts();
        return Status::Ready;
      }
      case gst::State::Failed: return Status::Failed;
      default: return Status::Unknown;
    }
  }
  const auto& steps = item.asset->script.item_status;
  if (steps.empty()) return Status::Ready;
  const double since = host_seconds() - item.made;
  Status s = Status::Unknown;
  for (const auto& step : steps)
    if (since >= step.after) {
      s = step.status;
      if (error) *error = step.error;
    }
  return s;
}

std::pair<double, double> presentation_size(const Item& item) {
  if (status(item, nullptr) != Status::Ready) return {0, 0};
  if (item.asset->decoded) {
    const auto f = item.playback->facts();
    return f.video ? std::pair{double(f.width), double(f.height)} : std::pair{0.0, 0.0};
  }
  const auto video = tracks(*item.asset, true);
  if (video.empty()) return {0, 0};
  return displayed(video[0]);
}

double duration(const Item& item) {
  if (status(item, nullptr) != Status::Ready) return std::nan("");
  return item.asset->decoded ? item.playback->facts().duration : item.asset->script.duration;
}

const std::shared_ptr<Asset>& asset(const Item& item) { return item.asset; }

std::shared_ptr<Output> make_output(OutputSettings settings) {
  auto o = std::make_shared<Output>();
  o->settings = settings;
  return o;
}

const OutputSettings& settings(const Output& output) { return output.settings; }
void set_suppresses_player_rendering(Output& output, bool on) { output.suppresses = on; }
bool suppresses_player_rendering(const Output& output) { return output.suppresses; }

void add_output(Item& item, std::shared_ptr<Output> output) {
  output->item = &item;
  item.outputs.push_back(std::move(output));
}

namespace {
const Item* item_of(const Output& output) { return output.item; }
}  // namespace

double item_time_for_host_time(const Output& output, double host) {
  const Item* item = item_of(output);
  if (!item) return 0;
  if (item->playback) {
    const double t = item->playback->position() + (host - host_seconds()) * double(item->playback->rate());
    return std::max(t, 0.0);
  }
  auto player = item->player.lock();
  if (!player) return 0;
  std::lock_guard l(player->mutex);
  return player->time_at(host);
}

bool has_new_pixel_buffer(const Output& output, double item_time) {
  const Item* item = item_of(output);
  if (!item) return false;
  if (item->asset->decoded) return item->playback && item->playback->has_frame_after(output.serial);
  const auto index = std::uint64_t(std::floor(std::max(item_time, 0.0) / frame_of(item->asset->script) + 1e-6));
  return output.last != index;
}

PixelBuffer* copy_pixel_buffer(Output& output, double item_time, double* display_time) {
  const Item* item = item_of(output);
  if (!item || output.settings.format != FORMAT_420V) return nullptr;
  if (item->asset->decoded) return item->playback ? item->playback->take_frame(output.serial, display_time) : nullptr;
  const auto [w0, h0] = presentation_size(*item);
  const auto w = std::max<std::uint32_t>(2, std::uint32_t(w0) & ~1u), h = std::max<std::uint32_t>(2, std::uint32_t(h0) & ~1u);
  const double frame = frame_of(item->asset->script);
  const auto index = std::uint64_t(std::floor(std::max(item_time, 0.0) / frame + 1e-6));
  output.last = index;
  if (display_time) *display_time = double(index) * frame;
  Spec s;
  s.format = FORMAT_420V;
  s.width = w;
  s.height = h;
  s.iosurface = output.settings.iosurface;
  Plane luma{w, h, w, std::vector<std::byte>(std::size_t(w) * h, std::byte{16})};
  for (std::size_t i = 0; i < 8 && i < luma.bytes.size(); ++i) luma.bytes[i] = std::byte(std::uint8_t(index >> (8 * i)));
  s.planes.push_back(std::move(luma));
  s.planes.push_back({w / 2, h / 2, w, std::vector<std::byte>(std::size_t(w) * (h / 2), std::byte{128})});
  s.attachments.push_back({std::string(YCBCR_MATRIX_KEY), std::string(h >= 720 ? MATRIX_709 : MATRIX_601)});
  return create(std::move(s));
}

std::shared_ptr<Player> make_player(std::shared_ptr<Item> item) {
  auto p = std::make_shared<Player>();
  p->item = std::move(item);
  p->anchor_host = host_seconds();
  p->item->player = p;
  if (p->item->asset->decoded && !p->item->playback)
    p->item->playback = gst::Playback::make(p->item->asset->url, p->item->asset->options.headers, !p->item->outputs.empty());
  std::lock_guard l(registry_mutex);
  auto& list = player_list();
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(p);
  return p;
}

namespace {
gst::Playback* decoded(const Player& p) { return p.item ? p.item->playback.get() : nullptr; }
}  // namespace

void set_muted(Player& p, bool muted) {
  if (auto* d = decoded(p)) d->set_muted(muted);
  std::lock_guard l(p.mutex);
  p.calls.push_back(fmt::format("muted {}", muted ? 1 : 0));
}

void set_volume(Player& p, float volume) {
  if (auto* d = decoded(p)) d->set_volume(volume);
  std::lock_guard l(p.mutex);
  p.calls.push_back(fmt::format("volume {}", volume));
}

void seek(Player& p, double seconds, double, double) {
  if (auto* d = decoded(p)) d->seek(seconds);
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  p.anchor(h);
  p.seeking = std::pair{seconds, h + p.item->asset->script.seek_delay};
  if (p.seeking->second <= h) p.anchor(h);
  p.calls.push_back(fmt::format("seek {}", seconds));
}

void set_rate(Player& p, float rate) {
  if (auto* d = decoded(p)) d->play(rate);
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  p.anchor(h);
  p.rate = rate;
  p.calls.push_back(fmt::format("rate {}", rate));
}

void pause(Player& p) {
  if (auto* d = decoded(p)) d->pause();
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  p.anchor(h);
  p.rate = 0;
  p.calls.push_back("pause");
}

double current_time(const Player& p) {
  if (auto* d = decoded(p)) return d->position();
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  return p.time_at(h);
}

float rate(const Player& p) {
  if (auto* d = decoded(p)) return d->rate();
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  if (p.stalled) return 0;
  // Like the platform's, the player stops at the end.
  const double d = p.duration();
  if (std::isfinite(d) && p.rate > 0 && p.time_at(h) >= d) return 0;
  return p.rate;
}

std::optional<bool> stream_ended(const Player& p) {
  if (const auto* d = decoded(p)) return d->ended();
  return std::nullopt;
}

void set_stalled(Player& p, bool stalled) {
  const double h = host_seconds();
  std::lock_guard l(p.mutex);
  p.anchor(h);
  p.stalled = stalled;
}

std::vector<std::string> calls(const Player& p) {
  std::lock_guard l(p.mutex);
  return p.calls;
}

std::vector<std::shared_ptr<Player>> players() {
  std::lock_guard l(registry_mutex);
  std::vector<std::shared_ptr<Player>> out;
  for (const auto& w : player_list())
    if (auto p = w.lock()) out.push_back(std::move(p));
  return out;
}

std::int64_t freed_off_main() {
  std::lock_guard l(registry_mutex);
  return freed_off;
}

}  // namespace platform::media::av
