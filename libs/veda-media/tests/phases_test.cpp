// The phase machine of a source, and turns of it against a scripted port.
#include <veda_media/video/phases.hpp>
#include <veda_media/video/turn.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace veda_media::video;
using namespace veda_media::video::phases;
namespace ev = phases::event;
using K = Effect::Kind;

std::vector<Effect> list(Effects e) {
  std::vector<Effect> out;
  auto it = std::move(e).into_iter();
  while (auto x = it.next()) out.push_back(*x);
  return out;
}

std::vector<K> kinds(Effects e) {
  std::vector<K> out;
  for (const auto& x : list(std::move(e))) out.push_back(x.kind);
  return out;
}

Meta movie(double duration = 10, double frame = 0.04) { return Meta{duration, frame, std::pair{64u, 36u}, true}; }

const Instant T0 = Instant{} + std::chrono::hours(1);

TEST(Phases, PlaySeekAndTheEnd) {
  struct Case {
    const char* name;
    phases::Run run;
    std::optional<double> duration;
    Event event;
    phases::Run after;
    double position;
    std::optional<double> seek;
  };
  const Case cases[] = {
      {"play from the end starts again", Ended{}, 10.0, ev::Play{}, Playing{}, 0, 0.0},
      {"seek on an ended source pauses there", Ended{}, 10.0, ev::Seek{3}, Paused{}, 3, 3.0},
      {"NaN seeks to 0", Paused{}, 10.0, ev::Seek{std::nan("")}, Paused{}, 0, 0.0},
      {"negative seeks to 0", Paused{}, 10.0, ev::Seek{-5}, Paused{}, 0, 0.0},
      {"beyond the duration seeks to it", Paused{}, 10.0, ev::Seek{12}, Paused{}, 10, 10.0},
      {"unknown duration keeps the target", Paused{}, std::nullopt, ev::Seek{12}, Paused{}, 12, 12.0},
      {"seek while playing drops the clock", Playing{std::pair{1.0, 1.0}}, 10.0, ev::Seek{2}, Playing{}, 2, 2.0},
      {"failed stays failed", Failed{"no", false}, 10.0, ev::Play{}, Failed{"no", false}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control ctl;
    ctl.run = c.run;
    ctl.duration = c.duration;
    (void)step(ctl, c.event);
    EXPECT_EQ(ctl.run, c.after);
    EXPECT_EQ(ctl.position, c.position);
    EXPECT_EQ(ctl.seek, c.seek);
  }
}

TEST(Phases, PostersOfOldGenerationsOrStalePlacesShowNothing) {
  Control ctl;
  EXPECT_EQ(list(step(ctl, ev::Poster{})), (std::vector<Effect>{{K::RequestPoster, 1, 0.0}}));
  EXPECT_EQ(ctl.phase, Phase{Probing{}});
  // An older generation: no poster, no failure.
  EXPECT_TRUE(list(step(ctl, ev::PosterReady{0, std::unexpected("gone")})).empty());
  EXPECT_FALSE(std::holds_alternative<Failed>(ctl.run));
  // A new seek elsewhere makes the arriving poster stale.
  (void)step(ctl, ev::Seek{4});
  EXPECT_TRUE(list(step(ctl, ev::PosterReady{1, movie()})).empty());
  EXPECT_TRUE(ctl.meta);
  // The next Drive asks at the new place.
  EXPECT_EQ(list(step(ctl, ev::Drive{})), (std::vector<Effect>{{K::RequestPoster, 2, 4.0}}));
  EXPECT_EQ(kinds(step(ctl, ev::PosterReady{2, movie()})), std::vector<K>{K::ShowPoster});
}

TEST(Phases, LoadingTimesOutJustAfterThirtySeconds) {
  struct Case {
    std::chrono::nanoseconds pending;
    bool fails;
  };
  const Case cases[] = {{std::chrono::seconds(30), false}, {std::chrono::seconds(30) + std::chrono::nanoseconds(1), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending.count());
    Control ctl;
    ctl.run = Playing{};
    (void)step(ctl, ev::PlayerMade{T0});
    const auto effects = kinds(step(ctl, ev::Status{{Item::Pending, ""}, T0 + c.pending}));
    if (c.fails) {
      EXPECT_EQ(effects, std::vector<K>{K::DropPlayer});
      EXPECT_EQ(ctl.run, phases::Run{(Failed{"timed out loading after 30 s", false})});
      EXPECT_EQ(ctl.phase, Phase{Released{}});
    } else {
      EXPECT_TRUE(effects.empty());
      EXPECT_TRUE(std::holds_alternative<Starting>(ctl.phase));
    }
  }
}

Control live_source(bool playing, double shown = 1.0) {
  Control ctl;
  ctl.meta = movie();
  ctl.duration = 10;
  ctl.run = playing ? phases::Run{Playing{}} : phases::Run{Paused{}};
  (void)step(ctl, ev::PlayerMade{T0});
  (void)step(ctl, ev::Status{{Item::Ready, ""}, T0});
  (void)step(ctl, ev::FrameShown{shown});
  return ctl;
}

TEST(Phases, SeeksArriveWithinAFrameOrAreGivenUp) {
  {
    Control ctl = live_source(false, 1.0);
    (void)step(ctl, ev::Seek{1.01});  // inside the shown frame (1.00..1.04)
    const auto effects = list(step(ctl, ev::Sync{T0}));
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.back(), (Effect{K::Seek, 0, 1.01}));
    EXPECT_EQ(std::get<Live>(ctl.phase).seek_wait, SeekWait{SeekSameFrame{1.01}});
    (void)step(ctl, ev::Follow{false, 1.005, T0, true, 1.0});
    EXPECT_EQ(std::get<Live>(ctl.phase).seek_wait, SeekWait{SeekSameFrame{1.01}});
    (void)step(ctl, ev::Follow{false, 1.0105, T0, true, 1.0});
    EXPECT_EQ(std::get<Live>(ctl.phase).seek_wait, SeekWait{SeekClear{}});
  }
  {
    Control ctl = live_source(false, 1.0);
    (void)step(ctl, ev::Seek{5});
    (void)step(ctl, ev::Sync{T0});
    EXPECT_TRUE(std::holds_alternative<SeekSince>(std::get<Live>(ctl.phase).seek_wait));
    (void)step(ctl, ev::TurnEnd{T0 + std::chrono::milliseconds(1500)});
    EXPECT_TRUE(std::holds_alternative<SeekSince>(std::get<Live>(ctl.phase).seek_wait));
    (void)step(ctl, ev::TurnEnd{T0 + std::chrono::milliseconds(2500)});
    EXPECT_EQ(std::get<Live>(ctl.phase).seek_wait, SeekWait{SeekClear{}});
  }
}

