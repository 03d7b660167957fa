// The playground's views on small fixtures: the sidebar's list, the side column's chips and
// hints, the stage, and the closed bar.
#include "support.hpp"
#include <veda/el/handler_set.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/playground/playground.hpp>
#include <veda/playground/view.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

namespace {

using namespace playground_test;
namespace pg = veda::playground;
using pg::Request;

const pg::view::WindowChrome CHROME{{0, 0.4f, 1, 1}, {0, 0.4f, 1, 1}, 0, 0, 0, 0};

live::LiveCore opened(live::Init init) {
  live::LiveCore core(std::move(init));
  Ops ops;
  core.request({Request{pg::request::Open{}}});
  core.apply_requests(ops, 0);
  return core;
}

veda::el::El open_view(const live::LiveCore& core, bool with_stage = true) {
  return core.open_view(with_stage ? std::optional<veda::el::El>(veda::el::El()) : std::nullopt, std::nullopt, CHROME,
                        false, 1200, 800);
}

bool contains_text(const veda::el::El& e, std::string_view t) {
  const auto all = texts(e);
  return std::find(all.begin(), all.end(), t) != all.end();
}

TEST(PlaygroundViews, NoStories) {
  const live::LiveCore core = opened(live::Init{});
  const veda::el::El view = open_view(core, false);
  EXPECT_TRUE(contains_text(view, "No stories"));
  EXPECT_TRUE(contains_text(view, "Add scenes to AppSpec::scenes, or stories to the playground"));
  const auto* triggers = find(view, "playground-triggers");
  ASSERT_TRUE(triggers);
  EXPECT_EQ(triggers->children.size(), 1u);
  EXPECT_EQ(texts(*triggers), (std::vector<std::string>{"R", "Replay"}));
  EXPECT_EQ(find(view, "playground-variants"), nullptr);
}

veda::el::El sidebar(const live::LiveCore& core, float inset = 0) {
  return core.sidebar(zevo_zovi::tok::theme(false), false, CHROME, inset, 200, 800);
}

TEST(PlaygroundViews, AFoldedGroupShowsItsHeaderOnlyUntilFiltering) {
  live::LiveCore core = opened(scenes_init({"A/B/C"}));
  Ops ops;
  core.request({Request{pg::request::Fold{"A/B", 1}}});
  core.apply_requests(ops, 0);
  veda::el::El bar = sidebar(core);
  const auto* header = find(bar, "playground-group-0-1");
  ASSERT_TRUE(header);
  EXPECT_EQ(label_of(*header), "Show B");
  EXPECT_EQ(find(bar, "playground-item-0"), nullptr);
  EXPECT_TRUE(find(bar, "playground-count-0-1"));
  core.controls.filter = dudo_veru::TextEdit("c");
  bar = sidebar(core);
  EXPECT_EQ(label_of(*find(bar, "playground-group-0-1")), "Hide B");
  EXPECT_TRUE(find(bar, "playground-item-0"));
  core.controls.filter = dudo_veru::TextEdit("zzz");
  EXPECT_TRUE(contains_text(sidebar(core), "No matches"));
}

TEST(PlaygroundViews, GroupKeysCarryTheFirstStoryAndTheDepth) {
  std::vector<std::string> names{"A/a0", "A/a1", "A/a2", "B/b3", "B/C/D/d4", "B/C/D/d5", "B/C/D/d6", "X/Y/Z/z7"};
  const live::LiveCore core = opened(scenes_init(names));
  const veda::el::El bar = sidebar(core);
  EXPECT_TRUE(find(bar, "playground-group-3"));
  EXPECT_TRUE(find(bar, "playground-count-3"));
  EXPECT_TRUE(find(bar, "playground-group-7-2"));
  EXPECT_EQ(texts(*find(bar, "playground-count-3")), std::vector<std::string>{"4"});
}

TEST(PlaygroundViews, AtMostNineVariantChipsAndTheRangeHint) {
  live::Init init = scenes_init({"A/many", "A/single"});
  for (int i = 0; i < 12; ++i) init.variants.emplace_back(0, "v" + std::to_string(i));
  init.variants.emplace_back(1, "only");
  live::LiveCore core = opened(std::move(init));
  core.keyboard.region = pg::region::SIDE;
  veda::el::El view = open_view(core);
  EXPECT_EQ(count_prefix(view, "playground-variant-"), 9u);
  EXPECT_TRUE(find(view, "playground-variant-8"));
  EXPECT_FALSE(find(view, "playground-variant-9"));
  const std::string nbsp = "\u00a0";
  const auto hint = [](const veda::el::El& v) { return texts(*find(v, "playground-hint")).front(); };
  EXPECT_EQ(hint(view), "↑↓" + nbsp + "controls" + nbsp + "· 1–9" + nbsp + "variants" + nbsp + "· Esc" + nbsp + "stories");
  core.current = 1;
  EXPECT_NE(hint(open_view(core)).find("1" + nbsp + "variant" + nbsp), std::string::npos);
}

TEST(PlaygroundViews, KeyCapsAndTriggerRows) {
  EXPECT_EQ(pg::view::cap(U' '), "Space");
  EXPECT_EQ(pg::view::cap(U'q'), "Q");
  EXPECT_EQ(pg::view::cap(U'3'), "3");
  live::Init init = scenes_init({"A/story"});
  init.triggers = {{0, U' ', "Jump"}, {0, U'q', "Quit"}};
  const live::LiveCore core = opened(std::move(init));
  const veda::el::El view = open_view(core);
  EXPECT_EQ(texts(*find(view, "playground-triggers")),
            (std::vector<std::string>{"R", "Replay", "Space", "Jump", "Q", "Quit"}));
  // The Replay row sends Replay, not a trigger.
  const auto* replay = find(view, "playground-trigger-r");
  ASSERT_TRUE(replay);
  pg::Controls controls;
  veda::el::Tx tx;
  (*replay->handlers->on_press)(veda::States{veda::states::StateRef::of(controls), std::nullopt}, tx);
  ASSERT_EQ(tx.playground_requests.size(), 1u);
  EXPECT_EQ(*tx.playground_requests[0], Request{pg::request::Replay{}});
}

// A trigger with a long name in a narrow side column: the name gives way, the key cap keeps
// its whole text.
struct NarrowSide {
  live::LiveCore core;
};

TEST(PlaygroundViews, AKeyCapIsNeverSqueezedByItsName) {
  live::Init init = scenes_init({"A/story"});
  init.triggers = {{0, U' ', "Jump over every window of every workspace at once"}};
  veda::runtime::driver::RuntimeHooks<NarrowSide> hooks;
  hooks.view = [](NarrowSide& s, veda::runtime::cx::CxCore&) {
    return s.core.open_view(veda::el::El(), std::nullopt, CHROME, false, 900, 600);
  };
  veda::testkit::Harness<NarrowSide> kit{NarrowSide{opened(std::move(init))}, std::move(hooks), 900, 600};
  kit.instant_motion();
  kit.step_until_idle(20);
  const auto& nodes = kit.core.tree.nodes;
  const auto cap = std::adjacent_find(nodes.begin(), nodes.end(), [](const auto& n, const auto& next) {
    return n.key && *n.key == "cap" && next.text && next.text->text == "Space";
  });
  ASSERT_NE(cap, nodes.end());
  const auto& text = *(cap + 1);
  EXPECT_FALSE(text.elision) << "the cap shrank below its text";
  EXPECT_GE(cap->rect[2] - cap->rect[0], 22);
  const auto row = kit.rect("playground-trigger- ");
  ASSERT_TRUE(row);
  EXPECT_LE((*row)[2], 420) << "the side column stays narrow";
}

TEST(PlaygroundViews, StageRingOnlyWhileTheStageHasTheKeyboard) {
  live::LiveCore core = opened(scenes_init({"A/story"}));
  EXPECT_FALSE(find(open_view(core), "playground-stage-ring"));
  core.keyboard.region = pg::region::STAGE;
  const veda::el::El view = open_view(core);
  EXPECT_TRUE(find(view, "playground-stage-ring"));
  EXPECT_TRUE(find(view, "playground-stage-" + std::to_string(core.generation)));
  EXPECT_EQ(texts(*find(view, "playground-hint")).front(), "Keys go to the story\u00a0· Esc\u00a0stories");
}

TEST(PlaygroundViews, ClosedBarCaption) {
  live::LiveCore none(live::Init{});
  EXPECT_EQ(texts(*find(none.closed_view(veda::el::El(), false, 800, 600), "playground-caption")),
            std::vector<std::string>{""});
  live::Init init = scenes_init({"A/a", "A/b", "A/c"});
  std::tie(init.shortcut_key, init.shortcut_mods) = pg::default_shortcut();
  live::LiveCore three(std::move(init));
  const veda::el::El bar = three.closed_view(veda::el::El(), false, 800, 600);
  const std::string caption = texts(*find(bar, "playground-caption")).front();
  EXPECT_TRUE(caption.starts_with("3 stories · ")) << caption;
  EXPECT_GT(caption.size(), std::string("3 stories · ").size());
  EXPECT_TRUE(find(bar, "playground-open"));
}

TEST(PlaygroundViews, SizeMenuAndAppearanceButton) {
  live::Init init = scenes_init({"A/story"});
  init.sizes = {{"Phone", 390, 844}};
  live::LiveCore core = opened(std::move(init));
  EXPECT_EQ(core.size_menu(), (std::vector<std::pair<std::string, std::string>>{{"0", "Window"}, {"1", "Phone  390×844"}}));
  EXPECT_EQ(texts(*find(sidebar(core), "playground-size")).front(), "Window");
  core.size = 1;
  EXPECT_EQ(texts(*find(sidebar(core), "playground-size")).front(), "Phone");
  core.size = 5;
  EXPECT_EQ(texts(*find(sidebar(core), "playground-size")).front(), "Window");
  // Following a dark app, the button names the dark stage and asks for light.
  const veda::el::El dark_bar = core.sidebar(zevo_zovi::tok::theme(true), true, CHROME, 0, 200, 800);
  const auto* theme = find(dark_bar, "playground-theme");
  EXPECT_EQ(label_of(*theme), "Dark appearance");
  pg::Controls controls;
  veda::el::Tx tx;
  (*theme->handlers->on_press)(veda::States{veda::states::StateRef::of(controls), std::nullopt}, tx);
  EXPECT_EQ(*tx.playground_requests[0], Request{pg::request::Dark{0}});
}

TEST(PlaygroundViews, StageSizes) {
  struct FixedSize final : live::OwnStory {
    live::Extra extra() const override { return {1, 300, 200}; }
    std::shared_ptr<void> fresh(veda::states::StateRef, std::size_t) override { return std::make_shared<int>(0); }
    veda::el::El stage_view(void*, veda::runtime::cx::CxCore&) override { return veda::el::El(); }
  };
  live::Init init = scenes_init({"A/plain", "A/fill"});
  init.stages = {{1, pg::stage::FILL}};
  init.sizes = {{"Phone", 390, 844}};
  init.pages = {{"A/fixed", std::make_shared<FixedSize>()}};
  live::LiveCore core = opened(std::move(init));
  core.size = 1;
  const auto at = [&](std::size_t story) {
    core.current = story;
    const auto s = core.stage_size(500, 700);
    return s ? std::tuple{s->width, s->height, s->fixed, s->chosen} : std::tuple{-1.f, -1.f, false, false};
  };
  EXPECT_EQ(at(0), std::tuple(390.f, 844.f, false, true));  // the chosen size, outlined
  EXPECT_EQ(at(1), std::tuple(500.f, 700.f, false, false));  // fill ignores it
  EXPECT_EQ(at(2), std::tuple(300.f, 200.f, true, false));   // a fixed size wins, framed
  // Narrower than the two columns: the stage area is 0 wide, never negative.
  core.current = 0;
  core.size = 0;
  EXPECT_EQ(core.stage_size(0, 700)->width, 0);
  const veda::el::El narrow = core.open_view(veda::el::El(), std::nullopt, CHROME, false, 300, 400);
  EXPECT_TRUE(find(narrow, "playground-stage-area"));
}

}  // namespace
