#include <veda_media/video/foreign.hpp>

#include <platform/media/av.hpp>

#include <base/library.hpp>

#include <curl/curl.h>
#include <fmt/format.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/codec.h>
#include <webm/buffer_reader.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace veda_media::video::foreign {

namespace {

std::atomic<std::uint64_t> NEXT{0};

constexpr std::uint64_t MAX_SAMPLES = 2147483629;
constexpr std::uint64_t MAX_DATA = 4294967259;
// No element or frame of an audio file comes near this; a larger one is refused before it
// is allocated.
constexpr std::uint64_t MAX_ELEMENT = 64ull << 20;
const char* const TOO_LONG = "too long to decode (a WAV holds about 6 hours of 48 kHz stereo)";

std::string decode_error(std::string_view what) { return fmt::format("can't decode this audio: {}", what); }
std::string write_error(std::string_view what) { return fmt::format("can't write decoded audio: {}", what); }
std::string errno_text(int e) { return std::strerror(e); }

// The decoded file: samples through an 8 KiB buffer after a reserved header.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  Out(const Out&) = delete;
  ~Out() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::expected<void, std::string> bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
      const std::size_t take = std::min(n, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == buffer_.size())
        if (auto r = flush(); !r) return r;
    }
    return {};
  }
  std::expected<void, std::string> flush() {
    std::size_t done = 0;
    while (done < used_) {
      const auto n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(write_error(errno_text(errno)));
      }
      done += std::size_t(n);
    }
    used_ = 0;
    return {};
  }
  std::expected<void, std::string> finish(std::uint64_t data, std::uint16_t channels, std::uint32_t rate) {
    if (auto r = flush(); !r) return r;
    if (::ftruncate(fd_, off_t(data + 44)) != 0) return std::unexpected(write_error(errno_text(errno)));
    std::uint8_t h[44];
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
      for (int i = 0; i < n; ++i) h[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(h, "RIFF", 4);
    put(4, data + 36, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, std::uint64_t(rate) * channels * 2, 4);
    put(32, std::uint64_t(channels) * 2, 2);
    put(34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put(40, data, 4);
    if (::pwrite(fd_, h, sizeof h, 0) != off_t(sizeof h)) return std::unexpected(write_error(errno_text(errno)));
    return {};
  }
  // Continues writing after that many samples, dropping what came later.
  std::expected<void, std::string> rewind(std::uint64_t samples) {
    if (auto r = flush(); !r) return r;
    if (::lseek(fd_, off_t(44 + samples * 2), SEEK_SET) < 0) return std::unexpected(write_error(errno_text(errno)));
    return {};
  }

 private:
  int fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t used_ = 0;
};

// What the decoders hand on: the file's format, its samples, and where the samples stop.
struct Sink {
  Out& out;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t samples = 0;  // written, all channels
  std::vector<std::uint8_t> scratch = {};

  // A change of format inside the stream would put samples of two formats under one header.
  std::expected<void, std::string> format(std::uint32_t r, std::uint16_t c) {
    if (channels != 0 && (r != rate || c != channels))
      return std::unexpected(decode_error(fmt::format("the stream changes from {} Hz, {} channels to {} Hz, {} channels",
                                                      rate, channels, r, c)));
    rate = r;
    channels = c;
    return {};
  }
  std::expected<void, std::string> write(const float* interleaved, std::size_t count, float gain = 1) {
    if (samples + count > MAX_SAMPLES) return std::unexpected(TOO_LONG);
    scratch.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      const float v = std::clamp(interleaved[i] * gain, -1.f, 1.f);
      const auto s = static_cast<std::int16_t>(v * 32767.f);
      scratch[2 * i] = std::uint8_t(std::uint16_t(s) & 0xFF);
      scratch[2 * i + 1] = std::uint8_t(std::uint16_t(s) >> 8);
    }
    samples += count;
    return out.bytes(scratch.data(), scratch.size());
  }
};

