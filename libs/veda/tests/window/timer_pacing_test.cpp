// The hidden window's pace, the stalled timer frame and the redraw record.
#include <veda/host/window/surface/pacing.hpp>
#include <veda/host/window/surface/redraw.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace pc = veda::window::surface::pacing;
namespace rd = veda::window::surface::redraw;
using std::chrono::milliseconds;

const base::Instant T0{5'000'000'000};

TEST(HiddenPace, AHiddenWindowDrawsAgainOnlyAQuarterSecondAfterItsLastFrame) {
  using P = pc::HiddenPace;
  struct Case {
    const char* name;
    std::vector<P::Event> events;
    std::vector<bool> draws;
    std::uint64_t state;
  };
  const auto at = [](int ms) { return T0 + milliseconds(ms); };
  const Case cases[] = {
      {"off: a poll draws", {P::Poll{at(0)}}, {true}, P::Off},
      {"polled 100 ms after a hidden frame waits; the tick at 250 releases one frame",
       {P::Set{at(0)}, P::Poll{at(100)}, P::Tick{at(200)}, P::Tick{at(250)}, P::Tick{at(260)}},
       {false, false, false, true, false},
       P::Armed},
      {"a poll after the gap draws and leaves it armed", {P::Set{at(0)}, P::Poll{at(300)}}, {false, true}, P::Armed},
      {"a poll after waiting draws and arms", {P::Set{at(0)}, P::Poll{at(10)}, P::Poll{at(250)}},
       {false, false, true}, P::Armed},
      {"an armed pace ignores ticks", {P::Set{at(0)}, P::Tick{at(400)}}, {false, false}, P::Armed},
      {"any other event turns it off", {P::Set{at(0)}, P::Poll{at(10)}, P::Reset{}, P::Poll{at(20)}},
       {false, false, false, true}, P::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P pace;
    std::vector<bool> draws;
    for (const auto& e : c.events) draws.push_back(P::apply(pace, e));
    EXPECT_EQ(draws, c.draws);
    EXPECT_EQ(pace.state, c.state);
  }
}

TEST(TimerFrame, ARequestedTimerFrameStallsAfterAQuarterSecond) {
  EXPECT_FALSE(pc::TimerFrame::stalled(std::nullopt, T0 + milliseconds(1000)));
  EXPECT_FALSE(pc::TimerFrame::stalled(T0, T0 + milliseconds(249)));
  EXPECT_TRUE(pc::TimerFrame::stalled(T0, T0 + milliseconds(250)));
}

TEST(Redraw, EveryRequestAsksAndTheFirstOutstandingOneIsKept) {
  rd::Redraw r;
  std::vector<rd::Effect> effects;
  const rd::Event events[] = {rd::TurnEnd{T0}, rd::Request{T0 + milliseconds(1)}, rd::Request{T0 + milliseconds(5)},
                              rd::TurnEnd{T0 + milliseconds(6)}};
  for (const auto& e : events) {
    auto [next, effect] = rd::Redraw::step(r, e);
    r = next;
    effects.push_back(effect);
  }
  EXPECT_EQ(effects, (std::vector{rd::Effect::None, rd::Effect::AskRedraw, rd::Effect::AskRedraw, rd::Effect::None}));
  EXPECT_EQ(r.pending_since, T0 + milliseconds(1));
}

}  // namespace
