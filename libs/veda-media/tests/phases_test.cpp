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
    (void)step(ctl, ev::Follow{false, 1.005, T0, true, 1.0, std::nullopt});
    EXPECT_EQ(std::get<Live>(ctl.phase).seek_wait, SeekWait{SeekSameFrame{1.01}});
    (void)step(ctl, ev::Follow{false, 1.0105, T0, true, 1.0, std::nullopt});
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
    EXPECT_EQ(kinds(step(ctl, ev::Follow{false, c.duration - 0.001, T0, false, 0, std::nullopt})), c.effects);
    EXPECT_EQ(ctl.revision, revision + 1);
    EXPECT_EQ(std::holds_alternative<Ended>(ctl.run), c.ended);
    EXPECT_EQ(ctl.position, c.ended ? c.duration : 0.0);
    // An ended source does not bump the revision again.
    (void)step(ctl, ev::Follow{false, c.duration, T0, false, 0, std::nullopt});
    if (c.ended) {
      EXPECT_EQ(ctl.revision, revision + 1);
    }
  }
}

// A player whose stream tells its own end ends by that word, never by its clock reaching the
// declared duration; a player with only a clock ends at the duration as before.
TEST(Phases, AStreamEndsByItsOwnWordAndNotByTheClock) {
  struct Case {
    const char* name;
    bool looping;
    bool stalled;
    double current;
    std::optional<bool> ended;
    std::vector<K> effects;
    bool ends;
    double position;
  };
  const Case cases[] = {
      {"the clock at the duration, the stream going: holds at the last frame", false, false, 10, false, {}, false, 4.0},
      {"the clock past the duration, the stream going", false, false, 12, false, {}, false, 4.0},
      {"a stopped player whose stream goes on is no end", false, true, 6, false, {}, false, 6.0},
      {"the stream ends before its clock does", false, true, 9, true, {}, true, 10.0},
      {"the stream ends, looping restarts", true, true, 9, true, {K::Restart}, false, 0.0},
      {"only a clock: the duration ends it", false, false, 10, std::nullopt, {}, true, 10.0},
      {"only a clock: a stall ends it", false, true, 6, std::nullopt, {}, true, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control ctl = live_source(true, 4.0);
    ctl.looping = c.looping;
    ctl.position = 5;
    (void)step(ctl, ev::Sync{T0});
    const auto revision = ctl.revision;
    EXPECT_EQ(kinds(step(ctl, ev::Follow{c.stalled, c.current, T0, true, c.current, c.ended})), c.effects);
    EXPECT_EQ(std::holds_alternative<Ended>(ctl.run), c.ends);
    EXPECT_EQ(ctl.revision, revision + (c.ends || !c.effects.empty() ? 1 : 0));
    EXPECT_DOUBLE_EQ(ctl.position, c.position);
  }
}

// The clock passes the duration before the stream's cut arrives: the source fails with the
// decoder's message and is never Ended, whether the cut comes as the item's failure or a
// headless clock runs past the end meanwhile.
TEST(Phases, AStreamCutShortFailsAndIsNeverEnded) {
  const std::string cut = "the media ends at 0.567 s of its 10.000 s (the file is cut short)";
  Control ctl = live_source(true, 0.533);
  (void)step(ctl, ev::Sync{T0});
  (void)step(ctl, ev::Follow{false, 0.5, T0, true, 0.533, false});
  for (const double t : {9.9995, 10.0, 11.0}) {
    (void)step(ctl, ev::Follow{false, t, T0, true, t, false});
    EXPECT_TRUE(std::holds_alternative<Playing>(ctl.run)) << t;
    EXPECT_DOUBLE_EQ(ctl.position, 0.533) << t;
  }
  (void)step(ctl, ev::Clock{100});
  (void)step(ctl, ev::Clock{200});
  EXPECT_TRUE(std::holds_alternative<Playing>(ctl.run));
  EXPECT_DOUBLE_EQ(ctl.position, 0.533);
  EXPECT_EQ(kinds(step(ctl, ev::Status{{Item::Failed, cut}, T0})), std::vector<K>{K::DropPlayer});
  EXPECT_EQ(ctl.run, phases::Run{(Failed{cut, false})});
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
  std::optional<bool> stream_ended;  // none: a player with only a clock
  std::optional<double> frames_stop;  // no frame after this time (a stream cut short)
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
    return turn::Framed{now_time, frames_stop ? std::min(now_time, *frames_stop) : now_time};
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
  std::optional<bool> ended() override { return stream_ended; }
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

// A stream cut short whose clock runs on to the declared duration while it is starved: the
// turns hold it at its last frame, and the cut fails it with the decoder's message. The
// failure and the end are published together, so when both land between the turn's read of
// the item and its read of the end, the end brings the failure along.
TEST(Turn, AStreamCutShortFailsWithTheDecodersMessageAndIsNeverEnded) {
  const std::string cut = "the media ends at 0.567 s of its 10.000 s (the file is cut short)";
  struct CutPort : FakePort {
    std::string message;
    bool cut_now = false;  // the cut lands after this turn's read of the item
    std::optional<bool> ended() override {
      if (cut_now) {
        status = {Item::Failed, message};
        stream_ended = true;
      }
      return stream_ended;
    }
  };
  for (const bool between : {false, true}) {
    SCOPED_TRACE(between ? "the cut lands inside a turn" : "the cut lands between turns");
    CutPort port;
    port.message = cut;
    port.status = {Item::Ready, ""};
    port.stream_ended = false;
    port.frames_stop = 0.533;
    Control ctl;
    ctl.run = Playing{};
    (void)turn::turn(ctl, port, T0);  // the player
    port.now_time = 0.5;
    EXPECT_EQ(turn::turn(ctl, port, T0), 2);
    ASSERT_TRUE(std::holds_alternative<Live>(ctl.phase));
    // The clock reaches the declared duration, and passes it.
    for (const double t : {10.0, 10.5}) {
      port.now_time = t;
      EXPECT_EQ(turn::turn(ctl, port, T0), 2);
      EXPECT_TRUE(std::holds_alternative<Playing>(ctl.run)) << t;
      EXPECT_DOUBLE_EQ(ctl.position, 0.533) << t;
    }
    port.calls.clear();
    if (between)
      port.cut_now = true;
    else
      port.status = {Item::Failed, cut}, port.stream_ended = true;
    EXPECT_EQ(turn::turn(ctl, port, T0), 0);
    EXPECT_EQ(ctl.run, phases::Run{(Failed{cut, false})});
    EXPECT_EQ(ctl.phase, Phase{Released{}});
    EXPECT_EQ(port.calls.back(), "drop_player");
  }
}

}  // namespace