// ---- codecs ----

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual std::expected<void, std::string> packet(const std::uint8_t* data, std::size_t size, Sink& sink) = 0;
};

class Vorbis final : public Decoder {
 public:
  ~Vorbis() override {
    if (ready_) {
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  Vorbis() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }
  // The three header packets.
  std::expected<void, std::string> header(const std::uint8_t* data, std::size_t size) {
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(data);
    p.bytes = long(size);
    p.b_o_s = headers_ == 0;
    if (vorbis_synthesis_headerin(&info_, &comment_, &p) != 0)
      return std::unexpected(decode_error("bad Vorbis header"));
    if (++headers_ == 3) {
      if (vorbis_synthesis_init(&dsp_, &info_) != 0) return std::unexpected(decode_error("Vorbis decoder setup failed"));
      vorbis_block_init(&dsp_, &block_);
      ready_ = true;
    }
    return {};
  }
  bool ready() const { return ready_; }
  std::uint32_t rate() const { return info_.rate > 0 ? std::uint32_t(info_.rate) : 48000; }
  std::uint16_t channels() const { return std::uint16_t(info_.channels); }

  std::expected<void, std::string> packet(const std::uint8_t* data, std::size_t size, Sink& sink) override {
    if (!ready_) return header(data, size);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(data);
    p.bytes = long(size);
    const int r = vorbis_synthesis(&block_, &p);
    if (r == OV_ENOTAUDIO || r == OV_EBADPACKET) return {};  // corrupt data: skipped
    if (r != 0) return std::unexpected(decode_error(fmt::format("Vorbis error {}", r)));
    vorbis_synthesis_blockin(&dsp_, &block_);
    float** pcm = nullptr;
    int n;
    while ((n = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
      if (auto f = sink.format(rate(), channels()); !f) return f;
      const int ch = info_.channels;
      interleaved_.resize(std::size_t(n) * std::size_t(ch));
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < ch; ++c) interleaved_[std::size_t(i * ch + c)] = pcm[c][i];
      if (auto w = sink.write(interleaved_.data(), interleaved_.size()); !w) return w;
      vorbis_synthesis_read(&dsp_, n);
    }
    return {};
  }

 private:
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int headers_ = 0;
  bool ready_ = false;
  std::vector<float> interleaved_;
};

struct OpusHeadInfo {
  int channels = 0;
  std::uint32_t preskip = 0;
  float gain = 1;
};

std::expected<OpusHeadInfo, std::string> opus_head(const std::uint8_t* data, std::size_t size) {
  if (size <= 18 || std::memcmp(data, "OpusHead", 8) != 0)
    return std::unexpected("Opus track without an OpusHead header");
  OpusHeadInfo h;
  h.channels = data[9];
  if ((h.channels != 1 && h.channels != 2) || data[18] != 0)
    return std::unexpected(fmt::format("Opus with {} channels isn't supported (mono and stereo are)", h.channels));
  h.preskip = std::uint32_t(data[10]) | std::uint32_t(data[11]) << 8;
  const auto gain = std::int16_t(std::uint16_t(data[16]) | std::uint16_t(data[17]) << 8);
  h.gain = float(std::pow(10.0, double(gain) / 256.0 / 20.0));
  return h;
}

class Opus final : public Decoder {
 public:
  static std::expected<std::unique_ptr<Opus>, std::string> make(const OpusHeadInfo& head) {
    int err = 0;
    auto* d = opus_decoder_create(48000, head.channels, &err);
    if (!d || err != OPUS_OK) return std::unexpected(fmt::format("Opus: {}", opus_strerror(err)));
    auto o = std::unique_ptr<Opus>(new Opus());
    o->decoder_ = d;
    o->head_ = head;
    o->skip_ = head.preskip;
    o->buffer_.resize(5760 * std::size_t(head.channels));
    return o;
  }
  ~Opus() override { opus_decoder_destroy(decoder_); }
  const OpusHeadInfo& head() const { return head_; }

