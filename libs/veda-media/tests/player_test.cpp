// Media sources driven against the player stand-in on a pinned host clock, with the main
// queue pumped by hand: loading, seeking, looping, parking, headless stills, posters, sound
// ticks, and the asset facts.
#include <veda_media/video/macos/asset.hpp>
#include <veda_media/video/macos/drive.hpp>
#include <veda_media/video/macos/park.hpp>
#include <veda_media/video/macos/port.hpp>
#include <veda_media/video/video.hpp>

#include <platform/main_queue.hpp>
#include <platform/media/av.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace av = platform::media::av;
namespace nsf = veda_media::native_surface;
namespace macos = veda_media::video::macos;
namespace phases = veda_media::video::phases;
using veda_media::video::Control;
using veda_media::video::Meta;
using veda_media::video::Options;
using veda_media::video::Source;
using veda_media::video::Video;
using namespace std::chrono_literals;

double host = 1000;

class Player : public testing::Test {
 protected:
  void SetUp() override {
    // Its assets are scripted and its clock pinned: the stand-in, not GStreamer.
    backend_ = av::backend();
    av::set_backend(av::Backend::Scripted);
    host = 1000;
    av::set_host_clock([] { return host; });
    av::clear_scripts();
    av::clear_opened();
  }
  void TearDown() override {
    macos::testing::fail_thread_starts(false);
    platform::main_queue::drain();
    av::set_host_clock(nullptr);
    av::clear_scripts();
    av::set_backend(backend_);
  }
  av::Backend backend_{};
  static std::string movie(const std::string& name, av::Script s) {
    const auto url = "https://media.test/" + name;
    av::script(url, std::move(s));
    return url;
  }
  static av::Script clip(double duration = 2, double frame = 0.04) {
    av::Script s;
    s.tracks.push_back(av::Track{true, 64, 36, {1, 0, 0, 1}, frame, 0});
    s.duration = duration;
    return s;
  }
  static Video video(const std::string& url, bool playing = true, bool looping = false) {
    Options o;
    o.source = Source{url, true};
    o.playing = playing;
    o.looping = looping;
    return Video::make(std::move(o));
  }
  static nsf::Pull pull(const Video& v, std::shared_ptr<zevo_zovi::live::Wake> wake = nullptr) {
    return *v.surface().pull_video(nsf::FrameClock(macos::now() + 16ms), wake);
  }
  static nsf::Pull pull_at(const Video& v, double t, std::shared_ptr<zevo_zovi::live::Wake> wake = nullptr) {
    return *v.surface().pull_video(nsf::FrameClock(t), wake);
  }
  template <class F>
  static auto with(const Video& v, F f) {
    std::lock_guard l(v.shared()->control_mutex);
    return f(v.shared()->control);
  }
  static std::uint64_t token(const Video& v) { return v.surface().latest_mirrored()->first->token; }
  // The frame number the stand-in writes into a buffer's first luma bytes.
  static std::uint64_t frame_number(const Video& v) {
    const auto& f = *v.surface().latest_mirrored()->first;
    const auto* buffer = std::get<platform::media::Retained>(f.content).get();
    const auto& luma = platform::media::plane(*buffer, 0)->bytes;
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= std::uint64_t(luma[std::size_t(i)]) << (8 * i);
    return n;
  }
  static std::vector<std::string> calls() { return av::calls(*av::players().back()); }
  static bool called(const std::string& what) {
    const auto c = calls();
    return std::find(c.begin(), c.end(), what) != c.end();
  }
};

// A PCM WAV of silence.
std::string write_wav(const std::string& name, std::uint32_t rate, std::uint32_t frames) {
  const auto path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary);
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(char(v >> (8 * i)));
  };
  const std::uint32_t data = frames * 2;
  out << "RIFF";
  put(data + 36, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  out << "data";
  put(data, 4);
  for (std::uint32_t i = 0; i < data; ++i) out.put(0);
  return path;
}

