// Media sources on the GStreamer player with files it encoded moments before: every phase
// in real time, posters, the facts, and broken or mutated files failing cleanly.
#include "gst_media.hpp"

#include <veda_media/video/macos/asset.hpp>
#include <veda_media/video/macos/port.hpp>
#include <veda_media/video/shared.hpp>
#include <veda_media/video/video.hpp>

#include <media/gst.hpp>
#include <platform/main_queue.hpp>
#include <platform/media/av.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using media_test::Container;
namespace av = platform::media::av;
namespace nsf = veda_media::native_surface;
namespace macos = veda_media::video::macos;
namespace phases = veda_media::video::phases;
using veda_media::video::Control;
using veda_media::video::Options;
using veda_media::video::Video;

constexpr double FRAME = 1.0 / 30;

class Decoded : public testing::Test {
 protected:
  void SetUp() override {
    if (av::backend() != av::Backend::Gstreamer) GTEST_SKIP() << "GStreamer did not start";
  }
  void TearDown() override {
    // Every pipeline is set to NULL and freed once its source goes.
    EXPECT_TRUE(settles([] { return av::live_pipelines() == 0; })) << av::live_pipelines() << " pipelines left";
  }
  static Video video(const std::string& path, bool playing) {
    Options o;
    o.source = {path, false};
    o.playing = playing;
    return Video::make(std::move(o));
  }
  // Pulls at a display's pace until `done`, or gives up after 40 s: past the player's own
  // 30 s limit on loading, which a stream that never prerolls meets.
  template <class F>
  static bool until(const Video& v, F done) {
    const auto end = std::chrono::steady_clock::now() + 40s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      (void)v.surface().pull_video(nsf::FrameClock(macos::now() + 16ms), nullptr);
      platform::main_queue::drain();
      std::this_thread::sleep_for(4ms);
    }
    return true;
  }
  template <class F>
  static bool settles(F done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::main_queue::drain();
      std::this_thread::sleep_for(4ms);
    }
    return true;
  }
  template <class F>
  static auto with(const Video& v, F f) {
    std::lock_guard l(v.shared()->control_mutex);
    return f(v.shared()->control);
  }
  static std::uint64_t token(const Video& v) {
    const auto f = v.surface().latest_mirrored();
    return f ? f->first->token : 0;
  }
  static bool native(const Video& v) {
    const auto f = v.surface().latest_mirrored();
    return f && std::holds_alternative<platform::media::Retained>(f->first->content);
  }
  template <class P>
  static bool phase(const Video& v) {
    return with(v, [](Control& c) { return std::holds_alternative<P>(c.phase); });
  }
  template <class R>
  static bool run(const Video& v) {
    return with(v, [](Control& c) { return std::holds_alternative<R>(c.run); });
  }
};