  std::expected<void, std::string> packet(const std::uint8_t* data, std::size_t size, Sink& sink) override {
    // The comment header that follows the identification header carries no audio.
    if (size >= 8 && std::memcmp(data, "OpusTags", 8) == 0) return {};
    const int n = opus_decode_float(decoder_, data, opus_int32(size), buffer_.data(), 5760, 0);
    if (n == OPUS_INVALID_PACKET) return {};  // a corrupted stream: skipped
    if (n < 0) return std::unexpected(fmt::format("Opus: {}", opus_strerror(n)));
    if (auto f = sink.format(48000, std::uint16_t(head_.channels)); !f) return f;
    const std::uint32_t drop = std::min<std::uint32_t>(skip_, std::uint32_t(n));
    skip_ -= drop;
    const std::size_t ch = std::size_t(head_.channels);
    return sink.write(buffer_.data() + drop * ch, (std::size_t(n) - drop) * ch, head_.gain);
  }

 private:
  Opus() = default;
  OpusDecoder* decoder_ = nullptr;
  OpusHeadInfo head_;
  std::uint32_t skip_ = 0;
  std::vector<float> buffer_;
};

// ---- containers ----

enum class Codec { Vorbis, Opus, Other };

Codec codec_of_first_packet(const std::uint8_t* data, std::size_t size) {
  if (size >= 7 && data[0] == 1 && std::memcmp(data + 1, "vorbis", 6) == 0) return Codec::Vorbis;
  if (size >= 8 && std::memcmp(data, "OpusHead", 8) == 0) return Codec::Opus;
  return Codec::Other;
}

struct OggStream {
  ogg_stream_state state{};
  Codec codec = Codec::Other;
  bool first = true;
  OggStream(int serial) { ogg_stream_init(&state, serial); }
  ~OggStream() { ogg_stream_clear(&state); }
  OggStream(const OggStream&) = delete;
};

std::expected<void, std::string> decode_ogg(std::span<const std::byte> bytes, Sink& sink) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  struct SyncGuard {
    ogg_sync_state& s;
    ~SyncGuard() { ogg_sync_clear(&s); }
  } sync_guard{sync};
  char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, long(bytes.size()));

  std::unique_ptr<OggStream> chosen;  // the track being decoded, link by link
  std::unique_ptr<Vorbis> vorbis;
  std::unique_ptr<Opus> opus;
  Codec codec = Codec::Other;
  bool any_page = false, in_link = false;
  std::uint64_t link_start = 0;  // samples written before this link
  ogg_page page;

  // Samples past a link's last granule position are padding, not part of the stream.
  auto end_link = [&](std::optional<std::int64_t> granule) -> std::expected<void, std::string> {
    in_link = false;
    if (!granule || *granule < 0) return {};
    const std::uint64_t skip = opus ? opus->head().preskip : 0;
    const std::uint64_t frames = std::uint64_t(*granule) > skip ? std::uint64_t(*granule) - skip : 0;
    const std::uint64_t limit = frames * sink.channels;
    if (limit == 0 || sink.samples - link_start <= limit) return {};
    sink.samples = link_start + limit;
    return sink.out.rewind(sink.samples);
  };
  std::optional<std::int64_t> granule;

  for (;;) {
    const int r = ogg_sync_pageout(&sync, &page);
    if (r == 0) break;
    if (r < 0) continue;  // skipped bytes
    any_page = true;
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page)) {
      if (in_link) continue;  // another track of this link
      ogg_packet first;
      OggStream probe(serial);
      ogg_stream_pagein(&probe.state, &page);
      if (ogg_stream_packetpeek(&probe.state, &first) != 1) continue;
      const auto c = codec_of_first_packet(first.packet, std::size_t(first.bytes));
      if (c == Codec::Other) continue;
      if (codec != Codec::Other && c != codec)
        return std::unexpected(decode_error("the stream changes codec"));
      codec = c;
      chosen = std::make_unique<OggStream>(serial);
      chosen->codec = c;
      in_link = true;
      link_start = sink.samples;
      granule.reset();
      vorbis.reset();
      opus.reset();
      if (c == Codec::Vorbis) {
        vorbis = std::make_unique<Vorbis>();
      } else {
        auto head = opus_head(first.packet, std::size_t(first.bytes));
        if (!head) return std::unexpected(head.error());
        auto made = Opus::make(*head);
        if (!made) return std::unexpected(made.error());
        opus = std::move(*made);
      }
    }
    if (!chosen || !in_link || serial != chosen->state.serialno) continue;
    ogg_stream_pagein(&chosen->state, &page);
    ogg_packet p;
    while (ogg_stream_packetout(&chosen->state, &p) == 1) {
      if (chosen->first) {  // the identification header, read above
        chosen->first = false;
        if (vorbis) {
          if (auto h = vorbis->header(p.packet, std::size_t(p.bytes)); !h) return h;
        }
        continue;
      }
      auto* d = vorbis ? static_cast<Decoder*>(vorbis.get()) : static_cast<Decoder*>(opus.get());
      if (auto w = d->packet(p.packet, std::size_t(p.bytes), sink); !w) return w;
    }
    if (ogg_page_granulepos(&page) >= 0) granule = ogg_page_granulepos(&page);
    if (ogg_page_eos(&page))
      if (auto e = end_link(granule); !e) return e;
  }
  if (!any_page) return std::unexpected(decode_error("no Ogg pages"));
  if (codec == Codec::Other) return std::unexpected("no Vorbis or Opus audio track");
  if (in_link) return end_link(granule);
  return {};
}