TEST(Phases, TheEndLoopsOrEnds) {
  struct Case {
    const char* name;
    double duration;
    bool looping;
    std::vector<K> effects;
    bool ended;
  };
  const Case cases[] = {
      {"looping restarts", 10, true, {K::Restart}, false},
      {"not looping ends", 10, false, {}, true},
      // A source of no length ends rather than restarting on every turn.
      {"no length, looping", 0.001, true, {}, true},
      {"zero length, looping", 0, true, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control ctl = live_source(true, 0);
    ctl.looping = c.looping;
    ctl.duration = c.duration;
    (void)step(ctl, ev::Sync{T0});
    const auto revision = ctl.revision;
    EXPECT_EQ(kinds(step(ctl, ev::Follow{false, c.duration - 0.001, T0, false, 0})), c.effects);
    EXPECT_EQ(ctl.revision, revision + 1);
    EXPECT_EQ(std::holds_alternative<Ended>(ctl.run), c.ended);
    EXPECT_EQ(ctl.position, c.ended ? c.duration : 0.0);
    // An ended source does not bump the revision again.
    (void)step(ctl, ev::Follow{false, c.duration, T0, false, 0});
    if (c.ended) {
      EXPECT_EQ(ctl.revision, revision + 1);
    }
  }
}

TEST(Phases, HeadlessClockReanchorsWhenItGoesBack) {
  Control ctl;
  ctl.meta = movie();
  ctl.duration = 10;
  ctl.run = Playing{};
  (void)step(ctl, ev::Clock{1.0});
  (void)step(ctl, ev::Clock{3.0});
  EXPECT_DOUBLE_EQ(ctl.position, 2.0);
  (void)step(ctl, ev::Clock{0.5});  // before the anchor: anchors at (0.5, 2)
  EXPECT_DOUBLE_EQ(ctl.position, 2.0);
  (void)step(ctl, ev::Clock{1.0});
  EXPECT_DOUBLE_EQ(ctl.position, 2.5);
  (void)step(ctl, ev::Clock{20});
  EXPECT_EQ(ctl.run, phases::Run{Ended{}});
  EXPECT_EQ(ctl.position, 10);
}

TEST(Phases, TwoFailuresKeepTheFirstAndReportOnce) {
  Control ctl;
  (void)step(ctl, ev::Fail{"first"});
  const auto revision = ctl.revision;
  (void)step(ctl, ev::Opened{std::unexpected("second")});
  EXPECT_EQ(ctl.run, phases::Run{(Failed{"first", false})});
  EXPECT_EQ(ctl.revision, revision);
  EXPECT_EQ(kinds(step(ctl, ev::Pulled{})), std::vector<K>{K::Report});
  EXPECT_TRUE(kinds(step(ctl, ev::Pulled{})).empty());
}

TEST(Phases, FrameIndexRoundsAndClamps) {
  EXPECT_EQ(frame_index(0, 1, 0.04), 0u);
  EXPECT_EQ(frame_index(0.04, 1, 0.04), 1u);  // 1e-6 keeps a whole frame's time in it
  EXPECT_EQ(frame_index(5, 1, 0.04), 24u);
  EXPECT_EQ(frame_index(-1, 1, 0.04), 0u);
}

// A port whose facts the test scripts, recording what it was asked.
struct FakePort : turn::Port {
  std::vector<std::string> calls;
  ItemStatus status{Item::Pending, ""};
  std::optional<turn::PosterResult> poster;
  double now_time = 0;
  float actual_rate = 0;
  bool main = true;
  Meta item_facts() override { return movie(); }
  std::expected<Instant, std::string> make_player() override {
    calls.push_back("make_player");
    return T0;
  }
  std::expected<void, std::string> show_poster(Control&) override {
    calls.push_back("show_poster");
    return {};
  }
  std::optional<turn::PosterResult> take_poster() override { return std::exchange(poster, std::nullopt); }
  ItemStatus item() override { return status; }
  std::expected<turn::Framed, std::string> frame(Control& c) override {
    ++c.frames;
    calls.push_back("frame");
    return turn::Framed{now_time, now_time};
  }
  void orient() override { calls.push_back("orient"); }
  void want_poster(std::uint32_t g, double at) override { calls.push_back("want_poster " + std::to_string(g) + " " + std::to_string(at)); }
  void drop_player() override { calls.push_back("drop_player"); }
  void set_muted(bool) override { calls.push_back("set_muted"); }
  void set_volume(float) override { calls.push_back("set_volume"); }
  void seek(double s) override { calls.push_back("seek " + std::to_string(s)); }
  void set_rate(float r) override {
    actual_rate = r;
    calls.push_back("set_rate " + std::to_string(r));
  }
  void restart(float) override { calls.push_back("restart"); }
  double time() override { return now_time; }
  float rate() override { return actual_rate; }
  bool is_main() override { return main; }
  void unpark() override { calls.push_back("unpark"); }
};

TEST(Turn, APlayingPictureSourceLoadsPlaysAndFails) {
  FakePort port;
  Control ctl;
  ctl.run = Playing{};
  EXPECT_EQ(turn::turn(ctl, port, T0), 2);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"make_player", "unpark"}));
  port.calls.clear();
  port.status = {Item::Ready, ""};
  port.now_time = 0.5;
  EXPECT_EQ(turn::turn(ctl, port, T0 + std::chrono::seconds(1)), 2);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"orient", "set_rate 1.000000", "frame"}));
  EXPECT_TRUE(ctl.meta);  // read from the item
  EXPECT_DOUBLE_EQ(ctl.position, 0.5);
  EXPECT_EQ(ctl.frames, 1u);
  // Off the main thread nothing runs.
  port.calls.clear();
  port.main = false;
  EXPECT_EQ(turn::turn(ctl, port, T0), 0);
  EXPECT_TRUE(port.calls.empty());
  port.main = true;
  // A failure releases the player on this turn and nothing more happens after.
  port.status = {Item::Failed, "can't open"};
  EXPECT_EQ(turn::turn(ctl, port, T0), 0);
  EXPECT_EQ(port.calls.back(), "drop_player");
  EXPECT_EQ(ctl.run, phases::Run{(Failed{"can't open", false})});
  port.calls.clear();
  EXPECT_EQ(turn::turn(ctl, port, T0), 0);
  EXPECT_TRUE(port.calls.empty());
}

TEST(Turn, ASoundSourceProbesThenWaitsForItsPlayer) {
  FakePort port;
  Control ctl;
  ctl.sound_only = true;
  ctl.run = Playing{};
  EXPECT_EQ(turn::turn(ctl, port, T0), 0);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"want_poster 0 0.000000"}));
  port.calls.clear();
  port.poster = turn::PosterResult{0, Meta{3, 0, std::nullopt, true}};
  EXPECT_EQ(turn::turn(ctl, port, T0), 1);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"make_player", "unpark"}));
}

}  // namespace
