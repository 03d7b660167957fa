// A rebuilt node keeps its paint revision only when paint could not tell it from the old one:
// each change below must give the changed leaf a new revision and leave its neighbours theirs.
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using veda::el::El;

struct RevApp {
  std::string label = "same";
  bool pressable = false;
  bool hover_tracked = false;
  float press_scale = 0;  // 0: none
  bool coloured = false;
};

El rev_view(RevApp& app, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  root.push_child(veda::el::text("still").key("still"));
  El leaf = veda::el::text(app.label).key("leaf");
  if (app.pressable) leaf.set_on_press_tx<RevApp>([](RevApp&, veda::el::Tx&) {});
  if (app.hover_tracked) leaf = std::move(leaf).on_hover_change<RevApp>([](RevApp&, bool, veda::el::Tx&) {});
  if (app.press_scale > 0) leaf.handlers.deref_mut().press_scale = app.press_scale;
  if (app.coloured) leaf = std::move(leaf).color({1, 0, 0, 1});
  root.push_child(std::move(leaf));
  // Every build makes fresh closures, so the sets are never shared across commits.
  El tail = veda::el::text("tail").key("tail");
  tail.set_on_press_tx<RevApp>([](RevApp&, veda::el::Tx&) {});
  root.push_child(std::move(tail));
  return root;
}

veda::runtime::driver::RuntimeHooks<RevApp> rev_hooks() {
  veda::runtime::driver::RuntimeHooks<RevApp> h;
  h.view = &rev_view;
  return h;
}

struct RevCase {
  const char* name;
  std::function<void(RevApp&)> start;
  std::function<void(RevApp&)> change;
  bool leaf_repaints;
};

TEST(PaintRevision, OnlyAChangeThatPaintSeesGivesANewRevision) {
  const std::vector<RevCase> cases = {
      {"rebuilt unchanged", [](RevApp&) {}, [](RevApp&) {}, false},
      {"rebuilt with its press handler", [](RevApp& a) { a.pressable = true; }, [](RevApp&) {}, false},
      {"gains a press handler", [](RevApp&) {}, [](RevApp& a) { a.pressable = true; }, true},
      {"loses its press handler", [](RevApp& a) { a.pressable = true; }, [](RevApp& a) { a.pressable = false; },
       true},
      {"swaps press for hover", [](RevApp& a) { a.pressable = true; },
       [](RevApp& a) {
         a.pressable = false;
         a.hover_tracked = true;
       },
       true},
      {"gains a press scale", [](RevApp&) {}, [](RevApp& a) { a.press_scale = 0.9f; }, true},
      {"changes its press scale", [](RevApp& a) { a.press_scale = 0.9f; }, [](RevApp& a) { a.press_scale = 0.8f; },
       true},
      {"keeps its press scale", [](RevApp& a) { a.press_scale = 0.9f; }, [](RevApp&) {}, false},
      {"same-length text", [](RevApp&) {}, [](RevApp& a) { a.label = "sane"; }, true},
      {"text colour", [](RevApp&) {}, [](RevApp& a) { a.coloured = true; }, true},
  };
  for (const RevCase& c : cases) {
    SCOPED_TRACE(c.name);
    RevApp app;
    c.start(app);
    veda::testkit::Harness<RevApp> kit{std::move(app), rev_hooks()};
    kit.step_until_idle(30);
    std::map<std::string, std::uint32_t> before;
    for (const char* key : {"still", "leaf", "tail"}) {
      const auto* n = kit.node(key);
      ASSERT_NE(n, nullptr) << key;
      before[key] = n->epoch;
    }
    const auto commits = kit.core.commit.commits;
    kit.handle().update([&](RevApp& a, veda::el::Tx&) { c.change(a); });
    kit.pump();
    kit.step_until_idle(30);
    ASSERT_GT(kit.core.commit.commits, commits);
    EXPECT_EQ(kit.node("still")->epoch, before["still"]);
    EXPECT_EQ(kit.node("tail")->epoch, before["tail"]);
    EXPECT_EQ(kit.node("leaf")->epoch != before["leaf"], c.leaf_repaints);
  }
}

}  // namespace
