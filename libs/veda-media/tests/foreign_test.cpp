// Ogg and WebM audio decoded to WAV, with fixtures made by the codecs' own encoders; the
// private folder; fetching from a loopback server.
#include <veda_media/video/foreign.hpp>
#include <veda_media/video/macos/asset.hpp>

#include "fuzz_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace veda_media::video;
using Bytes = std::vector<std::byte>;

constexpr double PI = 3.14159265358979323846;

float sine(std::size_t i, double rate, double hz = 440) { return float(0.5 * std::sin(2 * PI * hz * double(i) / rate)); }

void append(Bytes& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::byte*>(p);
  out.insert(out.end(), b, b + n);
}

// An Ogg logical stream of packets, pages flushed where asked.
struct OggOut {
  ogg_stream_state os{};
  Bytes& out;
  std::int64_t packetno = 0;
  OggOut(Bytes& o, int serial) : out(o) { ogg_stream_init(&os, serial); }
  ~OggOut() { ogg_stream_clear(&os); }
  void packet(const std::vector<std::uint8_t>& data, std::int64_t granule, bool bos, bool eos) {
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(data.data());
    p.bytes = long(data.size());
    p.b_o_s = bos;
    p.e_o_s = eos;
    p.granulepos = granule;
    p.packetno = packetno++;
    ogg_stream_packetin(&os, &p);
  }
  void pages(bool flush) {
    ogg_page pg;
    while (flush ? ogg_stream_flush(&os, &pg) : ogg_stream_pageout(&os, &pg)) {
      append(out, pg.header, std::size_t(pg.header_len));
      append(out, pg.body, std::size_t(pg.body_len));
    }
  }
};

struct Packets {
  std::vector<std::vector<std::uint8_t>> headers;
  std::vector<std::pair<std::vector<std::uint8_t>, std::int64_t>> audio;  // with granule
};

std::vector<std::uint8_t> bytes_of(const ogg_packet& p) { return {p.packet, p.packet + p.bytes}; }

Packets vorbis_packets(int rate, int channels, std::size_t frames) {
  Packets out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.5f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  for (auto& p : h) out.headers.push_back(bytes_of(p));
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) out.audio.emplace_back(bytes_of(op), op.granulepos);
    }
  };
  for (std::size_t at = 0; at < frames; at += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, frames - at);
    float** buf = vorbis_analysis_buffer(&vd, int(n));
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) buf[c][i] = sine(at + i, rate);
    vorbis_analysis_wrote(&vd, int(n));
    drain();
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

void ogg_vorbis_link(Bytes& out, int serial, const Packets& p) {
  OggOut o(out, serial);
  o.packet(p.headers[0], 0, true, false);
  o.pages(true);
  o.packet(p.headers[1], 0, false, false);
  o.packet(p.headers[2], 0, false, false);
  o.pages(true);
  for (std::size_t i = 0; i < p.audio.size(); ++i) {
    o.packet(p.audio[i].first, p.audio[i].second, false, i + 1 == p.audio.size());
    o.pages(false);
  }
  o.pages(true);
}

std::vector<std::uint8_t> opus_head(int channels, int preskip, int family = 0) {
  std::vector<std::uint8_t> h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, std::uint8_t(channels),
                                 std::uint8_t(preskip & 255), std::uint8_t(preskip >> 8), 0x80, 0xBB, 0, 0, 0, 0,
                                 std::uint8_t(family)};
  if (family != 0) {
    h.push_back(std::uint8_t(channels));  // streams
    h.push_back(0);                       // coupled
    for (int c = 0; c < channels; ++c) h.push_back(std::uint8_t(c));
  }
  return h;
}