TEST_F(Decoded, AVideoPlaysThroughEveryPhase) {
  for (const auto c : {Container::WebmVp8Vorbis, Container::OggTheoraOpus}) {
    const auto& path = media_test::test_movie(c);
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty()) << "GStreamer could not encode the test movie";
    const auto v = video(path, false);

    // Loading: a poster at the start brings the facts.
    ASSERT_TRUE(until(v, [&] { return token(v) > 0; })) << v.failure().value_or("");
    ASSERT_TRUE(v.meta());
    EXPECT_NEAR(v.meta()->duration, 2.0, FRAME);
    EXPECT_EQ(v.meta()->size, (std::pair{320u, 180u}));
    EXPECT_NEAR(v.meta()->frame, FRAME, 1e-9);
    EXPECT_TRUE(v.meta()->sound);

    // A paused seek shows the poster of the frame at 1.0 s, taken at that frame's middle.
    const auto first = token(v);
    v.seek(1.0);
    ASSERT_TRUE(until(v, [&] { return token(v) > first; }));
    {
      const auto shown = v.surface().latest_mirrored()->first;
      const auto& bytes = std::get<nsf::ByteFrame>(shown->content);
      auto a = av::url_asset("file://" + path, {});
      av::Generator g{a, true, 0, 0, 1920.0};
      const auto still = av::copy_image(g, FRAME * (std::floor(1.0 / FRAME + 1e-6) + 0.5));
      ASSERT_TRUE(still);
      EXPECT_EQ(shown->width, 320u);
      EXPECT_TRUE(bytes.plane0 == still->pixels);
    }

    // Ready and playing: decoded frames reach the surface as pixel buffers.
    v.play();
    ASSERT_TRUE(until(v, [&] { return phase<phases::Live>(v) && native(v) && v.position() > 1.2; }))
        << v.failure().value_or("");
    EXPECT_EQ(nsf::FormatKind::Nv12Video, v.surface().latest_mirrored()->first->kind);

    // Paused: the player stops and the source is no longer live.
    v.pause();
    ASSERT_TRUE(until(v, [&] { return !v.surface().pull_video(nsf::FrameClock(macos::now()), nullptr)->live; }));
    ASSERT_TRUE(until(v, [&] { return av::rate(*v.shared()->native->player->player) == 0; }));

    // A paused seek arrives with the frame there.
    v.seek(0.5);
    ASSERT_TRUE(until(v, [&] {
      return with(v, [](Control& k) {
        const auto* live = std::get_if<phases::Live>(&k.phase);
        return live && live->shown && std::abs(*live->shown - 0.5) < FRAME && std::holds_alternative<phases::SeekClear>(live->seek_wait);
      });
    }));
    // The player's own clock reaches the seek a moment after the frame does.
    EXPECT_TRUE(until(v, [&] { return std::abs(v.position() - 0.5) < FRAME; })) << v.position();

    // Played to the end without looping: the run ends at the duration.
    v.play();
    ASSERT_TRUE(until(v, [&] { return run<phases::Ended>(v); })) << v.position();
    EXPECT_NEAR(v.position(), v.meta()->duration, FRAME);

    // Looping: past the end it starts again at 0 and keeps playing.
    v.set_looping(true);
    v.play();
    ASSERT_TRUE(until(v, [&] { return v.position() > 1.5; }));
    const auto revision = v.revision();
    ASSERT_TRUE(until(v, [&] { return v.revision() > revision && v.position() < 1.0; }));
    EXPECT_TRUE(run<phases::Playing>(v));
    EXPECT_FALSE(v.failure());
  }
}

// A sound source through its phases on the platform player: the Ogg file as named goes through
// the foreign decoder to a WAV first; the same bytes under a name that decoder does not claim
// are read by GStreamer itself. Without an audio device the sound plays into silence.
TEST_F(Decoded, ASoundPlaysThroughItsPhases) {
  const auto& path = media_test::test_movie(Container::OggOpus);
  ASSERT_FALSE(path.empty()) << "GStreamer could not encode the test sound";
  const auto plain = path + ".sound";
  std::filesystem::copy_file(path, plain, std::filesystem::copy_options::overwrite_existing);
  // Playback stays on for the rest of the process once enabled: the cases after this one in
  // the same process run headless, as they were written to.
  const bool was_playing = veda_media::video::PLAYBACK.load();
  struct Restore {
    bool was;
    ~Restore() { veda_media::video::PLAYBACK.store(was); }
  } restore{was_playing};
  veda_media::video::enable_playback();
  struct Case {
    const char* what;
    std::string path;
    bool wav;  // the player opens a decoded WAV
  };
  const Case cases[] = {{"decoded to a WAV first", path, true}, {"read by GStreamer", plain, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    av::clear_opened();
    Options o;
    o.source = {c.path, false};
    o.sound = true;
    const auto v = Video::make(std::move(o));
    // Loading: no player until the facts are read and play is asked for.
    EXPECT_FALSE(phase<phases::Live>(v));
    ASSERT_TRUE(settles([&] { return v.failure() || v.meta(); }));
    ASSERT_FALSE(v.failure()) << *v.failure();
    EXPECT_NEAR(v.meta()->duration, 2.0, 0.05);
    EXPECT_TRUE(v.meta()->sound);
    EXPECT_FALSE(v.meta()->size);
    EXPECT_TRUE(run<phases::Paused>(v));
    EXPECT_FALSE(phase<phases::Live>(v));

    // Ready and playing: the clock follows the sound sink.
    v.play();
    ASSERT_TRUE(settles([&] { return v.failure() || (phase<phases::Live>(v) && v.position() > 0.5); })) << v.position();
    ASSERT_FALSE(v.failure()) << *v.failure();
    EXPECT_TRUE(run<phases::Playing>(v));
    const auto opened = av::opened();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().first.ends_with(".wav"), c.wav) << opened.back().first;

    // Ended at the duration.
    ASSERT_TRUE(settles([&] { return v.failure() || run<phases::Ended>(v); })) << v.position();
    EXPECT_FALSE(v.failure());
    EXPECT_NEAR(v.position(), v.meta()->duration, 0.05);
  }
  std::filesystem::remove(plain);
}

