// Files dragged in from other applications: targets, hover begin and end calls, coalesced
// moves, drops split by the accept test, and actions held back while the tree is rebuilt.
#include <veda/el/drop.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace file_drop {

using veda::el::El;
using veda::el::Tx;
using veda::el::drop::DropSpec;
using veda::el::drop::Paths;
namespace fs = std::filesystem;

struct Shelf {
  std::vector<std::string> calls;
  bool late = false;        // the late target is shown
  bool framed = false;      // the view sits in the window's own frame
};

std::string names(const Paths& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : ",") + p.filename().string();
  return out;
}

El box(float w, float h, std::string key) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.style.set_flex_shrink(0);
  e.visual.background = {0.2f, 0.2f, 0.2f, 1};
  return std::move(e).key(std::move(key));
}

DropSpec& spec_of(El& e) {
  auto& d = e.handlers.deref_mut().drop;
  if (!d) d = zevo_zovi::Boxed<DropSpec>::make();
  return *d;
}

veda::el::Fn<void(veda::States, bool, Tx&)> hover_log(std::string name) {
  return veda::el::Fn<void(veda::States, bool, Tx&)>::make([name](veda::States s, bool on, Tx& tx) {
    s.as<Shelf>().calls.push_back("hover " + name + (on ? " on" : " off") + (tx.drop_point ? " at" : ""));
  });
}

// "a" takes anything and follows moves; "b" takes .png files; "c" refuses everything but says
// so while hovered. All 100 × 40, in a column from the top.
El shelf_view(Shelf& shelf, veda::runtime::cx::CxCore&) {
  El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  El a = box(100, 40, "a");
  auto& sa = spec_of(a);
  sa.on_drop = veda::el::Fn<void(veda::States, const Paths&, Tx&)>::make(
      [](veda::States s, const Paths& p, Tx&) { s.as<Shelf>().calls.push_back("drop a " + names(p)); });
  sa.on_hover = hover_log("a");
  sa.on_move = veda::el::Fn<void(veda::States, std::array<float, 4>, Tx&)>::make(
      [](veda::States s, std::array<float, 4> p, Tx&) {
        s.as<Shelf>().calls.push_back("move a " + std::to_string(static_cast<int>(p[2])) + "," +
                                      std::to_string(static_cast<int>(p[3])));
      });
  root.push_child(std::move(a));
  El b = box(100, 40, "b");
  auto& sb = spec_of(b);
  sb.on_drop = veda::el::Fn<void(veda::States, const Paths&, Tx&)>::make(
      [](veda::States s, const Paths& p, Tx& tx) {
        s.as<Shelf>().calls.push_back("drop b " + names(p) + (tx.drop_point ? " at" : ""));
      });
  sb.accepts = veda::el::Fn<bool(const fs::path&)>::make([](const fs::path& p) { return p.extension() == ".png"; });
  sb.on_drop_rejected = veda::el::Fn<void(veda::States, const Paths&, Tx&)>::make(
      [](veda::States s, const Paths& p, Tx&) { s.as<Shelf>().calls.push_back("rejected b " + names(p)); });
  sb.on_hover = hover_log("b");
  root.push_child(std::move(b));
  El c = box(100, 40, "c");
  auto& sc = spec_of(c);
  sc.on_drop = sa.on_drop;
  sc.accepts = veda::el::Fn<bool(const fs::path&)>::make([](const fs::path&) { return false; });
  sc.on_hover_rejected = hover_log("c rejected");
  sc.on_move = sa.on_move;
  root.push_child(std::move(c));
  if (shelf.late) {
    El late = box(100, 40, "late");
    spec_of(late).on_drop = sa.on_drop;
    spec_of(late).on_hover = hover_log("late");
    root.push_child(std::move(late));
  }
  if (!shelf.framed) return root;
  El frame;
  frame.push_child(std::move(root));
  return std::move(frame).key("veda-frame");
}

veda::runtime::driver::RuntimeHooks<Shelf> shelf_hooks() {
  veda::runtime::driver::RuntimeHooks<Shelf> h;
  h.view = &shelf_view;
  return h;
}

struct FileDrop : ::testing::Test {
  veda::testkit::Harness<Shelf> kit{Shelf{}, shelf_hooks()};
  FileDrop() {
    kit.core.frame.trace_channels.emplace();
    kit.step();
    kit.step();
  }
  std::vector<std::string> traces(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& line : kit.core.event_log)
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
  std::string path(std::string_view key) const { return kit.node(key)->path; }
};

TEST_F(FileDrop, ADragFromOneTargetToAnotherEndsTheFirstHoverThenBeginsTheSecond) {
  kit.core.drag_files({"/tmp/x.png"}, std::array<float, 2>{10, 10});
  kit.step();
  EXPECT_TRUE(kit.core.drag_files_to(std::array<float, 2>{10, 50}));
  kit.step();
  EXPECT_EQ(traces("drop-hover"), (std::vector<std::string>{"drop-hover:true:" + path("a"),
                                                            "drop-hover:false:" + path("a"),
                                                            "drop-hover:true:" + path("b")}));
  // A begin call sees where the drag is; an end call does not.
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"hover a on at", "move a 10,10", "hover a off", "hover b on at"}));
  // Leaving ends the last hover.
  kit.core.drag_files_leave();
  kit.step();
  EXPECT_EQ(kit.app().calls.back(), "hover b off");
}