// Mono Opus of `frames` samples of the sine at 48 kHz: the pre-skip and the packets.
std::pair<int, Packets> opus_packets(std::size_t frames) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &err);
  EXPECT_EQ(err, OPUS_OK);
  opus_int32 lookahead = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
  Packets out;
  out.headers.push_back(opus_head(1, lookahead));
  out.headers.push_back({'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0});
  const std::size_t total = frames + std::size_t(lookahead);
  std::vector<float> pcm(960);
  std::vector<std::uint8_t> packet(4000);
  for (std::size_t at = 0; at < total; at += 960) {
    for (std::size_t i = 0; i < 960; ++i) pcm[i] = at + i < frames ? sine(at + i, 48000) : 0.f;
    const int n = opus_encode_float(enc, pcm.data(), 960, packet.data(), opus_int32(packet.size()));
    EXPECT_GT(n, 0);
    const std::int64_t granule = std::min<std::int64_t>(std::int64_t(at + 960), std::int64_t(total));
    out.audio.emplace_back(std::vector<std::uint8_t>(packet.begin(), packet.begin() + n), granule);
  }
  opus_encoder_destroy(enc);
  return {lookahead, out};
}

Bytes ogg_opus(const Packets& p) {
  Bytes out;
  OggOut o(out, 7);
  o.packet(p.headers[0], 0, true, false);
  o.pages(true);
  o.packet(p.headers[1], 0, false, false);
  o.pages(true);
  for (std::size_t i = 0; i < p.audio.size(); ++i) o.packet(p.audio[i].first, p.audio[i].second, false, i + 1 == p.audio.size());
  o.pages(true);
  return out;
}

// ---- a small Matroska writer ----

std::vector<std::uint8_t> element(std::uint32_t id, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((id >> shift) != 0 || shift == 0) out.push_back(std::uint8_t(id >> shift));
  const std::uint64_t size = body.size();
  out.push_back(0x01);  // an 8-byte size
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(std::uint8_t(size >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
std::vector<std::uint8_t> uint_el(std::uint32_t id, std::uint64_t v) {
  std::vector<std::uint8_t> b;
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
  return element(id, b);
}
std::vector<std::uint8_t> float_el(std::uint32_t id, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::vector<std::uint8_t> b;
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(std::uint8_t(bits >> shift));
  return element(id, b);
}
std::vector<std::uint8_t> str_el(std::uint32_t id, const std::string& s) { return element(id, {s.begin(), s.end()}); }
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An element whose header declares `size` bytes, whatever follows it.
std::vector<std::uint8_t> declared(std::uint32_t id, std::uint64_t size, const std::vector<std::uint8_t>& body = {}) {
  auto out = element(id, {});
  for (int i = 0; i < 7; ++i) out[out.size() - 1 - std::size_t(i)] = std::uint8_t(size >> (8 * i));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// With unknown sizes, the way a live stream writes the segment and its clusters.
std::vector<std::uint8_t> open_ended(std::uint32_t id, const std::vector<std::uint8_t>& body) {
  auto out = element(id, {});
  out.resize(out.size() - 8);
  out.push_back(0xFF);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// With `padding` (nanoseconds), the last frame goes in a block group carrying it as discard
// padding; with a `tail`, the segment and cluster are open-ended and the tail ends the cluster.
Bytes webm(const std::string& codec, const std::vector<std::uint8_t>& priv, double rate, int channels,
           const std::vector<std::vector<std::uint8_t>>& frames, std::int64_t padding = 0,
           const std::vector<std::uint8_t>& tail = {}) {
  const auto ebml = element(0x1A45DFA3, cat({uint_el(0x4286, 1), uint_el(0x42F7, 1), uint_el(0x42F2, 4),
                                             uint_el(0x42F3, 8), str_el(0x4282, "webm"), uint_el(0x4287, 4),
                                             uint_el(0x4285, 2)}));
  const auto info = element(0x1549A966, cat({uint_el(0x2AD7B1, 1000000)}));
  const auto audio = element(0xE1, cat({float_el(0xB5, rate), uint_el(0x9F, std::uint64_t(channels))}));
  const auto track = element(0xAE, cat({uint_el(0xD7, 1), uint_el(0x73C5, 1), uint_el(0x83, 2), str_el(0x86, codec),
                                        element(0x63A2, priv), audio}));
  const auto tracks = element(0x1654AE6B, track);
  std::vector<std::uint8_t> cluster_body = uint_el(0xE7, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    const bool group = padding != 0 && i + 1 == frames.size();
    std::vector<std::uint8_t> block = {0x81, 0, 0, std::uint8_t(group ? 0 : 0x80)};
    block.insert(block.end(), f.begin(), f.end());
    const auto b = group ? element(0xA0, cat({element(0xA1, block), uint_el(0x75A2, std::uint64_t(padding))}))
                         : element(0xA3, block);
    cluster_body.insert(cluster_body.end(), b.begin(), b.end());
  }
  cluster_body.insert(cluster_body.end(), tail.begin(), tail.end());
  const auto make = tail.empty() ? element : open_ended;
  const auto segment = make(0x18538067, cat({info, tracks, make(0x1F43B675, cluster_body)}));
  Bytes out;
  append(out, ebml.data(), ebml.size());
  append(out, segment.data(), segment.size());
  return out;
}

std::vector<std::uint8_t> xiph(const std::vector<std::vector<std::uint8_t>>& headers) {
  std::vector<std::uint8_t> out = {2};
  for (int i = 0; i < 2; ++i) {
    std::size_t n = headers[std::size_t(i)].size();
    while (n >= 255) {
      out.push_back(255);
      n -= 255;
    }
    out.push_back(std::uint8_t(n));
  }
  for (const auto& h : headers) out.insert(out.end(), h.begin(), h.end());
  return out;
}

// ---- reading the result ----

struct WavFile {
  std::uint32_t riff = 0, channels = 0, rate = 0, byte_rate = 0, block_align = 0, bits = 0, data = 0;
  std::vector<std::int16_t> samples;
  mode_t mode = 0;
};

WavFile read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavFile w;
  if (b.size() < 44) return w;
  auto u = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
  };
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  w.riff = u(4, 4);
  w.channels = u(22, 2);
  w.rate = u(24, 4);
  w.byte_rate = u(28, 4);
  w.block_align = u(32, 2);
  w.bits = u(34, 2);
  w.data = u(40, 4);
  EXPECT_EQ(b.size(), 44u + w.data);
  w.samples.resize((b.size() - 44) / 2);
  std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
  struct stat st {};
  ::stat(path.c_str(), &st);
  w.mode = st.st_mode & 0777;
  return w;
}

// RMS difference of channel 0 from the sine over the middle of the stream.
double rms_error(const WavFile& w, double rate) {
  const std::size_t frames = w.samples.size() / w.channels;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = frames / 4; i < frames * 3 / 4; ++i, ++n) {
    const double d = w.samples[i * w.channels] / 32767.0 - sine(i, rate);
    sum += d * d;
  }
  return std::sqrt(sum / double(n));
}

Bytes as_bytes(const std::string& s) {
  Bytes b;
  append(b, s.data(), s.size());
  return b;
}

// Decoded files go to a fresh runtime folder of the test's own.
class Foreign : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veda-media-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    root_ = tmpl;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) runtime_dir_ = old;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    // Later users of the variable (the sound server's client) must not write into a folder
    // that is gone.
    if (runtime_dir_)
      ::setenv("XDG_RUNTIME_DIR", runtime_dir_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::optional<std::string> runtime_dir_;
  std::size_t files() const {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(root_ + "/veda-audio", ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  }
  std::string root_;
};

TEST_F(Foreign, OggVorbisStereoAt44100) {
  const std::size_t frames = 44100;
  Bytes ogg;
  ogg_vorbis_link(ogg, 1, vorbis_packets(44100, 2, frames));
  auto wav = foreign::Wav::decode(ogg);
  ASSERT_TRUE(wav) << wav.error();
  const auto w = read_wav(wav->path());
  EXPECT_EQ(w.channels, 2u);
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.byte_rate, 176400u);
  EXPECT_EQ(w.block_align, 4u);
  EXPECT_EQ(w.bits, 16u);
  EXPECT_EQ(w.data, 4 * frames);
  EXPECT_EQ(w.riff, w.data + 36);
  EXPECT_LT(rms_error(w, 44100), 0.02);
  EXPECT_EQ(w.mode, 0600u);
  const std::string path = wav->path();
  { auto gone = std::move(*wav); }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Foreign, OggOpusMonoDropsThePreSkipAndTrimsAtTheLastGranule) {
  auto [preskip, packets] = opus_packets(48000);
  EXPECT_EQ(preskip, 312);
  EXPECT_EQ(packets.audio.back().second, preskip + 48000);
  auto wav = foreign::Wav::decode(ogg_opus(packets));
  ASSERT_TRUE(wav) << wav.error();
  const auto w = read_wav(wav->path());
  EXPECT_EQ(w.channels, 1u);
  EXPECT_EQ(w.rate, 48000u);
  EXPECT_EQ(w.samples.size(), 48000u);
  EXPECT_LT(rms_error(w, 48000), 0.05);
}

TEST_F(Foreign, WebmVorbisAndOpus) {
  {
    const auto p = vorbis_packets(48000, 2, 24000);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& a : p.audio) frames.push_back(a.first);
    auto wav = foreign::Wav::decode(webm("A_VORBIS", xiph(p.headers), 48000, 2, frames));
    ASSERT_TRUE(wav) << wav.error();
    const auto w = read_wav(wav->path());
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_GE(w.samples.size(), 2u * 24000);
    EXPECT_LT(rms_error(w, 48000), 0.02);
  }
  {
    auto [preskip, p] = opus_packets(24000);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& a : p.audio) frames.push_back(a.first);
    auto wav = foreign::Wav::decode(webm("A_OPUS", p.headers[0], 48000, 1, frames));
    ASSERT_TRUE(wav) << wav.error();
    const auto w = read_wav(wav->path());
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_GE(w.samples.size(), 24000u);
    EXPECT_LT(rms_error(w, 48000), 0.05);
  }
}