// A remote stream past the byte cap fails with the cap's word; at the cap the same stream plays.
// A source asked to play makes its player at once, so the stream counted is the player's.
TEST_F(Decoded, ARemoteStreamStopsAtTheByteCap) {
  const auto& path = media_test::test_movie(Container::WebmVp8Vorbis);
  ASSERT_FALSE(path.empty());
  const auto bytes = media_test::read_bytes(path);
  struct Case {
    const char* what;
    std::uint64_t cap;
    bool fails;
  };
  const Case cases[] = {{"exactly at the cap", bytes.size(), false},
                        {"a byte over the cap", bytes.size() - 1, true},
                        {"far over the cap", bytes.size() / 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    av::set_remote_byte_limit(c.cap);
    media_test::HttpServer server(bytes);
    {
      Options o;
      o.source = {server.url("/bars.webm"), true};
      o.playing = true;
      const auto v = Video::make(std::move(o));
      if (c.fails) {
        ASSERT_TRUE(until(v, [&] { return v.failure() || run<phases::Ended>(v); })) << v.position();
        EXPECT_EQ(v.failure(), fmt::format("the stream is larger than {} bytes", c.cap));
      } else {
        ASSERT_TRUE(until(v, [&] { return v.failure() || (phase<phases::Live>(v) && v.position() > 1.0); }))
            << v.position();
        EXPECT_FALSE(v.failure()) << *v.failure();
      }
    }
    EXPECT_GT(server.requests(), 0u);
  }
  av::set_remote_byte_limit(0);
}

// A looping video streamed over http starts again at its end and keeps playing, loop after
// loop, as a local file does, and at the rate it was set to.
TEST_F(Decoded, ALoopingRemoteVideoPlaysPastItsLoopPoints) {
  const auto& path = media_test::test_movie(Container::WebmVp8Vorbis);
  ASSERT_FALSE(path.empty());
  for (const float rate : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    media_test::HttpServer server(media_test::read_bytes(path));
    Options o;
    o.source = {server.url("/bars.webm"), true};
    o.playing = true;
    o.looping = true;
    const auto v = Video::make(std::move(o));
    if (rate != 1) v.set_rate(rate);
    for (int loop = 0; loop < 2; ++loop) {
      SCOPED_TRACE(testing::Message() << "loop " << loop);
      // Stream time over the time it moved while it runs from 0.6 s to 1.5 s of the movie:
      // never over 1 at the normal speed. A loaded machine can hold the stream still for
      // part of a second; those stretches are left out, so a stall cannot pass for a slow
      // rate. Only being over 1 with a margin for the clock's granularity tells the two apart.
      ASSERT_TRUE(until(v, [&] { return v.failure() || (phase<phases::Live>(v) && v.position() > 0.6); }))
          << v.position();
      ASSERT_FALSE(v.failure()) << *v.failure();
      const double from = v.position();
      auto at = std::chrono::steady_clock::now();
      double last = from;
      std::chrono::duration<double> moving{0};
      ASSERT_TRUE(until(v, [&] {
        const double now = v.position();
        const auto t = std::chrono::steady_clock::now();
        if (now != last) moving += t - at;
        at = t;
        last = now;
        return v.failure() || now > 1.5;
      })) << v.position();
      ASSERT_FALSE(v.failure()) << *v.failure();
      const double speed = moving.count() > 0 ? (last - from) / moving.count() : 0;
      if (rate > 1) EXPECT_GT(speed, 1.0 + (rate - 1) * 0.1) << "the loop plays at the normal speed: " << from << " to " << last;
      EXPECT_EQ(av::rate(*v.shared()->native->player->player), rate);
      const auto revision = v.revision();
      ASSERT_TRUE(until(v, [&] { return v.failure() || (v.revision() > revision && v.position() < 1.0); }))
          << v.position();
      ASSERT_FALSE(v.failure()) << *v.failure();
      EXPECT_TRUE(run<phases::Playing>(v));
    }
    // Frames come again after the loop.
    const auto shown = token(v);
    ASSERT_TRUE(until(v, [&] { return v.failure() || token(v) > shown; }));
    EXPECT_FALSE(v.failure());
  }
}

// A copy with some bytes changed, cut short, or made to declare a huge picture.
std::vector<std::byte> broken(std::vector<std::byte> bytes, const std::string& how) {
  std::mt19937 random(107);
  if (how == "corrupt") {
    // Flips in the header and across the clusters.
    for (std::size_t i = 0; i < 48; ++i) {
      const auto at = i < 16 ? 8 + random() % 256 : random() % bytes.size();
      bytes[at] ^= std::byte(1 + random() % 255);
    }
  } else if (how == "truncated") {
    bytes.resize(bytes.size() * 2 / 5);
  } else if (how == "unknown") {
    bytes.assign(4096, std::byte{0});
    for (auto& b : bytes) b = std::byte(random());
  } else if (how == "huge") {
    // The track's PixelWidth element (ID B0, two bytes, 320) now says 20000.
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
      if (bytes[i] == std::byte{0xB0} && bytes[i + 1] == std::byte{0x82} && bytes[i + 2] == std::byte{0x01} &&
          bytes[i + 3] == std::byte{0x40}) {
        bytes[i + 2] = std::byte{0x4E};
        bytes[i + 3] = std::byte{0x20};
        break;
      }
  }
  return bytes;
}

TEST_F(Decoded, BrokenFilesFailWithTheDecodersMessage) {
  const auto& path = media_test::test_movie(Container::WebmVp8Vorbis);
  ASSERT_FALSE(path.empty());
  const auto original = media_test::read_bytes(path);
  struct Case {
    const char* how;
    const char* message;  // exactly this, when given
  };
  const Case cases[] = {{"corrupt", nullptr}, {"truncated", nullptr}, {"unknown", nullptr}, {"huge", "video size must be 1..16384"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Named for the process: another run of these cases may share the folder.
    const auto copy = (std::filesystem::temp_directory_path() /
                       (std::string("veda-media-") + c.how + "-" + std::to_string(::getpid()) + ".webm"))
                          .string();
    media_test::write_bytes(copy, broken(original, c.how));
    {
      const auto v = video(copy, true);
      ASSERT_TRUE(until(v, [&] { return v.failure().has_value() || run<phases::Ended>(v); })) << v.position();
      ASSERT_TRUE(v.failure()) << "ended at " << v.position();
      EXPECT_FALSE(v.failure()->empty());
      if (c.message) {
        EXPECT_EQ(*v.failure(), c.message);
      }
      // The grey placeholder, once.
      ASSERT_TRUE(until(v, [&] { return token(v) == ~std::uint64_t{0}; }));
    }
    std::filesystem::remove(copy);
  }
}

// A WebM cut in the middle plays to the cut and then fails, at every layer a caller reaches:
// the player's pipeline, the platform's player item, and the video source.
TEST_F(Decoded, AFileCutInTheMiddleFailsAtEveryLayer) {
  const auto& path = media_test::test_movie(Container::WebmVp8Vorbis);
  ASSERT_FALSE(path.empty());
  auto bytes = media_test::read_bytes(path);
  bytes.resize(bytes.size() / 2);
  const auto copy = (std::filesystem::temp_directory_path() / ("veda-media-cut-" + std::to_string(::getpid()) + ".webm")).string();
  media_test::write_bytes(copy, bytes);
  namespace gst = platform::media::gst;
  for (const bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "with pictures" : "sound alone");
    const auto playback = gst::Playback::make("file://" + copy, {}, pictures);
    ASSERT_TRUE(settles([&] { return playback->state(nullptr) != gst::State::Loading; }));
    ASSERT_EQ(playback->state(nullptr), gst::State::Ready);
    playback->play(1);
    std::optional<std::string> error;
    ASSERT_TRUE(settles([&] { return playback->state(&error) == gst::State::Failed || playback->ended(); }));
    ASSERT_TRUE(settles([&] { return playback->state(&error) == gst::State::Failed; })) << "ended at " << playback->position();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("the file is cut short"), std::string::npos) << *error;
    EXPECT_LT(playback->position(), 1.9);
  }
  {
    auto item = av::make_item(av::url_asset("file://" + copy, {}));
    auto player = av::make_player(item);
    av::set_rate(*player, 1);
    std::optional<std::string> error;
    ASSERT_TRUE(settles([&] { return av::status(*item, &error) == av::Status::Failed; })) << av::current_time(*player);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("the file is cut short"), std::string::npos) << *error;
    ASSERT_TRUE(settles([&] { return av::stream_ended(*player) == true; }));
    EXPECT_LT(av::current_time(*player), 1.9);
  }
  {
    const auto v = video(copy, true);
    ASSERT_TRUE(until(v, [&] { return v.failure().has_value() || run<phases::Ended>(v); })) << v.position();
    ASSERT_TRUE(v.failure()) << "ended at " << v.position();
    EXPECT_NE(v.failure()->find("the file is cut short"), std::string::npos) << *v.failure();
  }
  std::filesystem::remove(copy);
}