// Splits Xiph-laced Vorbis headers (CodecPrivate of a Matroska track).
std::optional<std::vector<std::vector<std::uint8_t>>> xiph_headers(const std::vector<std::uint8_t>& p) {
  if (p.empty() || p[0] != 2) return std::nullopt;
  std::size_t at = 1;
  std::size_t sizes[2] = {0, 0};
  for (auto& s : sizes) {
    while (at < p.size() && p[at] == 255) s += p[at++];
    if (at >= p.size()) return std::nullopt;
    s += p[at++];
  }
  if (at + sizes[0] + sizes[1] > p.size()) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> out;
  out.emplace_back(p.begin() + long(at), p.begin() + long(at + sizes[0]));
  out.emplace_back(p.begin() + long(at + sizes[0]), p.begin() + long(at + sizes[0] + sizes[1]));
  out.emplace_back(p.begin() + long(at + sizes[0] + sizes[1]), p.end());
  return out;
}

// Elements that only hold other elements: the parser never allocates by their size, and a
// cut file's last cluster runs past the end of the bytes.
bool is_master(webm::Id id) {
  using webm::Id;
  switch (id) {
    case Id::kEbml: case Id::kSegment: case Id::kSeekHead: case Id::kSeek: case Id::kInfo: case Id::kCluster:
    case Id::kBlockGroup: case Id::kBlockAdditions: case Id::kBlockMore: case Id::kSlices: case Id::kTimeSlice:
    case Id::kTracks: case Id::kTrackEntry: case Id::kVideo: case Id::kColour: case Id::kMasteringMetadata:
    case Id::kProjection: case Id::kAudio: case Id::kContentEncodings: case Id::kContentEncoding:
    case Id::kContentEncryption: case Id::kContentEncAesSettings: case Id::kCues: case Id::kCuePoint:
    case Id::kCueTrackPositions: case Id::kChapters: case Id::kEditionEntry: case Id::kChapterAtom:
    case Id::kChapterDisplay: case Id::kTags: case Id::kTag: case Id::kTargets: case Id::kSimpleTag: return true;
    default: return false;
  }
}