TEST_F(Foreign, WebmOpusDropsTheFinalBlocksDiscardPadding) {
  // 24,000 samples after the pre-skip, in 960-sample packets: the last one is partly padding.
  auto [preskip, p] = opus_packets(24000);
  std::vector<std::vector<std::uint8_t>> frames;
  for (const auto& a : p.audio) frames.push_back(a.first);
  const std::int64_t padded = std::int64_t(frames.size()) * 960 - preskip - 24000;
  ASSERT_GT(padded, 0);
  struct Case {
    const char* name;
    std::int64_t padding_ns;
    std::size_t samples;
  };
  const Case cases[] = {
      {"padding cut", padded * 1'000'000'000 / 48000, 24000},
      {"no padding", 0, std::size_t(24000 + padded)},
      {"padding past the block keeps the blocks before", 1'000'000'000, std::size_t(24000 + padded - 960)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wav = foreign::Wav::decode(webm("A_OPUS", p.headers[0], 48000, 1, frames, c.padding_ns));
    ASSERT_TRUE(wav) << wav.error();
    const auto w = read_wav(wav->path());
    EXPECT_EQ(w.samples.size(), c.samples);
  }
}

TEST_F(Foreign, BadMediaFailsClearlyAndLeavesNoFile) {
  Bytes six;
  {
    OggOut o(six, 3);
    o.packet(opus_head(6, 312, 1), 0, true, false);
    o.pages(true);
  }
  Bytes flac;
  {
    OggOut o(flac, 4);
    o.packet({0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 0}, 0, true, true);
    o.pages(true);
  }
  Bytes garbage = as_bytes("OggS");
  for (int i = 0; i < 200; ++i) garbage.push_back(std::byte(i * 37));
  Bytes changing;
  ogg_vorbis_link(changing, 1, vorbis_packets(44100, 2, 8000));
  ogg_vorbis_link(changing, 2, vorbis_packets(22050, 1, 8000));
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"garbage after OggS", garbage, "can't decode this audio: "},
      {"six-channel Opus", six, "Opus with 6 channels isn't supported (mono and stereo are)"},
      {"FLAC only", flac, "no Vorbis or Opus audio track"},
      {"not a container", as_bytes("ID3 and then some"), "can't decode this audio: "},
      {"rate and channels change mid-stream", changing,
       "can't decode this audio: the stream changes from 44100 Hz, 2 channels to 22050 Hz, 1 channels"},
  };
  const auto before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wav = foreign::Wav::decode(c.bytes);
    ASSERT_FALSE(wav);
    EXPECT_EQ(wav.error().substr(0, c.error.size()), c.error) << wav.error();
    EXPECT_EQ(files(), before);
  }
}