// 200 mutated containers through the port's open and still: each ends in facts or a message.
TEST_F(Decoded, MutatedContainersNeverCrash) {
  for (const auto c : {Container::WebmVp8Vorbis, Container::OggTheoraOpus}) {
    const auto& path = media_test::test_movie(c);
    ASSERT_FALSE(path.empty());
    const auto original = media_test::read_bytes(path);
    std::mt19937 random(c == Container::WebmVp8Vorbis ? 1 : 2);
    const auto copy = (std::filesystem::temp_directory_path() / ("veda-media-mutated-" + std::to_string(::getpid()))).string();
    int failed = 0;
    for (int n = 0; n < 100; ++n) {
      auto bytes = original;
      switch (random() % 3) {
        case 0:  // a few flipped bytes
          for (int i = 0; i < 1 + int(random() % 8); ++i) bytes[random() % bytes.size()] ^= std::byte(1 + random() % 255);
          break;
        case 1:  // cut anywhere
          bytes.resize(random() % bytes.size());
          break;
        default:  // a run of bytes overwritten near the front, where the headers are
          for (std::size_t at = random() % 512, i = 0; i < 32 && at + i < bytes.size(); ++i) bytes[at + i] = std::byte(random());
          break;
      }
      media_test::write_bytes(copy, bytes);
      macos::asset::ForeignCell cell;
      const auto o = macos::asset::open({copy, false}, {}, false, cell);
      if (!o) {
        ++failed;
        EXPECT_FALSE(o.error().empty());
        continue;
      }
      const auto g = macos::asset::generator(o->first, true, macos::asset::POSTER_LIMIT);
      if (const auto img = macos::asset::image(g, 0.5); img) {
        EXPECT_EQ(img->plane0.size(), std::size_t(img->width) * img->height * 4);
      }
    }
    std::filesystem::remove(copy);
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
