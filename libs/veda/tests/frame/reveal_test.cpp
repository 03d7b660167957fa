#include <veda/runtime/motion/content_slide.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/types.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <zevo_zovi/growth.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reveal_tests {

using namespace veda::runtime::motion::reveal_phase;

// The stagger between new words with `queued` words waiting and no queue ahead.
double stagger(double queued) { return 0.02 - 0.0145 * std::min(1.0, queued / 24.0); }

std::vector<Word> words_of(const RevealPhase& p) {
  const auto* a = std::get_if<Active>(&p);
  return a ? a->words : std::vector<Word>{};
}

CommitEvent commit_at(double time, std::string_view text, CommitMode mode = CommitMode::StartEmpty,
                      float duration = 0.3f) {
  CommitEvent e;
  e.mode = mode;
  e.duration = duration;
  e.time = time;
  e.text = text;
  return e;
}

TEST(RevealPhase, FourWordsInOneCommitStartAboutAStaggerApart) {
  RevealPhase p;
  EXPECT_TRUE(p.step(commit_at(2.0, "one two six ten")).empty());
  const auto* a = std::get_if<Active>(&p);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->processed, 15u);
  EXPECT_FLOAT_EQ(a->duration, 0.3f);
  ASSERT_EQ(a->words.size(), 4u);
  const double g = stagger(4);
  EXPECT_NEAR(g, 0.0176, 1e-4);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a->words[i].offset, 4 * i);
    EXPECT_NEAR(a->words[i].start, 2.0 + g * static_cast<double>(i), 1e-9);
  }
}

TEST(RevealPhase, MoreTextRevealsOnlyWhatWasAddedAndRestartsACutWord) {
  RevealPhase p;
  p.step(commit_at(0, "one tw"));
  ASSERT_EQ(words_of(p).size(), 2u);
  const double second = words_of(p)[1].start;
  EXPECT_NEAR(second, stagger(2), 1e-9);

  // "o" finishes the cut word and counts as a word start; it starts with the last queued word.
  p.step(commit_at(0.01, "one two three", CommitMode::Continue));
  const auto words = words_of(p);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[2].offset, 6u);
  EXPECT_EQ(words[3].offset, 8u);
  EXPECT_DOUBLE_EQ(words[2].start, second);
  EXPECT_NEAR(words[3].start, second + stagger(3), 1e-9);  // two new, one still pending
  EXPECT_EQ(std::get<Active>(p).processed, 13u);
}

TEST(RevealPhase, ASecondRevealQueuesOnlyBehindANearPredecessor) {
  struct Case {
    const char* name;
    double wake;   // the previous reveal's last word start
    double first;  // where the new reveal's first word starts
  };
  const double t = 1.0;
  const Case cases[] = {
      {"predecessor within the duration", t + 0.1, t + 0.1 + stagger(std::floor(0.1 / 0.0055) + 2)},
      {"predecessor far ahead", t + 0.5, t},
      {"predecessor in the past", t - 1, t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RevealPhase p;
    CommitEvent e = commit_at(t, "ab cd");
    e.reveal_wake = c.wake;
    const auto effects = p.step(e);
    const auto words = words_of(p);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].start, c.first, 1e-9);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_DOUBLE_EQ(effects[0].wake, words[1].start);
  }
}

TEST(RevealPhase, EvenPacingStartsAllNewWordsTogether) {
  RevealPhase p;
  CommitEvent e = commit_at(0.5, "a b c d e");
  e.even_pacing = true;
  p.step(e);
  const auto words = words_of(p);
  ASSERT_EQ(words.size(), 5u);
  for (const Word& w : words) EXPECT_DOUBLE_EQ(w.start, 0.5);
}