// Declared sizes are held against the bytes that are there and a 64 MiB cap before anything
// is allocated for them: an element past the end of the bytes ends the stream there, one
// over the cap fails, and neither ends the program.
TEST_F(Foreign, DeclaredSizesAreBoundedBeforeAllocating) {
  constexpr std::uint64_t TIB = 1ull << 40;
  auto [preskip, p] = opus_packets(4800);
  std::vector<std::vector<std::uint8_t>> frames;
  for (const auto& a : p.audio) frames.push_back(a.first);
  const Bytes whole = webm("A_OPUS", p.headers[0], 48000, 1, frames);
  auto full = foreign::Wav::decode(whole);
  ASSERT_TRUE(full) << full.error();
  const auto want = read_wav(full->path()).samples.size();

  // EBML header, open-ended segment and cluster, and a simple block of track 1 declaring 1 TiB.
  const std::uint8_t tiny[] = {0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x18, 0x53, 0x80, 0x67, 0xFF, 0x1F, 0x43, 0xB6,
                               0x75, 0xFF, 0xA3, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x80};
  static_assert(sizeof tiny == 26);
  Bytes tiny_bytes;
  append(tiny_bytes, tiny, sizeof tiny);
  // Sizes that fit inside one another, down to a codec header of 1 TiB.
  const auto ebml = element(0x1A45DFA3, str_el(0x4282, "webm"));
  const auto huge_private = cat({ebml, declared(0x18538067, 4 * TIB, declared(0x1654AE6B, 3 * TIB,
      declared(0xAE, 2 * TIB, cat({uint_el(0xD7, 1), str_el(0x86, "A_OPUS"), declared(0x63A2, TIB)}))))});
  Bytes huge_private_bytes;
  append(huge_private_bytes, huge_private.data(), huge_private.size());
  const std::vector<std::uint8_t> big_block = declared(0xA3, TIB, {0x81, 0, 0, 0x80, 1, 2, 3});
  // All there, but past the cap.
  std::vector<std::uint8_t> over_cap = p.headers[0];
  over_cap.resize(65u << 20);

  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;     // a prefix; empty: decodes
    std::size_t samples;   // when it decodes
  };
  const Case cases[] = {
      {"26 bytes declaring a 1 TiB block", tiny_bytes, "no Vorbis or Opus audio track", 0},
      {"a codec header of 1 TiB ends the stream before the track", huge_private_bytes,
       "no Vorbis or Opus audio track", 0},
      {"a cut last block ends the stream", webm("A_OPUS", p.headers[0], 48000, 1, frames, 0, big_block), "", want},
      {"a codec header over the cap", webm("A_OPUS", over_cap, 48000, 1, frames),
       "can't decode this audio: an element of 68157440 bytes is larger than the 64 MiB limit", 0},
  };
  const auto before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wav = foreign::Wav::decode(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(wav) << wav.error();
      EXPECT_EQ(read_wav(wav->path()).samples.size(), c.samples);
      continue;
    }
    ASSERT_FALSE(wav);
    EXPECT_EQ(wav.error().substr(0, c.error.size()), c.error) << wav.error();
    EXPECT_EQ(files(), before);
  }
}

