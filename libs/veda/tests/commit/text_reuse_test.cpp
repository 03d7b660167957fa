// A text that lays out as it did in the last commit keeps its layout over a full build; any
// change that reaches the layout (text, style, width, wrapping, elision) lays it out afresh,
// with the result a window built from scratch would show; a big text that has left goes from
// the caches at once.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/runtime.hpp>
#include <veda/testkit/kit.hpp>

#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>
#include <zevo_zovi/tok.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using veda::el::El;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;

struct ReuseLabel {
  std::string text = "aaaa bbbb cccc";
  float size = 10;  // fixed face: half a point per point of size a grapheme
  float box = 60;
  bool wrap = true;
  bool elide = false;
  zevo_zovi::Color color{1, 1, 1, 1};
};

El reuse_view(ReuseLabel& app, veda::runtime::cx::CxCore&) {
  zevo_zovi::tok::TextStyle style;
  style.size = app.size;
  El label = veda::el::text(app.text).font(style).color(app.color).key("label");
  if (app.wrap) label = std::move(label).wrap();
  if (app.elide) label.text.make_mut().elide = true;
  El box = El().key("box");
  box.style.set_width(flexgrid::Dim::length(app.box));
  box.push_child(std::move(label));
  El root;
  root.push_child(std::move(box));
  return root;
}

struct ReuseWindow {
  veda::runtime::Runtime<ReuseLabel> rt{
      RuntimeCore(true, veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics())),
                  200, 100, 2),
      ReuseLabel{}, {}, {}, {}};

  ReuseWindow() {
    rt.hooks.view = &reuse_view;
    rt.core.host.title_bar.chrome = 2;
    rt.core.host.width = 200;
    rt.core.host.height = 100;
    rt.core.host.scale = 2;
  }
  void commit() {
    auto driver = rt.driver();
    const veda::el::Tx tx;
    rt.core.commit_tree(driver, tx);
  }
  const Node& label() const {
    for (const Node& n : rt.core.tree.nodes)
      if (n.key && *n.key == "label") return n;
    ADD_FAILURE() << "no label node";
    return rt.core.tree.nodes.front();
  }
  rivi_rodu::SharedLayout layout() const {
    const Node& n = label();
    if (!n.text_layout || !n.text_layout->whole()) return nullptr;
    return *n.text_layout->whole();
  }
};

TEST(TextReuse, AChangedTextIsLaidOutAsAFreshWindowWouldShowIt) {
  struct Case {
    const char* name;
    void (*change)(ReuseLabel&);
    bool same_layout;  // the label keeps the very layout object it had
  };
  const Case cases[] = {
      {"nothing", [](ReuseLabel&) {}, true},
      {"colour only", [](ReuseLabel& a) { a.color = {1, 0, 0, 1}; }, true},
      {"text", [](ReuseLabel& a) { a.text = "aaaa bbbb"; }, false},
      {"size", [](ReuseLabel& a) { a.size = 20; }, false},
      {"narrower box", [](ReuseLabel& a) { a.box = 30; }, false},
      {"no wrapping", [](ReuseLabel& a) { a.wrap = false; }, false},
      {"elided in a narrow box", [](ReuseLabel& a) {
         a.wrap = false;
         a.elide = true;
         a.box = 30;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReuseWindow w;
    w.commit();
    // Held here, so a layout made afresh can neither reuse its memory nor re-break it in place.
    const rivi_rodu::SharedLayout before = w.layout();
    ASSERT_NE(before, nullptr);
    c.change(w.rt.app);
    w.commit();

    ReuseWindow fresh;
    c.change(fresh.rt.app);
    fresh.commit();

    const rivi_rodu::SharedLayout now = w.layout();
    const rivi_rodu::SharedLayout expected = fresh.layout();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(now == before, c.same_layout);
    EXPECT_FLOAT_EQ(now->width(), expected->width());
    EXPECT_EQ(now->lines().size(), expected->lines().size());
    EXPECT_EQ(w.label().elision, fresh.label().elision);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w.label().local[i], fresh.label().local[i]) << i;
  }
}

TEST(TextReuse, ANewScaleLaysTheTextOutAgain) {
  ReuseWindow w;
  w.commit();
  const rivi_rodu::SharedLayout before = w.layout();
  w.rt.core.set_viewport(200, 100, 1);
  w.rt.core.commit.relayout = false;  // a full build, as after any other change
  w.commit();

  ReuseWindow fresh;
  fresh.rt.core.set_viewport(200, 100, 1);
  fresh.commit();
  const rivi_rodu::SharedLayout now = w.layout(), expected = fresh.layout();
  ASSERT_NE(now, nullptr);
  ASSERT_NE(expected, nullptr);
  EXPECT_NE(now, before);
  EXPECT_FLOAT_EQ(now->width(), expected->width());
  EXPECT_FLOAT_EQ(now->height(), expected->height());
}

TEST(TextReuse, AKeptLayoutCountsAsUsedByEveryCommit) {
  ReuseWindow w;
  w.commit();
  rivi_rodu::TextSystem& text = *w.rt.core.text;
  const std::uint64_t made = text.layouts_made;
  for (int i = 0; i < 4; ++i) w.commit();
  EXPECT_EQ(text.layouts_made, made);
  // Still stamped by the last commit, so the cache keeps it when the window rests.
  const Node& label = w.label();
  ASSERT_NE(label.text_key, 0u);
  const auto entry = text.layouts.find(label.text_key);
  ASSERT_NE(entry, text.layouts.end());
  EXPECT_EQ(entry->second.commit + 1, text.commit);
  EXPECT_EQ(entry->second.value, w.layout());
}

// A label of a little over a mebibyte, shown and then taken away.
struct BigLabel {
  bool shown = true;
  std::string text;
};

El big_view(BigLabel& app, veda::runtime::cx::CxCore&) {
  El root;
  if (app.shown) root.push_child(veda::el::text(app.text).key("big"));
  return root;
}

TEST(TextReuse, ABigTextThatHasLeftLeavesTheCachesOnceItsExitEnds) {
  BigLabel app;
  for (std::size_t i = 0; app.text.size() <= (1u << 20); ++i) app.text += i % 2 == 0 ? "word " : "tile ";
  veda::runtime::driver::RuntimeHooks<BigLabel> hooks;
  hooks.view = big_view;
  veda::testkit::Harness<BigLabel> kit(std::move(app), std::move(hooks), 400, 300);
  kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics()));
  kit.step_until_idle(60);
  ASSERT_TRUE(kit.node("big"));
  // A text this big costs more than 64 MiB in the caches' reckoning.
  const auto big_entries = [&] {
    std::size_t n = 0;
    for (const auto& [key, entry] : kit.core.text->layouts) n += entry.cost >= (64u << 20) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(big_entries(), 1u);
  kit.app().shown = false;
  kit.core.commit.rebuild = true;
  kit.step_until_idle(60);
  ASSERT_FALSE(kit.node("big"));
  // Its exit laid it out again during the last commit; no other commit comes.
  EXPECT_EQ(big_entries(), 0u);
}

}  // namespace