TEST(RevealPhase, CommitsThatRevealNothingLeaveThePhaseIdleAtTheTextEnd) {
  struct Case {
    const char* name;
    CommitMode mode;
    float duration;
    std::string_view text;
  };
  const Case cases[] = {
      {"start shown", CommitMode::StartShown, 0.3f, "shown at once"},
      {"show all", CommitMode::ShowAll, 0.3f, "shown at once"},
      {"no duration", CommitMode::StartEmpty, 0, "shown at once"},
      {"only white space", CommitMode::StartEmpty, 0.3f, " \t\n "},
      {"empty text", CommitMode::StartEmpty, 0.3f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RevealPhase p = Active{{{0, 0}}, 2, 0.3f};
    CommitEvent e = commit_at(0, c.text, c.mode, c.duration);
    e.reveal_wake = 0.0;
    EXPECT_TRUE(p.step(e).empty());
    EXPECT_EQ(p, RevealPhase(Idle{c.text.size()}));
  }
}

TEST(RevealPhase, WordStartsFollowUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> offsets;
  };
  const Case cases[] = {
      {"runs of ascii space", "  a \r\n\tbc  d ", {2, 7, 11}},
      {"no-break space", "a\u00A0b", {0, 3}},
      {"ideographic space", "\u6F22\u3000\u5B57", {0, 6}},
      {"next line", "a\u0085b", {0, 3}},
      {"zero-width space joins", "a\u200Bb", {0}},
      {"broken utf-8 still reveals", "\xE2\x82 x\xFF", {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RevealPhase p;
    p.step(commit_at(0, c.text));
    std::vector<std::uint32_t> got;
    for (const Word& w : words_of(p)) got.push_back(w.offset);
    EXPECT_EQ(got, c.offsets);
  }
}

TEST(RevealPhase, TicksEndTheRevealOnceEveryWordIsShownAndShiftsMoveIt) {
  RevealPhase p;
  p.step(commit_at(0, "ab cd", CommitMode::StartEmpty, 0.2f));
  const double last = words_of(p).back().start;

  p.step(ShiftEvent{1.0});
  EXPECT_NEAR(words_of(p).front().start, 1.0, 1e-12);
  EXPECT_NEAR(words_of(p).back().start, last + 1.0, 1e-12);

  p.step(TickEvent{1.0 + last + 0.19});
  EXPECT_TRUE(std::holds_alternative<Active>(p));
  p.step(TickEvent{1.0 + last + 0.201});
  EXPECT_EQ(p, RevealPhase(Idle{5}));
  p.step(ShiftEvent{3.0});  // an idle phase has nothing to move
  EXPECT_EQ(p, RevealPhase(Idle{5}));
}

}  // namespace reveal_tests

namespace content_slide_tests {

using veda::runtime::motion::content_slide::ContentSlide;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::types::Node;
using zevo_zovi::growth::GrowConfig;
using zevo_zovi::growth::GrowTrack;

constexpr GrowConfig SLIDE_CONFIG{1000, 0, 1000, 1, 1};
constexpr std::uint64_t STACK = 10, ROW = 11, CONTENT = 12, KEY = 77;

// A growth stack, one row in it, and content inside the row.
struct SlideRig {
  std::vector<Node> nodes;
  MotionState motion;

  explicit SlideRig(float row_from, float row_to) {
    nodes.resize(3);
    nodes[0].id = STACK;
    nodes[0].cold.deref_mut().rare.growth_stack = zevo_zovi::Rc<std::string>::make("list");
    nodes[1].id = ROW;
    nodes[1].parent = 0;
    nodes[2].id = CONTENT;
    nodes[2].parent = 1;
    motion.stacks[STACK];
    GrowTrack t;
    t.duration = 0.3f;
    t.limit = 100'000;
    t.position = row_from;
    t.target = row_from;
    t.retarget(row_to);
    motion.grow_tracks[ROW] = t;
  }
  std::vector<ContentSlide>& slides() { return motion.stacks[STACK].slides.items; }
  GrowTrack& track() { return motion.grow_tracks[ROW]; }
  // One 1/60 s frame of the row and its slides.
  bool frame() {
    for (int i = 0; i < 4; ++i) track().step_by(SLIDE_CONFIG, false, 1.0f / 240, 0.3f, 0);
    return motion.stacks[STACK].slides.step(ROW, track(), 4, 0.3f, 0, 0);
  }
};

TEST(ContentSlides, ContentMovedAgainstTheGrowthFollowsTheRowHome) {
  SlideRig rig(0, 40);
  EXPECT_EQ(rig.motion.slide_with_row(rig.nodes, 3, 2, KEY, -10), 0);
  ASSERT_EQ(rig.slides().size(), 1u);
  EXPECT_EQ(rig.slides()[0], (ContentSlide{ContentSlide::TRACKING, -10, 0, 0, KEY, ROW}));

  float previous = -10;
  int frames = 0;
  while (rig.frame() && frames < 600) {
    const ContentSlide& s = rig.slides()[0];
    const float share = (rig.track().target - rig.track().position) / 40;
    EXPECT_GE(s.offset, previous - 1e-4f) << "frame " << frames;
    if (s.mode == ContentSlide::TRACKING) {
      EXPECT_NEAR(s.offset, -10 * share, 0.05f) << "frame " << frames;
    }
    previous = s.offset;
    ++frames;
  }
  EXPECT_LT(frames, 600);
  EXPECT_TRUE(rig.slides().empty());
}

TEST(ContentSlides, SlideWithRowKeepsTheOffsetWhenNoSlideIsNeeded) {
  struct Case {
    const char* name;
    float row_to;
    float offset;
    std::size_t index;
    bool stack_known;
  };
  const Case cases[] = {
      {"moves with the growth", 40, 10, 2, true},
      {"row at rest", 0, -10, 2, true},
      {"growth below 1/64", 0.01f, -10, 2, true},
      {"no stack record", 40, -10, 2, false},
      {"the stack itself", 40, -10, 0, true},
      {"index past the count", 40, -10, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlideRig rig(0, c.row_to);
    if (!c.stack_known) rig.motion.stacks.clear();
    EXPECT_EQ(rig.motion.slide_with_row(rig.nodes, 3, c.index, KEY, c.offset), c.offset);
    if (c.stack_known) {
      EXPECT_TRUE(rig.slides().empty());
    }
  }
}

TEST(ContentSlides, ASecondMoveOfTheSameContentTakesOverItsSlide) {
  SlideRig rig(0, 40);
  rig.slides().push_back({ContentSlide::FREE, 4, 1, 0, KEY, ROW});
  rig.slides().push_back({ContentSlide::FREE, 3, 0, 0, KEY + 1, ROW});
  // 4 still owed plus a move of -10 against the growth: one slide of -6 replaces the old one.
  EXPECT_EQ(rig.motion.slide_with_row(rig.nodes, 3, 2, KEY, -10), 0);
  ASSERT_EQ(rig.slides().size(), 2u);
  EXPECT_EQ(rig.slides()[0].key, KEY + 1);
  EXPECT_EQ(rig.slides()[1], (ContentSlide{ContentSlide::TRACKING, -6, 0, 0, KEY, ROW}));
  // With the growth: the owed 4 is handed back and no slide remains for the key.
  EXPECT_EQ(rig.motion.slide_with_row(rig.nodes, 3, 2, KEY, 10), 4);
  ASSERT_EQ(rig.slides().size(), 1u);
}

TEST(ContentSlides, StepSpringsFreeSlidesHomeAndLeavesOtherRowsAlone) {
  veda::runtime::motion::content_slide::ContentSlides slides;
  slides.items = {{ContentSlide::FREE, 8, 0, 0, 1, ROW}, {ContentSlide::TRACKING, 5, 0, 0, 2, ROW + 1}};
  GrowTrack still;
  EXPECT_TRUE(slides.step(ROW, still, 4, 0.3f, 0, 0.002f));
  EXPECT_LT(slides.items[0].offset, 8);
  EXPECT_LT(slides.items[0].velocity, 0);
  EXPECT_EQ(slides.items[1], (ContentSlide{ContentSlide::TRACKING, 5, 0, 0, 2, ROW + 1}));
  // A spring that cannot be made sends the content home at once instead of stopping.
  EXPECT_FALSE(slides.step(ROW, still, 4, 0, 0, 0));
  ASSERT_EQ(slides.items.size(), 1u);
  EXPECT_EQ(slides.items[0].row, ROW + 1);
}

}  // namespace content_slide_tests

namespace landing_hold_tests {

using dovu_diradi::scene::InsertSpec;
using dovu_diradi::scene::Scene;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::types::Node;

// A held node (id 1, laid out at x 10 with width 200, drawn at x 30 with width 100) and two
// children (ids 2 and 3, laid out at x 0, drawn at x 5 and x 7); the old tree is the same.
struct HoldRig {
  std::vector<Node> nodes;
  Scene scene;
  MotionState motion;
  std::vector<std::uint8_t> holds;
  std::vector<std::pair<std::size_t, float>> shifted;

  HoldRig() {
    nodes.resize(4);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].id = i + 1;
    nodes[1].parent = 0;
    nodes[2].parent = 1;
    nodes[3].parent = 1;
    nodes[1].cold.deref_mut().hold = true;
    nodes[1].local = {10, 0, 200, 50};
    nodes[2].local = {0, 0, 50, 20};
    nodes[3].local = {0, 20, 50, 20};
    insert(1, std::nullopt, {0, 0, 400, 300});
    insert(2, 1, {30, 0, 100, 50});
    insert(3, 2, {5, 0, 50, 20});
    insert(4, 2, {7, 20, 50, 20});
  }
  void insert(std::uint64_t id, std::optional<std::uint64_t> parent, dovu_diradi::value::Rect frame) {
    InsertSpec spec;
    spec.parent = parent;
    spec.frame = frame;
    scene.insert_delayed(id, spec, false, 0);
  }
  void run(const std::vector<bool>& drew, bool animates = true, bool reduced = false) {
    motion.landing_holds(nodes, nodes, drew, scene, animates, reduced, holds, shifted);
  }
};

TEST(LandingHolds, AHeldNodeKeepsItsSubtreeWhereItIsDrawn) {
  struct Case {
    const char* name;
    std::vector<bool> drew;  // per old node
    float shift;             // the anchor child's drift plus the node's own
  };
  const Case cases[] = {
      {"first child drew", {true, true, true, true}, 5 + 20},
      {"only the second child drew", {true, true, false, true}, 7 + 20},
      {"nothing drew: the first child", {false, false, false, false}, 5 + 20},
      {"drawn flags do not cover the old tree", {true}, 5 + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldRig rig;
    rig.run(c.drew);
    EXPECT_EQ(rig.holds, (std::vector<std::uint8_t>{0, 1, 1, 1}));
    ASSERT_EQ(rig.shifted.size(), 1u);
    EXPECT_EQ(rig.shifted[0].first, 1u);
    EXPECT_FLOAT_EQ(rig.shifted[0].second, c.shift);
    EXPECT_EQ(rig.motion.held, (std::unordered_set<std::uint64_t, veda::runtime::scroll::NodeIdHash>{2, 3, 4}));
  }
}

TEST(LandingHolds, NothingIsHeldWithoutWorkToDo) {
  struct Case {
    const char* name;
    bool animates;
    bool reduced;
    float laid_width;
  };
  const Case cases[] = {
      {"commit does not animate", false, false, 200},
      {"reduced motion", true, true, 200},
      {"width within half a point", true, false, 100.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldRig rig;
    rig.motion.held = {9};
    rig.holds = {1};
    rig.shifted = {{0, 1}};
    rig.nodes[1].local[2] = c.laid_width;
    rig.run({true, true, true, true}, c.animates, c.reduced);
    EXPECT_TRUE(rig.holds.empty());
    EXPECT_TRUE(rig.shifted.empty());
    EXPECT_TRUE(rig.motion.held.empty());
  }
}

}  // namespace landing_hold_tests

namespace group_rest_tests {

using dovu_diradi::scene::Scene;
using veda::runtime::motion::props::GROUP_FADE;
using veda::runtime::motion::props::set_group_rest;

constexpr std::uint64_t NODE = 5;

struct GroupRig {
  Scene scene;
  GroupRig() {
    dovu_diradi::scene::InsertSpec spec;
    spec.frame = {0, 0, 10, 10};
    scene.insert_delayed(NODE, spec, false, 0);
  }
  std::optional<float> now() const { return scene.store().get<float>(NODE, GROUP_FADE); }
  std::optional<float> target() const { return scene.store().target<float>(NODE, GROUP_FADE); }
  bool has_track() const { return scene.store().find(NODE, GROUP_FADE).has_value(); }
};

TEST(GroupRest, AFadeStartsShownMovesToItsRestAndBackAndAnInstantRemovalFreesIt) {
  GroupRig rig;
  set_group_rest(rig.scene, NODE, std::nullopt, nullptr, false, 0.3f, 0);
  EXPECT_FALSE(rig.has_track());  // nothing to remove

  set_group_rest(rig.scene, NODE, 0.5f, nullptr, false, 0.3f, 0);
  EXPECT_EQ(rig.now(), 1.0f);
  EXPECT_EQ(rig.target(), 0.5f);

  set_group_rest(rig.scene, NODE, std::nullopt, nullptr, false, 0.3f, 0);
  EXPECT_EQ(rig.target(), 1.0f);
  EXPECT_TRUE(rig.has_track());

  set_group_rest(rig.scene, NODE, std::nullopt, nullptr, true, 0.3f, 0);
  EXPECT_FALSE(rig.has_track());
}

TEST(GroupRest, InstantChangesSetTheRestAtOnce) {
  struct Case {
    const char* name;
    bool instant;
    std::optional<dovu_diradi::curve::Anim> timing;
    float duration;
  };
  const Case cases[] = {
      {"instant flag", true, std::nullopt, 0.3f},
      {"the instant spring", false, std::nullopt, 1e-6f},
      {"an instant timing", false, dovu_diradi::curve::Anim{}, 0.3f},
      {"a spring that cannot be made", false, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupRig rig;
    set_group_rest(rig.scene, NODE, 0.25f, c.timing ? &*c.timing : nullptr, c.instant, c.duration, 0);
    EXPECT_EQ(rig.now(), 0.25f);
    EXPECT_EQ(rig.target(), 0.25f);
  }
}

}  // namespace group_rest_tests