std::string too_large(std::uint64_t size) {
  return decode_error(fmt::format("an element of {} bytes is larger than the {} MiB limit", size, MAX_ELEMENT >> 20));
}

class WebmTracks final : public webm::Callback {
 public:
  WebmTracks(Sink& sink, std::uint64_t total) : sink_(sink), total_(total) {}
  std::optional<std::string> error;
  bool found = false;

  // Every declared size is held against the bytes left before the parser allocates for it:
  // an element that runs past the end is skipped, which ends the stream there.
  webm::Status OnElementBegin(const webm::ElementMetadata& m, webm::Action* action) override {
    *action = webm::Action::kRead;
    if (m.size == webm::kUnknownElementSize || is_master(m.id)) return ok();
    const std::uint64_t start = m.position == webm::kUnknownElementPosition || m.header_size == webm::kUnknownHeaderSize
                                    ? 0
                                    : m.position + m.header_size;
    if (start > total_ || m.size > total_ - start) {
      *action = webm::Action::kSkip;
      return ok();
    }
    if (m.size > MAX_ELEMENT) return fail(too_large(m.size));
    return ok();
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& t) override {
    if (found) return webm::Status(webm::Status::kOkCompleted);
    const auto& id = t.codec_id.value();
    if (id != "A_VORBIS" && id != "A_OPUS") return webm::Status(webm::Status::kOkCompleted);
    found = true;
    track_ = t.track_number.value();
    const auto& priv = t.codec_private.value();
    if (id == "A_OPUS") {
      auto head = opus_head(priv.data(), priv.size());
      if (!head) return fail(head.error());
      auto made = Opus::make(*head);
      if (!made) return fail(made.error());
      decoder_ = std::move(*made);
    } else {
      auto headers = xiph_headers(priv);
      if (!headers) return fail(decode_error("bad Vorbis headers"));
      auto v = std::make_unique<Vorbis>();
      for (const auto& h : *headers)
        if (auto r = v->header(h.data(), h.size()); !r) return fail(r.error());
      decoder_ = std::move(v);
    }
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& b, webm::Action* action) override {
    current_ = b.track_number;
    block_start_ = sink_.samples;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& b, webm::Action* action) override {
    current_ = b.track_number;
    block_start_ = sink_.samples;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  // A block's discard padding (in nanoseconds) marks its last samples as encoder padding;
  // only the final block may carry it, so the cut is applied when nothing followed it.
  webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& g) override {
    if (!decoder_ || g.block.value().track_number != track_ || !g.discard_padding.is_present()) return ok();
    const std::int64_t pad = g.discard_padding.value();
    if (pad <= 0 || sink_.channels == 0) return ok();
    const auto frames = std::uint64_t(std::llround(double(pad) * sink_.rate / 1e9));
    const std::uint64_t block = sink_.samples - block_start_;
    cut_ = Cut{sink_.samples, sink_.samples - std::min(block, frames * sink_.channels)};
    return ok();
  }
  // Applies a final block's padding cut.
  std::expected<void, std::string> trim() {
    if (!cut_ || cut_->at != sink_.samples) return {};
    sink_.samples = cut_->keep;
    return sink_.out.rewind(sink_.samples);
  }
  webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader, std::uint64_t* remaining) override {
    const std::uint64_t at = reader->Position();
    if (at > total_ || *remaining > total_ - at) return webm::Status(webm::Status::kEndOfFile);
    if (*remaining > MAX_ELEMENT) return fail(too_large(*remaining));
    frame_.resize(std::size_t(*remaining));
    std::size_t got = 0;
    while (*remaining > 0) {
      std::uint64_t n = 0;
      const auto s = reader->Read(std::size_t(*remaining), frame_.data() + got, &n);
      got += std::size_t(n);
      *remaining -= n;
      if (!s.completed_ok() && s.code != webm::Status::kOkPartial) return s;
    }
    if (!decoder_ || current_ != track_) return webm::Status(webm::Status::kOkCompleted);
    if (auto r = decoder_->packet(frame_.data(), frame_.size(), sink_); !r) return fail(r.error());
    return webm::Status(webm::Status::kOkCompleted);
  }

 private:
  static webm::Status ok() { return webm::Status(webm::Status::kOkCompleted); }
  webm::Status fail(std::string message) {
    error = std::move(message);
    return webm::Status(webm::Status::kInvalidElementValue);
  }
  Sink& sink_;
  std::uint64_t total_ = 0;
  std::uint64_t track_ = 0, current_ = 0;
  std::unique_ptr<Decoder> decoder_;
  std::vector<std::uint8_t> frame_;
  struct Cut {
    std::uint64_t at = 0, keep = 0;
  };
  std::uint64_t block_start_ = 0;
  std::optional<Cut> cut_;
};