// Damaged files fail with a message or decode to a sound WAV; the same check is the libFuzzer
// program foreign_audio_fuzz, which takes these seeds from VEDA_MEDIA_SEEDS when it is set.
TEST_F(Foreign, DamagedFilesFailOrDecodeSoundly) {
  std::vector<std::pair<const char*, Bytes>> seeds;
  {
    Bytes ogg;
    ogg_vorbis_link(ogg, 1, vorbis_packets(22050, 2, 2000));
    seeds.emplace_back("vorbis.ogg", ogg);
  }
  auto [preskip, opus] = opus_packets(1920);
  seeds.emplace_back("opus.ogg", ogg_opus(opus));
  std::vector<std::vector<std::uint8_t>> frames;
  for (const auto& a : opus.audio) frames.push_back(a.first);
  seeds.emplace_back("opus.webm", webm("A_OPUS", opus.headers[0], 48000, 1, frames, 10'000'000));
  {
    const auto v = vorbis_packets(8000, 1, 2000);
    std::vector<std::vector<std::uint8_t>> vf;
    for (const auto& a : v.audio) vf.push_back(a.first);
    seeds.emplace_back("vorbis.webm", webm("A_VORBIS", xiph(v.headers), 8000, 1, vf));
  }
  if (const char* dir = std::getenv("VEDA_MEDIA_SEEDS"))
    for (const auto& [name, bytes] : seeds)
      std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::mt19937 rng(3109);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int decoded = 0;
  for (const auto& [name, good] : seeds) {
    SCOPED_TRACE(name);
    const std::string_view whole(reinterpret_cast<const char*>(good.data()), good.size());
    auto result = veda_media_fuzz::check(whole);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(*result) << "the seed itself decodes";
    for (int i = 0; i < 100; ++i) {
      std::string bytes(whole);
      if (i % 4 == 0) bytes.resize(pick(bytes.size()));
      // Headers and sizes sit at the front: aim half the flips there.
      const std::size_t span = i % 2 == 0 ? std::min<std::size_t>(bytes.size(), 256) : bytes.size();
      for (int k = 0; k < 1 + i % 4 && span > 0; ++k) bytes[pick(span)] ^= static_cast<char>(1 + pick(255));
      auto damaged = veda_media_fuzz::check(bytes);
      ASSERT_TRUE(damaged) << damaged.error() << " (variant " << i << ")";
      decoded += *damaged;
    }
  }
  EXPECT_GT(decoded, 20);
  EXPECT_EQ(files(), 0u);
}