TEST_F(Player, LoadsThenPushesEachNewFrameAtTheDisplayTarget) {
  auto s = clip();
  s.item_status = {{0.5, av::Status::Ready, std::nullopt}};
  const auto v = video(movie("a.mp4", s));
  EXPECT_TRUE(pull(v).live);
  EXPECT_TRUE(with(v, [](Control& c) { return std::holds_alternative<phases::Starting>(c.phase); }));
  EXPECT_FALSE(v.surface().latest_mirrored());

  host += 0.6;
  const auto r = pull(v);
  EXPECT_TRUE(r.live);
  ASSERT_TRUE(r.deadline);
  EXPECT_TRUE(with(v, [](Control& c) { return std::holds_alternative<phases::Live>(c.phase); }));
  ASSERT_TRUE(v.meta());
  EXPECT_EQ(v.meta()->size, (std::pair{64u, 36u}));
  EXPECT_EQ(v.meta()->duration, 2);
  EXPECT_TRUE(called("rate 1"));
  EXPECT_EQ(token(v), 1u);
  EXPECT_EQ(frame_number(v), 0u);

  // Same frame: nothing new is pushed.
  host += 0.01;
  (void)pull(v);
  EXPECT_EQ(token(v), 1u);
  host += 0.1;
  (void)pull(v);
  EXPECT_EQ(token(v), 2u);
  EXPECT_EQ(frame_number(v), 3u);  // item time 0.126 at the target
  EXPECT_NEAR(v.position(), 0.126, 1e-9);
  // The output is the bi-planar video-range format, drawn by nobody else.
  const auto& out = *v.shared()->native->player->output;
  EXPECT_TRUE(av::suppresses_player_rendering(out));
  EXPECT_EQ(av::settings(out), (av::OutputSettings{platform::media::FORMAT_420V, true, true}));
}

TEST_F(Player, SeekHoldsThePositionUntilItsFrameArrives) {
  auto s = clip(4);
  s.seek_delay = 0.3;
  const auto v = video(movie("seek.mp4", s));
  (void)pull(v);
  host += 0.2;
  (void)pull(v);
  v.seek(1);
  (void)pull(v);
  EXPECT_TRUE(called("seek 1"));
  EXPECT_EQ(v.position(), 1);
  host += 0.1;
  (void)pull(v);
  EXPECT_EQ(v.position(), 1);  // not arrived
  host += 0.25;
  (void)pull(v);
  EXPECT_NEAR(v.position(), 1 + 0.05 + 0.016, 1e-9);
  EXPECT_EQ(frame_number(v), 26u);
}

TEST_F(Player, TheEndLoopsOrEnds) {
  for (const bool looping : {true, false}) {
    SCOPED_TRACE(looping);
    const auto v = video(movie(looping ? "loop.mp4" : "once.mp4", clip(1)), true, looping);
    (void)pull(v);
    const auto revision = v.revision();
    host += 0.9985;  // one millisecond and a half before the end
    (void)pull(v);
    EXPECT_EQ(v.revision(), revision);
    host += 0.0006;  // within a millisecond of it
    (void)pull(v);
    EXPECT_EQ(v.revision(), revision + 1);
    if (looping) {
      EXPECT_EQ(v.position(), 0);
      const auto c = calls();
      ASSERT_GE(c.size(), 2u);
      EXPECT_EQ(c[c.size() - 2], "seek 0");
      EXPECT_EQ(c.back(), "rate 1");
      EXPECT_TRUE(with(v, [](Control& k) { return std::holds_alternative<phases::Playing>(k.run); }));
    } else {
      EXPECT_EQ(v.position(), 1);
      EXPECT_TRUE(with(v, [](Control& k) { return std::holds_alternative<phases::Ended>(k.run); }));
      EXPECT_FALSE(pull(v).live);
    }
  }
}