std::expected<void, std::string> decode_webm(std::span<const std::byte> bytes, Sink& sink) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  webm::BufferReader reader(std::vector<std::uint8_t>(p, p + bytes.size()));
  WebmTracks tracks(sink, bytes.size());
  webm::WebmParser parser;
  const auto status = parser.Feed(&tracks, &reader);
  if (tracks.error) return std::unexpected(*tracks.error);
  // The end of the bytes ends the stream.
  if (!status.completed_ok() && status.code != webm::Status::kEndOfFile && !tracks.found)
    return std::unexpected(decode_error(fmt::format("WebM parse error {}", int(status.code))));
  if (!tracks.found) return std::unexpected("no Vorbis or Opus audio track");
  return tracks.trim();
}

std::string base_folder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return run;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
  return {};
}

bool ours(const std::string& name) {
  // "{pid}-{n}.wav"
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || !name.ends_with(".wav")) return false;
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(std::string_view(name).substr(0, dash)) &&
         digits(std::string_view(name).substr(dash + 1, name.size() - dash - 5));
}

}  // namespace

std::expected<std::string, std::string> folder() {
  const auto base = base_folder();
  if (base.empty()) return std::unexpected(write_error("no runtime or cache folder for this user"));
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  const auto path = base + "/veda-audio";
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(write_error(errno_text(errno)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(write_error(errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(write_error(fmt::format("{} is not a folder of this user's", path)));
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return std::unexpected(write_error(errno_text(errno)));
  return path;
}

void clean(const std::string& dir, std::chrono::seconds age) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const auto now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!ours(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime > age.count()) (void)::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

Wav& Wav::operator=(Wav&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Wav::~Wav() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<Wav, std::string> Wav::decode(std::span<const std::byte> bytes) {
  auto dir = folder();
  if (!dir) return std::unexpected(dir.error());
  const auto n = NEXT.fetch_add(1);
  if (n == 0) clean(*dir, std::chrono::seconds(86400));
  Wav wav(fmt::format("{}/{}-{}.wav", *dir, ::getpid(), n));
  const int fd = ::open(wav.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    wav.path_.clear();  // not ours to remove
    return std::unexpected(write_error(errno_text(errno)));
  }
  Out out(fd);
  const std::uint8_t zeros[44] = {};
  if (auto r = out.bytes(zeros, sizeof zeros); !r) return std::unexpected(r.error());
  Sink sink{out};
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::expected<void, std::string> r;
  // What the codecs allocate for a damaged stream is theirs to bound; running out is this
  // file's failure, never the program's.
  try {
    if (bytes.size() >= 4 && std::memcmp(p, "OggS", 4) == 0)
      r = decode_ogg(bytes, sink);
    else if (bytes.size() >= 4 && p[0] == 0x1A && p[1] == 0x45 && p[2] == 0xDF && p[3] == 0xA3)
      r = decode_webm(bytes, sink);
    else
      r = std::unexpected(decode_error("neither Ogg nor Matroska/WebM"));
  } catch (const std::bad_alloc&) {
    r = std::unexpected(decode_error("out of memory"));
  } catch (const std::length_error&) {
    r = std::unexpected(decode_error("out of memory"));
  }
  if (!r) return std::unexpected(r.error());  // the Wav removes its file
  const std::uint64_t kept = sink.samples;
  if (sink.channels == 0 || kept == 0) return std::unexpected("no audio decoded");
  if (kept * 2 > MAX_DATA) return std::unexpected(TOO_LONG);
  if (sink.channels >= 32768) return std::unexpected("too many channels");
  if (std::uint64_t(sink.rate) * sink.channels * 2 >= (1ull << 32)) return std::unexpected("sample rate too high");
  if (auto f = out.finish(kept * 2, sink.channels, sink.rate); !f) return std::unexpected(f.error());
  return wav;
}

// ---- fetching ----

namespace {

struct Body {
  std::vector<std::byte> bytes;
  std::uint64_t cap = 0;
  bool over = false;
};

// libcurl's calls, bound on the first download: the library and the TLS and protocol libraries
// it pulls in stay out of the program's memory until a remote movie is asked for.
struct Curl {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool ready = false;
};

const Curl& curl_api() {
  static const Curl api = [] {
    Curl c;
    std::string error;
    void* lib = base::library::open("libcurl.so.4", error);
    decltype(&curl_global_init) global_init = nullptr;
    using base::library::bind;
    c.ready = lib && bind(lib, global_init, "curl_global_init") && bind(lib, c.easy_init, "curl_easy_init") &&
              bind(lib, c.easy_setopt, "curl_easy_setopt") && bind(lib, c.easy_perform, "curl_easy_perform") &&
              bind(lib, c.easy_getinfo, "curl_easy_getinfo") && bind(lib, c.easy_cleanup, "curl_easy_cleanup") &&
              bind(lib, c.easy_strerror, "curl_easy_strerror") && bind(lib, c.slist_append, "curl_slist_append") &&
              bind(lib, c.slist_free_all, "curl_slist_free_all") && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return c;
  }();
  return api;
}

std::size_t take(char* data, std::size_t size, std::size_t n, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t len = size * n;
  if (body.bytes.size() + len > body.cap) {
    body.over = true;
    return 0;  // aborts the transfer
  }
  const auto* p = reinterpret_cast<const std::byte*>(data);
  body.bytes.insert(body.bytes.end(), p, p + len);
  return len;
}

}  // namespace

std::expected<std::vector<std::byte>, std::string> fetch(const std::string& url,
                                                        std::span<const std::pair<std::string, std::string>> headers,
                                                        const FetchLimits& limits) {
  const Curl& api = curl_api();
  if (!api.ready) return std::unexpected("the network library could not start");
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return std::unexpected("the network library could not start");
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // A header line is one line: a name or value with a line break would add headers.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(fmt::format("invalid request header {}", name));
    list = api.slist_append(list, (name + ": " + value).c_str());
  }
  std::unique_ptr<curl_slist, decltype(api.slist_free_all)> header_list(list, api.slist_free_all);
  // One cap for every remote byte, fetched here or streamed by the player.
  static_assert(FetchLimits{}.max_bytes == platform::media::av::MAX_REMOTE_BYTES);
  Body body;
  body.cap = limits.max_bytes;
  auto* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::chrono::milliseconds(limits.connect).count()));
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(limits.total).count()));
  api.easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, take);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const auto code = api.easy_perform(c);
  if (body.over) return std::unexpected(fmt::format("the download is larger than {} bytes", limits.max_bytes));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0)
      return std::unexpected(fmt::format("couldn't connect within {} s", limits.connect.count()));
    return std::unexpected(fmt::format("the download took longer than {} s", limits.total.count()));
  }
  if (code != CURLE_OK) return std::unexpected(api.easy_strerror(code));
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP {}", status));
  return std::move(body.bytes);
}

}  // namespace veda_media::video::foreign