TEST_F(Foreign, ChainedLinksOfOneFormatPlayThrough) {
  Bytes chained;
  ogg_vorbis_link(chained, 1, vorbis_packets(44100, 1, 10000));
  ogg_vorbis_link(chained, 2, vorbis_packets(44100, 1, 5000));
  auto wav = foreign::Wav::decode(chained);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(read_wav(wav->path()).samples.size(), 15000u);
}

TEST_F(Foreign, ThePrivateFolderAndItsCleaning) {
  // A link planted where the folder goes is refused.
  std::filesystem::create_symlink("/tmp", root_ + "/veda-audio");
  auto refused = foreign::folder();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is not a folder of this user's"), std::string::npos) << refused.error();
  std::filesystem::remove(root_ + "/veda-audio");
  // An open folder is closed to others.
  ASSERT_EQ(::mkdir((root_ + "/veda-audio").c_str(), 0777), 0);
  ::chmod((root_ + "/veda-audio").c_str(), 0777);
  auto dir = foreign::folder();
  ASSERT_TRUE(dir) << dir.error();
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only old files of ours go.
  auto plant = [&](const std::string& name, bool old) {
    const auto path = *dir + "/" + name;
    std::ofstream(path) << "x";
    if (old) {
      const timespec times[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return path;
  };
  const auto old_ours = plant("123-4.wav", true);
  const auto new_ours = plant("123-5.wav", false);
  const auto old_other = plant("notes.wav", true);
  const auto old_text = plant("123-4.txt", true);
  foreign::clean(*dir, std::chrono::seconds(86400));
  EXPECT_FALSE(std::filesystem::exists(old_ours));
  EXPECT_TRUE(std::filesystem::exists(new_ours));
  EXPECT_TRUE(std::filesystem::exists(old_other));
  EXPECT_TRUE(std::filesystem::exists(old_text));
}

TEST_F(Foreign, DecodesAreNumberedInTurn) {
  Bytes ogg;
  ogg_vorbis_link(ogg, 1, vorbis_packets(44100, 1, 4000));
  auto a = foreign::Wav::decode(ogg), b = foreign::Wav::decode(ogg);
  ASSERT_TRUE(a && b);
  auto number = [](const std::string& path) {
    const auto name = std::filesystem::path(path).stem().string();
    EXPECT_EQ(name.substr(0, name.find('-')), std::to_string(::getpid()));
    return std::stoull(name.substr(name.find('-') + 1));
  };
  EXPECT_EQ(number(b->path()), number(a->path()) + 1);
}

// A loopback server answering one request as told.
class Server {
 public:
  enum class Mode { NotFound, Big, Silent, Ok };
  explicit Server(Mode mode, Bytes body = {}) : mode_(mode), body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, std::size_t(n));
    }
    std::string head;
    switch (mode_) {
      case Mode::NotFound: head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"; break;
      case Mode::Big: head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n"; break;
      case Mode::Ok:
        head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        break;
      case Mode::Silent: {
        // Holds the connection until the client gives up.
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::close(c);
        return;
      }
    }
    (void)!::write(c, head.data(), head.size());
    if (mode_ == Mode::Big) {
      const std::string chunk(100000, 'x');
      (void)!::write(c, chunk.data(), chunk.size());
    } else if (mode_ == Mode::Ok) {
      (void)!::write(c, body_.data(), body_.size());
    }
    ::close(c);
  }
  Mode mode_;
  Bytes body_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(Foreign, RemoteAndLocalSources) {
  const std::pair<std::string, std::string> headers[] = {{"X-Test", "1"}};
  {
    Server s(Server::Mode::NotFound);
    const auto r = macos::asset::decode_foreign({s.url("/a.ogg"), true}, headers, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "HTTP 404");
  }
  {
    Server s(Server::Mode::Big);
    foreign::FetchLimits limits;
    limits.max_bytes = 1000;
    const auto r = macos::asset::decode_foreign({s.url("/a.ogg"), true}, headers, false, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the download is larger than 1000 bytes");
  }
  {
    Server s(Server::Mode::Silent);
    foreign::FetchLimits limits;
    limits.total = std::chrono::seconds(1);
    const auto r = macos::asset::decode_foreign({s.url("/a.ogg"), true}, headers, false, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the download took longer than 1 s");
  }
  {
    Bytes ogg;
    ogg_vorbis_link(ogg, 1, vorbis_packets(44100, 1, 4000));
    Server s(Server::Mode::Ok, ogg);
    const auto r = macos::asset::decode_foreign({s.url("/a.ogg"), true}, headers, false);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(*r);
    EXPECT_EQ(read_wav((*r)->path()).samples.size(), 4000u);
  }
  {
    const std::pair<std::string, std::string> bad[] = {{"X-Test", "1\r\nX-Injected: 2"}};
    const auto r = macos::asset::decode_foreign({"http://127.0.0.1:9/a.ogg", true}, bad, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid request header X-Test");
  }
  // A file named .mp3 that is not Ogg or WebM: sniffed to nothing.
  const auto mp3 = root_ + "/song.mp3";
  std::ofstream(mp3) << "ID3\x03 not ours";
  const auto sniffed = macos::asset::decode_foreign({mp3, false}, {}, true);
  ASSERT_TRUE(sniffed);
  EXPECT_FALSE(*sniffed);
  const auto missing = macos::asset::decode_foreign({root_ + "/none.ogg", false}, {}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "can't read " + root_ + "/none.ogg: No such file or directory");
  EXPECT_FALSE(*macos::asset::decode_foreign({root_ + "/none.ogg", false}, {}, true));
}

}  // namespace