TEST_F(Player, TheFifthParkedSourceEvictsTheOldest) {
  std::vector<Video> videos;
  std::vector<std::weak_ptr<av::Player>> players;
  for (int i = 0; i < 5; ++i) {
    videos.push_back(video(movie("park" + std::to_string(i) + ".mp4", clip())));
    (void)pull(videos.back());
    players.push_back(av::players().back());
  }
  const auto freed_off_main = av::freed_off_main();
  for (int i = 0; i < 4; ++i) {
    videos[std::size_t(i)].pause();
    (void)pull(videos[std::size_t(i)]);
  }
  EXPECT_EQ(macos::park::parked(), 4u);
  EXPECT_FALSE(players[0].expired());
  EXPECT_TRUE(av::calls(*players[0].lock()).back() == "pause");

  videos[4].pause();
  (void)pull(videos[4]);
  EXPECT_EQ(macos::park::parked(), 4u);
  EXPECT_TRUE(players[0].expired());  // paused and freed here, on the main thread
  EXPECT_EQ(av::freed_off_main(), freed_off_main);
  EXPECT_TRUE(with(videos[0], [](Control& c) { return std::holds_alternative<phases::Released>(c.phase); }));
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(players[std::size_t(i)].expired());

  // Playing again: out of the list when its turn finds it busy; another that plays without
  // a turn is dropped by the next park walk.
  videos[1].play();
  (void)pull(videos[1]);
  EXPECT_EQ(macos::park::parked(), 3u);
  videos[2].play();
  videos[1].pause();
  (void)pull(videos[1]);
  EXPECT_EQ(macos::park::parked(), 3u);  // 1 back in, 2 out
  videos.clear();
  EXPECT_EQ(macos::park::parked(), 0u);
}

TEST_F(Player, HeadlessStillsOnlyOnANewFrameAtItsMiddle) {
  const auto url = movie("still.mp4", clip(1));
  const auto v = video(url);
  veda_media::video::headless_reset();
  struct Step {
    double t;
    std::uint64_t token;
  };
  for (const auto& s : {Step{0, 1}, Step{0.01, 1}, Step{0.039, 1}, Step{0.05, 2}, Step{0.2, 3}}) {
    SCOPED_TRACE(s.t);
    const auto r = pull_at(v, s.t);
    EXPECT_TRUE(r.live);
    EXPECT_FALSE(r.deadline);
    EXPECT_EQ(token(v), s.token);
  }
  const auto opened = av::opened();
  EXPECT_EQ(std::count_if(opened.begin(), opened.end(), [&](auto& o) { return o.first == url; }), 1);
  EXPECT_EQ(v.surface().latest_mirrored()->first->width, 64u);
  // The asset the stills came from recorded their times: the middle of frames 0, 1 and 5.
  const auto native_asset = v.shared()->native->still_asset;
  ASSERT_TRUE(native_asset);
  const auto times = av::image_times(*native_asset);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0], 0.02, 1e-9);
  EXPECT_NEAR(times[1], 0.06, 1e-9);
  EXPECT_NEAR(times[2], 0.22, 1e-9);
}

TEST_F(Player, AFailureShowsTheGreyPlaceholderOnce) {
  const auto v = video("https://media.test/nothing-here.mp4");
  const auto r = pull_at(v, 0);
  EXPECT_FALSE(r.live);
  EXPECT_EQ(v.failure(), "no playable video track");
  const auto frame = v.surface().latest_mirrored()->first;
  EXPECT_EQ(frame->token, ~std::uint64_t{0});
  EXPECT_EQ(frame->width, 32u);
  EXPECT_EQ(frame->height, 18u);
  EXPECT_TRUE(frame->bt709);
  EXPECT_FALSE(frame->transfer709);
  const auto& bytes = std::get<nsf::ByteFrame>(frame->content).plane0;
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], std::byte(i % 4 == 3 ? 0xFF : 0x46)) << i;
  // Shown once: a later pull leaves whatever the surface holds.
  ASSERT_TRUE(v.surface().push_bytes(veda_media::video::failure_placeholder(), 5));
  (void)pull_at(v, 0.1);
  (void)pull(v);
  EXPECT_EQ(token(v), 5u);
}