TEST_F(FileDrop, TwentyMovesQueueOneMoveThatRunsWithTheLastPosition) {
  kit.core.drag_files({"/tmp/x.txt"}, std::array<float, 2>{5, 5});
  kit.step();
  kit.app().calls.clear();
  std::size_t queued = 0;
  for (int i = 1; i <= 20; ++i) queued += kit.core.drag_files_to(std::array<float, 2>{5.0f + i, 5}) ? 1 : 0;
  EXPECT_EQ(queued, 1u);
  EXPECT_EQ(kit.core.frame.actions.size(), 1u);
  // Standing still queues nothing and asks for no frame.
  kit.step();
  EXPECT_FALSE(kit.core.drag_files_to(std::array<float, 2>{25, 5}));
  EXPECT_TRUE(kit.core.frame.actions.empty());
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"move a 25,5"}));
}

TEST_F(FileDrop, TargetsAtTheEdgesOfTheWindowAndOfTheTree) {
  const Paths one{"/tmp/x.png"};
  struct Case {
    const char* name;
    std::optional<std::array<float, 2>> at;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"x at the width", std::array<float, 2>{400, 10}, std::nullopt},
      {"negative y", std::array<float, 2>{10, -1}, std::nullopt},
      {"over b", std::array<float, 2>{99.5f, 79.5f}, "b"},
      {"below everything, root has no drop", std::array<float, 2>{10, 200}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto aim = kit.core.drop_aim(one, c.at);
    ASSERT_EQ(aim.has_value(), c.target.has_value());
    if (aim) {
      EXPECT_EQ(aim->first, path(*c.target));
    }
  }
  // A target that accepts none of the paths but says so is aimed at, not accepted.
  const auto refused = kit.core.drop_aim({"/tmp/x.png"}, std::array<float, 2>{10, 90});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->second);
}

TEST_F(FileDrop, ARefusingTargetHearsRejectedHoversAndNoMoves) {
  kit.core.drag_files({"/tmp/x.png"}, std::array<float, 2>{10, 90});
  kit.step();
  EXPECT_FALSE(kit.core.drag_files_to(std::array<float, 2>{12, 92}));
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"hover c rejected on at"}));
  EXPECT_EQ(traces("drop-rejected-hover"), (std::vector<std::string>{"drop-rejected-hover:true:" + path("c")}));
}

TEST_F(FileDrop, RealFilesAreSplitByTheTargetsAcceptTest) {
  const fs::path dir = fs::temp_directory_path() / ("veda-drop-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Paths files;
  for (const char* name : {"photo.png", "notes.txt", "icon.png"}) {
    std::ofstream(dir / name) << name;
    files.push_back(dir / name);
  }
  kit.core.drop_files(files, std::array<float, 2>{20, 60});  // no enter before: queued all the same
  kit.step();
  fs::remove_all(dir);
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"drop b photo.png,icon.png at", "rejected b notes.txt"}));
  EXPECT_EQ(traces("drop-files"), (std::vector<std::string>{"drop-files:2:" + path("b")}));
  EXPECT_EQ(traces("drop-rejected:"), (std::vector<std::string>{"drop-rejected:1:" + path("b")}));
}

TEST_F(FileDrop, FilesEnteringWhileTheTreeIsRebuiltWaitForTheRebuiltTree) {
  kit.app().late = true;
  kit.core.commit.rebuild = true;
  kit.core.drag_files({"/tmp/x.png"}, std::array<float, 2>{10, 130});
  kit.step();
  EXPECT_TRUE(kit.app().calls.empty());
  EXPECT_EQ(kit.core.waiting_work(), std::optional<std::string_view>("file actions"));
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"hover late on at"}));
  // A lone leave is not held.
  kit.core.commit.rebuild = true;
  kit.core.drag_files_leave();
  kit.step();
  EXPECT_EQ(kit.app().calls.back(), "hover late off");
  EXPECT_FALSE(kit.core.drag_files_to(std::array<float, 2>{1, 1}));  // no drag any more
}

TEST(FileDropFrame, TheWindowFrameFallsBackToTheAppsRoot) {
  Shelf shelf;
  shelf.framed = true;
  veda::testkit::Harness<Shelf> kit{shelf, shelf_hooks()};
  kit.step();
  ASSERT_EQ(*kit.core.tree.nodes[0].key, "veda-frame");
  // Nothing at the root takes files; give the app's root a drop target to find.
  auto handlers = kit.core.tree.nodes[1].handlers;
  auto copy = handlers ? *handlers : veda::el::handler_set::Handlers{};
  copy.drop = zevo_zovi::Boxed<DropSpec>::make();
  copy.drop->on_drop = veda::el::Fn<void(veda::States, const Paths&, Tx&)>::make([](veda::States, const Paths&, Tx&) {});
  kit.core.tree.nodes[1].handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make(std::move(copy));
  const auto target = kit.core.drop_target({"/tmp/x"}, std::nullopt);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->node, 1u);
}

}  // namespace file_drop
