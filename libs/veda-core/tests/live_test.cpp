#include <zevo_zovi/color.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace zz = zevo_zovi;
namespace live = zevo_zovi::live;
using live::Latch;
using live::Slot;

namespace {

constexpr float LIVE_MAX = 3.4028235e38f;

// A source with one subscribed wake that counts its calls, and a binding already read once.
struct LiveRig {
  std::shared_ptr<live::Source> source = live::Source::make();
  int wakes = 0;
  std::shared_ptr<live::Wake> wake = live::Wake::make([this] { ++wakes; });
  live::Bound bound;

  LiveRig() {
    source->subscribe(wake);
    bound.source = source;
    bound.read(wake, 0);
  }
  // The owner's frame step: the next notify calls the waker again.
  void frame() { wake->take(); }
};

TEST(Live, WritesWakeAndLatchAsTheirModesSay) {
  struct Case {
    const char* name;
    std::function<void(LiveRig&)> writes;
    int wakes;
    std::uint64_t seq;
    Latch latch;
  };
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"NaN writes nothing", [&](LiveRig& r) { r.source->follow({nan, 1, 1, 1}); }, 0, 0, Latch{Latch::Unchanged{}}},
      {"a colour with a NaN channel writes nothing",
       [&](LiveRig& r) {
         if (auto slot = zz::Color{1, nan, 0, 1}.encode()) r.source->jump(*slot);
       },
       0, 0, Latch{Latch::Unchanged{}}},
      {"-0 is stored as +0: the slot is unchanged", [](LiveRig& r) { r.source->follow({-0.0f, 0, 0, 0}); }, 0, 0,
       Latch{Latch::Unchanged{}}},
      {"infinity is clamped", [&](LiveRig& r) { r.source->follow({inf, -inf, 0, 0}); }, 1, 0,
       Latch{Latch::Follow{{LIVE_MAX, -LIVE_MAX, 0, 0}}}},
      {"equal follows wake once",
       [](LiveRig& r) {
         r.source->follow({1, 0, 0, 0});
         r.frame();
         r.source->follow({1, 0, 0, 0});
       },
       1, 0, Latch{Latch::Follow{{1, 0, 0, 0}}}},
      {"a follow after a jump moves the mode back",
       [](LiveRig& r) {
         r.source->jump({2, 0, 0, 0});
         r.frame();
         r.source->follow({3, 0, 0, 0});
       },
       2, 8, Latch{Latch::Follow{{3, 0, 0, 0}}}},
      {"a repeated jump of the same value does nothing",
       [](LiveRig& r) {
         r.source->jump({2, 0, 0, 0});
         r.frame();
         r.source->jump({2, 0, 0, 0});
       },
       1, 5, Latch{Latch::Jump{{2, 0, 0, 0}}}},
      {"a follow of the same value after a transition still switches mode",
       [](LiveRig& r) {
         r.source->transition({0, 0, 0, 0}, {5, 0, 0, 0}, 2);
         r.frame();
         r.source->follow({5, 0, 0, 0});
       },
       2, 8, Latch{Latch::Follow{{5, 0, 0, 0}}}},
      {"a transition carries from, to and the start in seconds",
       [](LiveRig& r) { r.source->transition({1, 1, 1, 1}, {-0.0f, 2, 3, 4}, 1.5); }, 1, 6,
       Latch{Latch::Transition{{1, 1, 1, 1}, {0, 2, 3, 4}, 1.5}}},
      {"a transition with a NaN end writes nothing",
       [&](LiveRig& r) { r.source->transition({1, 1, 1, 1}, {nan, 0, 0, 0}, 1.5); }, 0, 0,
       Latch{Latch::Unchanged{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig rig;
    c.writes(rig);
    EXPECT_EQ(rig.wakes, c.wakes);
    EXPECT_EQ(rig.source->seq(), c.seq);
    const auto [latch, animating] = rig.bound.read(rig.wake, 0);
    EXPECT_EQ(latch, c.latch);
    EXPECT_FALSE(animating);
    const Latch unchanged{Latch::Unchanged{}};
    EXPECT_EQ(rig.bound.read(rig.wake, 0).first, unchanged);  // read again: nothing new
  }
  // Stored zeros are positive.
  LiveRig rig;
  rig.source->jump({-0.0f, 1, 0, 0});
  EXPECT_FALSE(std::signbit(rig.source->value()[0]));
}

TEST(Live, FirstReadJumpsWhateverTheMode) {
  auto source = live::Source::make(Slot{7, 0, 0, 0});
  source->transition({1, 0, 0, 0}, {9, 0, 0, 0}, 3);
  live::Bound fresh;
  fresh.source = source;
  const Latch jump{Latch::Jump{{9, 0, 0, 0}}};
  EXPECT_EQ(fresh.read(), jump);
  EXPECT_NE(live::Source::make()->id(), live::Source::make()->id());
}

TEST(Live, LinearTransitionRunsFromWhenEachRuntimeFirstSawIt) {
  auto source = live::Source::make(Slot{4, 8, 0, 0});
  {
    auto lin = std::make_shared<live::Linear>();
    lin->from = {2, 0, 0, 1};
    lin->duration = 0.5;
    source->set_linear(std::move(lin));
  }
  auto wake = live::Wake::make(nullptr);
  live::Bound bound;
  bound.source = source;
  EXPECT_EQ(bound.attach(wake, 10), 10);
  struct Case {
    double now;
    Latch latch;
    bool animating;
  };
  const Case cases[] = {
      {10, Latch{Latch::Jump{{2, 0, 0, 1}}}, true},      // t = 0: the start value
      {10.25, Latch{Latch::Jump{{3, 4, 0, 0.5f}}}, true},  // the midpoint
      {10.25, Latch{Latch::Unchanged{}}, true},
      {10.5, Latch{Latch::Jump{{4, 8, 0, 0}}}, false},
      {11, Latch{Latch::Unchanged{}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const auto [latch, animating] = bound.read(wake, c.now);
    EXPECT_EQ(latch, c.latch);
    EXPECT_EQ(animating, c.animating);
  }
  // Another runtime starts the transition when it first sees it.
  auto other = live::Wake::make(nullptr);
  const auto lin = source->linear_now();
  EXPECT_EQ(lin->start(other, 20), 20);
  EXPECT_EQ(lin->start(wake, 30), 10);
  other.reset();
  lin->start(wake, 30);
  EXPECT_EQ(lin->starts.size(), 1u);  // the dead runtime's entry is dropped
}

TEST(Live, ARunGoesLinearlyUntilTheNextWriteOfAnotherKind) {
  auto source = live::Source::make(Slot{1, 0, 0, 0});
  auto wake = live::Wake::make(nullptr);
  live::Bound bound;
  bound.source = source;
  EXPECT_EQ(bound.read(wake, 0).first, (Latch{Latch::Jump{{1, 0, 0, 0}}}));

  source->run({1, 0, 0, 0}, {0, 0, 0, 0}, 0.5);
  ASSERT_TRUE(source->linear_now());
  EXPECT_EQ(bound.attach(wake, 4), 4);
  struct Case {
    double now;
    Latch latch;
    bool animating;
  };
  const Case first[] = {
      {4, Latch{Latch::Jump{{1, 0, 0, 0}}}, true},
      {4.25, Latch{Latch::Jump{{0.5f, 0, 0, 0}}}, true},
      {4.5, Latch{Latch::Jump{{0, 0, 0, 0}}}, false},
  };
  for (const Case& c : first) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(bound.read(wake, c.now), std::pair(c.latch, c.animating));
  }

  // A second run starts afresh for every runtime.
  source->run({1, 0, 0, 0}, {0, 0, 0, 0}, 0.5);
  EXPECT_EQ(bound.read(wake, 9), std::pair(Latch{Latch::Jump{{1, 0, 0, 0}}}, true));
  EXPECT_EQ(bound.read(wake, 9.25), std::pair(Latch{Latch::Jump{{0.5f, 0, 0, 0}}}, true));

  // Any other write ends the run, even mid-way and with the value the run ends on.
  source->follow({0, 0, 0, 0});
  EXPECT_FALSE(source->linear_now());
  EXPECT_EQ(bound.read(wake, 9.3), std::pair(Latch{Latch::Follow{{0, 0, 0, 0}}}, false));

  // A run with no sensible length writes nothing.
  const auto seq = source->seq();
  source->run({1, 0, 0, 0}, {0, 0, 0, 0}, std::numeric_limits<double>::quiet_NaN());
  source->run({1, 0, 0, 0}, {0, 0, 0, 0}, -1);
  source->run({1, 0, 0, 0}, {0, 0, 0, 0}, std::numeric_limits<double>::infinity());
  EXPECT_EQ(source->seq(), seq);
  EXPECT_FALSE(source->linear_now());
}

TEST(Live, WakeCallsOnceUntilTakenAndHoldsWhileHidden) {
  int wakes = 0;
  auto wake = live::Wake::make([&] { ++wakes; });
  wake->notify();
  wake->notify();
  EXPECT_EQ(wakes, 1);
  wake->take();
  wake->visible(false);
  wake->notify();
  EXPECT_EQ(wakes, 1);
  wake->visible(true);
  EXPECT_EQ(wakes, 2);
  wake->visible(true);
  EXPECT_EQ(wakes, 2);
}

TEST(Live, SubscriptionsAreOnePerWakeAndSkippedWhenInactiveOrDead) {
  auto source = live::Source::make();
  int wakes = 0;
  auto wake = live::Wake::make([&] { ++wakes; });
  auto sub = source->subscribe(wake);
  EXPECT_EQ(sub->source, source->id());
  sub->active = false;
  EXPECT_EQ(source->subscribe(wake), sub);  // the same one, active again
  EXPECT_TRUE(sub->active);
  EXPECT_EQ(source->subscriber_count(), 1u);

  sub->active = false;
  source->jump({1, 0, 0, 0});
  EXPECT_EQ(wakes, 0);
  {
    auto gone = live::Wake::make([&] { ++wakes; });
    source->subscribe(gone);
  }
  source->subscribe(wake);
  source->jump({2, 0, 0, 0});
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(source->subscriber_count(), 2u);  // the dead one stays, skipped
}

TEST(Live, LiveTextReadsOnlyNewVersions) {
  auto text = live::LiveText::make("first");
  Slot seen{-1, 0, 0, 0};
  auto got = text.read(seen);
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "first");
  EXPECT_FALSE(text.read(seen));
  text.write("second");
  got = text.read(seen);
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "second");
  EXPECT_FALSE(text.read(seen));
}

// Thread tests: run under ThreadSanitizer by the `threads` label.

constexpr int THREAD_WRITES = 3000;

Slot tagged(float tag) { return {tag, tag, tag, tag}; }
bool untorn(const Slot& s) { return s[0] == s[1] && s[1] == s[2] && s[2] == s[3]; }

TEST(LiveThreads, RacingWritersNeverTearASlotAndLatchesMatchTheirModes) {
  enum Mode { FOLLOW, JUMP, TRANSITION, RUN };
  struct Case {
    const char* name;
    std::vector<Mode> writers;
    std::set<int> kinds;  // latch tags the reader may see
  };
  const Case cases[] = {
      {"followers", {FOLLOW, FOLLOW, FOLLOW}, {0, 2}},
      {"jumpers", {JUMP, JUMP}, {0, 1}},
      {"followers and jumpers", {FOLLOW, JUMP, FOLLOW}, {0, 1, 2}},
      {"transitions", {TRANSITION, TRANSITION}, {0, 3}},
      // A follow can end a run between a reader's look at the mode and at the run.
      {"runs and followers", {RUN, FOLLOW, RUN}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = live::Source::make(tagged(0));
    auto write = [&](Mode mode, float tag) {
      switch (mode) {
        case FOLLOW:
          source->follow(tagged(tag));
          break;
        case JUMP:
          source->jump(tagged(tag));
          break;
        case TRANSITION:
          source->transition(tagged(-tag), tagged(tag), tag);
          break;
        case RUN:
          source->run(tagged(-tag), tagged(tag), 0.5);
          break;
      }
    };
    // The mode bits move after the slot: a first write racing the reader could still be read
    // in the initial mode, so the writers' mode is set before they start.
    write(c.writers[0], 1);
    live::Bound bound;
    bound.source = source;
    bound.read();
    std::atomic<int> running{static_cast<int>(c.writers.size())};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < c.writers.size(); ++w) {
      threads.emplace_back([&, w] {
        for (int i = 1; i <= THREAD_WRITES; ++i) write(c.writers[w], static_cast<float>((w + 1) * 100000 + i));
        running.fetch_sub(1);
      });
    }
    int frames = 0;
    bool done = false;
    while (!done) {
      done = running.load() == 0;  // one more frame after the last write
      const Latch latch = bound.read();
      ++frames;
      ASSERT_TRUE(c.kinds.contains(latch.tag())) << int(latch.tag());
      if (auto* f = std::get_if<Latch::Follow>(&latch.v)) {
        ASSERT_TRUE(untorn(f->value));
      }
      if (auto* j = std::get_if<Latch::Jump>(&latch.v)) {
        ASSERT_TRUE(untorn(j->value));
      }
      if (auto* t = std::get_if<Latch::Transition>(&latch.v)) {
        ASSERT_TRUE(untorn(t->to));
        ASSERT_TRUE(untorn(t->from));
      }
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(untorn(source->value()));
  }
}

TEST(LiveThreads, OneSubscriptionPerWakeFromSeveralThreads) {
  auto source = live::Source::make();
  std::vector<std::shared_ptr<live::Wake>> wakes;
  for (int i = 0; i < 4; ++i) wakes.push_back(live::Wake::make(nullptr));
  constexpr int THREADS = 6;
  std::vector<std::vector<std::shared_ptr<live::Subscription>>> got(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (const auto& w : wakes) got[t].push_back(source->subscribe(w));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(source->subscriber_count(), wakes.size());
  for (int t = 0; t < THREADS; ++t)
    for (std::size_t i = 0; i < got[t].size(); ++i) ASSERT_EQ(got[t][i], got[0][i % wakes.size()]);
}

TEST(LiveThreads, NotifyStormCallsTheWakerOnce) {
  struct Case {
    const char* name;
    bool hidden_first;
  };
  const Case cases[] = {{"visible", false}, {"hidden, then visible", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    auto wake = live::Wake::make([&] { calls.fetch_add(1); });
    if (c.hidden_first) wake->visible(false);
    auto source = live::Source::make();
    source->subscribe(wake);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 1; i <= THREAD_WRITES; ++i) source->follow({static_cast<float>(t * 100000 + i), 0, 0, 0});
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), c.hidden_first ? 0 : 1);
    if (c.hidden_first) wake->visible(true);
    EXPECT_EQ(calls.load(), 1);
  }
}

}  // namespace