TEST_F(Player, PullsRegisterEachWindowOnceAndSettleWakesOnlyOnChange) {
  const auto v = video(movie("wake.mp4", clip()));
  int told = 0, woken_a = 0, woken_b = 0;
  v.set_waker([&] { ++told; });
  auto a = zevo_zovi::live::Wake::make([&] { ++woken_a; });
  auto b = zevo_zovi::live::Wake::make([&] { ++woken_b; });
  (void)pull(v, a);
  (void)pull(v, a);
  (void)pull(v, b);
  EXPECT_EQ(v.shared()->wakes.size(), 2u);
  const auto told_before = told;
  (void)a->take();
  (void)b->take();
  v.shared()->settle(true);
  EXPECT_EQ(told, told_before);
  EXPECT_EQ(woken_a + woken_b, 0);
  {
    std::lock_guard l(v.shared()->control_mutex);
    ++v.shared()->control.revision;
  }
  v.shared()->settle(true);
  EXPECT_EQ(told, told_before + 1);
  EXPECT_EQ(woken_a, 1);
  EXPECT_EQ(woken_b, 1);
  b.reset();
  (void)pull(v, a);
  EXPECT_EQ(v.shared()->wakes.size(), 1u);
}

TEST_F(Player, SurfacesWithoutASourceAndTheUnpulledFingerprint) {
  const auto bare = nsf::NativeSurface::make();
  EXPECT_FALSE(bare.pull_video(nsf::FrameClock(0.0), nullptr));
  EXPECT_EQ(veda_media::video::fold_unpulled(42, bare), 42u);
  const auto v = video(movie("fold.mp4", clip()));
  const auto first = veda_media::video::fold_unpulled(42, v.surface());
  EXPECT_NE(first, 42u);
  EXPECT_EQ(veda_media::video::fold_unpulled(42, v.surface()), first);
  {
    std::lock_guard l(v.shared()->control_mutex);
    ++v.shared()->control.revision;
  }
  EXPECT_NE(veda_media::video::fold_unpulled(42, v.surface()), first);
}

TEST_F(Player, HeadlessSoundFollowsTheFrameClockToItsEnd) {
  const auto path = write_wav("veda-media-follow.wav", 8000, 8000);
  Options o;
  o.source = Source{path, false};
  o.sound = true;
  o.playing = true;
  const auto v = Video::make(std::move(o));
  veda_media::video::headless_reset();
  veda_media::video::headless_frame(0.5);
  ASSERT_TRUE(v.meta()) << v.failure().value_or("");
  EXPECT_EQ(v.meta()->duration, 1);
  EXPECT_EQ(v.position(), 0);
  veda_media::video::headless_frame(0.8);
  EXPECT_NEAR(v.position(), 0.3, 1e-9);
  veda_media::video::headless_frame(0.4);  // backwards: re-anchors
  EXPECT_NEAR(v.position(), 0.3, 1e-9);
  const auto revision = v.revision();
  veda_media::video::headless_frame(3);
  EXPECT_EQ(v.position(), 1);
  EXPECT_EQ(v.revision(), revision + 1);
  std::filesystem::remove(path);
}

TEST_F(Player, APosterThreadThatCannotStartFailsTheSourceOnly) {
  const auto v = video(movie("nothread.mp4", clip()), false);
  macos::testing::fail_thread_starts(true);
  (void)pull(v);
  EXPECT_EQ(v.failure(), "spawn media poster worker");
  macos::testing::fail_thread_starts(false);
  const auto other = video(movie("other.mp4", clip()));
  (void)pull(other);
  EXPECT_FALSE(other.failure());
}

// ---- assets ----

TEST_F(Player, AssetUrlsAndPaths) {
  const auto dir = std::filesystem::temp_directory_path() / "veda-media-asset-test";
  std::filesystem::create_directories(dir);
  const auto file = (dir / "clip.mov").string();
  std::ofstream(file) << "x";
  struct Case {
    Source source;
    const char* error;  // empty: opens
  };
  const Case cases[] = {
      {{"file://" + file, true}, ""},
      {{"file://localhost" + file, true}, ""},
      {{"file://LocalHost" + file, true}, ""},
      {{"file://media.example" + file, true}, "unsupported file URL host: media.example"},
      {{"https://exa mple.test/a.mp4", true}, "invalid URL: https://exa mple.test/a.mp4"},
      {{"https://media.test/bad%zz", true}, "invalid URL: https://media.test/bad%zz"},
      {{"https://media.test/a.mp4", true}, ""},
      {{file, false}, ""},
      {{dir.string(), false}, "not a file: "},
      {{(dir / "gone.mov").string(), false}, "no such file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.text);
    const auto u = macos::asset::url(c.source);
    if (*c.error == 0) {
      ASSERT_TRUE(u) << u.error();
    } else {
      ASSERT_FALSE(u);
      EXPECT_TRUE(u.error().starts_with(c.error)) << u.error();
      if (!c.source.url) {
        EXPECT_EQ(u.error(), c.error + c.source.text);
      }
    }
  }
  // Local files are opened with every reference restriction; remote ones carry the headers.
  const std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer t"}};
  ASSERT_TRUE(macos::asset::asset({file, false}, headers));
  ASSERT_TRUE(macos::asset::asset({"https://media.test/a.mp4", true}, headers));
  ASSERT_TRUE(macos::asset::asset({"https://media.test/b.mp4", true}, {}));
  const auto opened = av::opened();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].first, "file://" + file);
  EXPECT_EQ(opened[0].second, (av::Options{{}, 0xFFFF, false}));
  EXPECT_EQ(opened[1].second, (av::Options{headers, std::nullopt, std::nullopt}));
  EXPECT_EQ(opened[2].second, av::Options{});
  std::filesystem::remove_all(dir);
}

TEST_F(Player, AssetExtensions) {
  struct Case {
    Source source;
    std::optional<std::string> ext;
    bool foreign_sound;
  };
  const Case cases[] = {
      {{"https://cdn.test/media/Track.OGG?sig=a.b#t=3", true}, "ogg", true},
      {{"https://cdn.test/a/b.opus", true}, "opus", true},
      {{"https://cdn.test", true}, std::nullopt, false},
      {{"https://cdn.test/dir.d/name", true}, std::nullopt, false},
      {{"/music/Song.MKA", false}, "mka", true},
      {{"/music/song.", false}, std::nullopt, false},
      {{"/music/song.mp3", false}, "mp3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.text);
    EXPECT_EQ(macos::asset::extension(c.source), c.ext);
    EXPECT_EQ(macos::asset::foreign_audio(c.source, true), c.foreign_sound);
    EXPECT_FALSE(macos::asset::foreign_audio(c.source, false));  // pictures open directly
  }
}

TEST_F(Player, AssetFactsTransformsAndFrameDurations) {
  struct Case {
    const char* name;
    av::Track track;
    std::pair<std::uint32_t, std::uint32_t> size;
    double frame;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"plain", {true, 1920, 1080, {1, 0, 0, 1}, 0.02, 0}, {1920, 1080}, 0.02},
      {"quarter turn", {true, 1920, 1080, {0, 1, -1, 0}, 0, 25}, {1080, 1920}, 0.04},
      {"no frame facts", {true, 640, 480, {1, 0, 0, 1}, 0, 0}, {640, 480}, 1.0 / 30},
      {"frame not finite", {true, 640, 480, {1, 0, 0, 1}, nan, 0}, {640, 480}, 1.0 / 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    av::Script s;
    s.tracks = {c.track};
    s.duration = std::numeric_limits<double>::infinity();
    std::string name = c.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    const auto url = movie(name + ".mp4", s);
    macos::asset::ForeignCell cell;
    const auto o = macos::asset::open({url, true}, {}, false, cell);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->second.size, c.size);
    EXPECT_DOUBLE_EQ(o->second.frame, c.frame);
    EXPECT_EQ(o->second.duration, 0);  // not finite
    EXPECT_FALSE(o->second.sound);
    EXPECT_EQ(macos::asset::orient(*o->first).turned(), c.size.first < c.size.second);
  }
  av::Script flat;
  flat.tracks = {av::Track{true, 0.2, 10}};
  macos::asset::ForeignCell cell;
  EXPECT_EQ(macos::asset::open({movie("flat.mp4", flat), true}, {}, false, cell).error(), "video track has no size");
  av::set_media_types(false, true);
  EXPECT_EQ(macos::asset::open({movie("x.mp4", clip()), true}, {}, false, cell).error(), "AVMediaTypeVideo unavailable");
  av::set_media_types(true, true);
  // A real WAV opens by its header; a file of anything else has no audio track.
  const auto wav = write_wav("veda-media-facts.wav", 8000, 4000);
  const auto o = macos::asset::open({wav, false}, {}, true, cell);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->second, (Meta{0.5, 1.0 / 30, std::nullopt, true}));
  std::filesystem::remove(wav);
}

// ---- threads ----

TEST_F(Player, ThreadsTwoPosterRequestsDuringOneWorkerRenderOnceMoreAtTheNewer) {
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  std::vector<double> times;
  auto s = clip(2);
  s.on_image = [&](double at) {
    std::unique_lock l(m);
    times.push_back(at);
    cv.notify_all();
    cv.wait(l, [&] { return !hold; });
  };
  const auto url = movie("posters.mp4", s);
  const auto v = video(url, false);
  auto wake = zevo_zovi::live::Wake::make([] {});
  (void)pull(v, wake);  // the first poster, at 0: the worker holds in it
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return !times.empty(); }));
  }
  v.seek(0.5);
  (void)pull(v, wake);
  v.seek(0.9);
  (void)pull(v, wake);
  {
    std::lock_guard l(m);
    hold = false;
  }
  cv.notify_all();
  const auto posters = v.shared()->native->posters;
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard l(posters->mutex);
      if (!posters->busy) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(wake->take() & 1);  // the worker woke the window
  {
    std::lock_guard l(m);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 0.02, 1e-9);
    EXPECT_NEAR(times[1], 0.9, 1e-9);
  }
  (void)pull(v, wake);  // takes the newest result and shows it
  const auto frame = v.surface().latest_mirrored();
  ASSERT_TRUE(frame);
  const auto& bytes = std::get<nsf::ByteFrame>(frame->first->content).plane0;
  EXPECT_EQ(bytes[0], std::byte{22});  // frame 22 holds 0.9 s
  EXPECT_EQ(v.position(), 0.9);
}

TEST_F(Player, ThreadsSoundIsProbedOnceThenTickedWhilePlaying) {
  const auto path = write_wav("veda-media-tick.wav", 8000, 16000);
  Options o;
  o.source = Source{path, false};
  o.sound = true;
  o.playing = true;
  const auto v = Video::make(std::move(o));
  veda_media::video::enable_playback();
  veda_media::video::enable_playback();
  auto pump_until = [&](auto done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      platform::main_queue::drain();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  };
  ASSERT_TRUE(pump_until([&] { return with(v, [](Control& c) { return std::holds_alternative<phases::Live>(c.phase); }); }))
      << v.failure().value_or("");
  const auto opened = av::opened();
  EXPECT_EQ(std::count_if(opened.begin(), opened.end(), [&](auto& e) { return e.first == "file://" + path; }),
            2);  // the probe, then the player
  EXPECT_EQ(v.meta()->duration, 2);
  EXPECT_TRUE(macos::TICKING.load());
  host += 0.5;
  EXPECT_TRUE(pump_until([&] { return std::abs(v.position() - 0.5) < 1e-9; })) << v.position();
  v.pause();
  EXPECT_TRUE(pump_until([&] { return !macos::TICKING.load(); }));
  EXPECT_TRUE(called("pause"));
  std::filesystem::remove(path);
}

TEST_F(Player, ThreadsAPlayerDroppedOffTheMainThreadIsFreedThere) {
  const auto v = video(movie("drop.mp4", clip()));
  (void)pull(v);
  std::weak_ptr<av::Player> player = av::players().back();
  const auto off = av::freed_off_main();
  std::thread([&] {
    std::lock_guard l(v.shared()->native_mutex);
    v.shared()->native->player.reset();
  }).join();
  EXPECT_FALSE(player.expired());
  platform::main_queue::drain();
  EXPECT_TRUE(player.expired());
  EXPECT_EQ(av::freed_off_main(), off);
}

}  // namespace
