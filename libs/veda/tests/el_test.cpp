#include <veda/el/a11y.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/memo/built.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace el = veda::el;
using el::El;

namespace {

TEST(El, PlainElementAllocatesNothing) {
  const std::size_t before = test_alloc::count();
  El e = El().key("hud-slot");  // short keys stay inline
  El copy = e;
  El moved = std::move(copy);
  const std::size_t allocated = test_alloc::count() - before;
  EXPECT_EQ(allocated, 0u);
  EXPECT_FALSE(e.cold.present());
  EXPECT_FALSE(e.handlers.present());
  EXPECT_FALSE(e.visual.cold.present());
  EXPECT_FALSE(e.text);
  // Reads of absent parts see the defaults.
  EXPECT_EQ(e.cold->role_name, "group");
  EXPECT_EQ(e.cold->a11y.checked, 255);
  EXPECT_EQ(e.visual.cold->layer_opacity, 1);
  EXPECT_FALSE(e.handlers->on_press);
  EXPECT_EQ(e.visual.box().border_width, 0);
  EXPECT_EQ(&*e.cold, &*moved.cold);  // the one static default
}

TEST(El, ClonesShareUntilWritten) {
  struct Case {
    const char* name;
    void (*write)(El&);
    bool (*differs)(const El&, const El&);
  };
  const Case cases[] = {
      {"label",
       [](El& e) { e.cold.deref_mut().label = el::CowText::borrowed("second"); },
       [](const El& a, const El& b) { return a.cold->label != b.cold->label; }},
      {"layer opacity",
       [](El& e) { e.visual.cold.deref_mut().layer_opacity = 0.5f; },
       [](const El& a, const El& b) { return a.visual.cold->layer_opacity != b.visual.cold->layer_opacity; }},
      {"help", [](El& e) { e.cold.deref_mut().help = "more"; },
       [](const El& a, const El& b) { return a.cold->help != b.cold->help; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El a;
    a.cold.deref_mut().label = el::CowText::borrowed("first");
    a.visual.cold.deref_mut();
    El b = a;
    EXPECT_TRUE(same(a.cold, b.cold));
    c.write(b);
    EXPECT_TRUE(c.differs(a, b));
    EXPECT_EQ(a.cold->label->view(), "first");
  }
}

TEST(El, CopyOnWriteKeepsSoleRecordsInPlace) {
  El a;
  el::rare::ElCold* first = &a.cold.deref_mut();
  EXPECT_EQ(&a.cold.deref_mut(), first);  // alone: changed in place
  auto weak = zevo_zovi::downgrade(a.cold.shared());
  EXPECT_NE(&a.cold.deref_mut(), first);  // alone but watched: moved to a new record
  EXPECT_FALSE(weak.upgrade());
}

TEST(El, KeyKeepsTheLast) {
  El e = El().key("first").key("tour-continue");
  EXPECT_EQ(e.key_text, "tour-continue");
}

// Lengths around each copy width and the inline limit (23): the text survives copies, moves,
// reassignment from part of itself, and compares like the optional string it stands for.
TEST(El, KeyTextKeepsEveryLength) {
  const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 22u, 23u, 24u, 40u}) {
    SCOPED_TRACE(n);
    const std::string want = source.substr(0, n);
    el::KeyText k;
    EXPECT_FALSE(k);
    k = want;
    ASSERT_TRUE(k);
    EXPECT_EQ(k.view(), want);
    const el::KeyText copy = k;
    el::KeyText moved = std::move(k);
    EXPECT_FALSE(k);
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(moved, std::optional<std::string>(want));
    EXPECT_EQ(std::optional<std::string>(moved), std::optional<std::string>(want));
    EXPECT_NE(moved, std::optional<std::string>(want + "x"));
    EXPECT_NE(moved, std::optional<std::string>());
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {  // one byte off anywhere
      if (n == 0) break;
      std::string off = want;
      off[at] ^= 1;
      EXPECT_NE(copy, std::optional<std::string>(off));
      EXPECT_NE(copy, off);
    }
    moved = moved.view().substr(n / 3);  // from its own bytes
    EXPECT_EQ(*moved, want.substr(n / 3));
    const auto word = copy.short_word();
    EXPECT_EQ(word.has_value(), n < 8);
    el::KeyText other;
    other = (want + "!").substr(1, n);  // same length, other bytes
    if (word && n > 0) {
      EXPECT_NE(other.short_word(), word);
    }
  }
  el::KeyText none;
  EXPECT_EQ(none, std::optional<std::string>());
  EXPECT_NE(none, "");
  EXPECT_EQ(none.value_or("#0"), "#0");
}

TEST(El, AllChildrenListsMemoChildrenFirst) {
  El memo_child = El().key("m1");
  El memo_child2 = El().key("m2");
  veda::memo::built::Built built;
  built.shared = zevo_zovi::Rc<veda::memo::built::Shared>::make();
  built.shared.make_mut().children = {memo_child, memo_child2};
  El parent = El().child(El().key("own1")).child(El().key("own2"));
  parent.memo = zevo_zovi::Rc<veda::memo::built::Built>::make(std::move(built));
  std::vector<std::string> keys;
  parent.all_children([&](const El& c) { keys.push_back(*c.key_text); });
  EXPECT_EQ(keys, (std::vector<std::string>{"m1", "m2", "own1", "own2"}));
}

TEST(El, ChildFlagsPropagate) {
  El memo_kid;
  memo_kid.memo = zevo_zovi::Rc<veda::memo::built::Built>::make();
  El virtual_kid;
  virtual_kid.flags = el::flag::VIRTUAL_BELOW;
  El parent = El().child(std::move(memo_kid));
  EXPECT_TRUE(parent.flags & el::flag::MEMO);
  parent = std::move(parent).child(std::move(virtual_kid));
  EXPECT_FALSE(parent.flags & el::flag::MEMO);  // follows the latest child
  EXPECT_TRUE(parent.flags & el::flag::VIRTUAL_BELOW);
}

TEST(El, MemoEqualities) {
  el::a11y::A11y owned;
  owned.more_mut().description = el::CowText(std::string("Close window"));
  el::a11y::A11y borrowed;
  borrowed.more_mut().description = el::CowText::borrowed("Close window");
  EXPECT_EQ(owned, borrowed);
  borrowed.more_mut().invalid = true;
  EXPECT_NE(owned, borrowed);
  EXPECT_NE(owned, el::a11y::A11y());  // one has a boxed part, the other none

  el::a11y::Range r{0, 1, NAN, std::nullopt};
  EXPECT_NE(r, r);  // floats compare as floats

  el::visuals::Outline o{{1, 0, 0, 1}, 2, -2};
  EXPECT_EQ(o, o);

  El corners;
  corners.visual.radius = NAN;  // the four radii of the box apply
  const El copy = corners;
  EXPECT_TRUE(el::visual_memo_equal(corners.visual, copy.visual));
  El nan_background = corners;
  nan_background.visual.background.r = NAN;
  EXPECT_FALSE(el::visual_memo_equal(nan_background.visual, nan_background.visual));
}

TEST(El, LiveBindingsAndInputsNeverCountAsEqual) {
  el::rare::ElCold a;
  EXPECT_EQ(a, el::rare::ElCold());
  el::rare::ElCold with_focus = a;
  with_focus.focus = zevo_zovi::Rc<el::focus::FocusSpec>::make();
  el::rare::ElCold shared_focus = with_focus;
  EXPECT_EQ(with_focus, shared_focus);  // the same focus part
  shared_focus.focus = zevo_zovi::Rc<el::focus::FocusSpec>::make();
  EXPECT_NE(with_focus, shared_focus);  // a rebuilt one counts as changed
}

// How many hold a record besides the test.
using Holders = std::function<long()>;
template <class T>
Holders watch(const zevo_zovi::Rc<T>& rc) {
  return [rc] { return static_cast<long>(rc.strong_count()) - 1; };
}

// Each part an element can own, watched from outside: copies share it, moves (through
// assignments and a parent's growths) hand it on, and dropping the parent gives it back. A
// drop that skipped a part it owns leaves the part held.
TEST(El, DroppedAndMovedElementsReleaseEveryPart) {
  struct Case {
    const char* name;
    Holders (*give)(El& e);
  };
  const Case cases[] = {
      {"text", [](El& e) {
         e.text = el::text_spec::fresh();
         return watch(e.text);
       }},
      {"shared visual box", [](El& e) {
         e.visual.box_mut().border_width = 2;
         return watch(e.visual.shared);
       }},
      {"rare visual fields", [](El& e) {
         e.visual.cold.deref_mut().layer_opacity = 0.5f;
         return watch(e.visual.cold.shared());
       }},
      {"handlers", [](El& e) {
         e.handlers.deref_mut();
         return watch(e.handlers.shared());
       }},
      {"memo record", [](El& e) {
         e.memo = zevo_zovi::Rc<veda::memo::built::Built>::make();
         return watch(e.memo);
       }},
      {"rare fields", [](El& e) {
         e.cold.deref_mut().help = "more";
         return watch(e.cold.shared());
       }},
      {"a child's text", [](El& e) {
         El child = el::text("inside");
         Holders h = watch(child.text);
         e.push_child(std::move(child));
         return h;
       }},
      // The key's and the style's allocations are checked by the leak check of the build.
      {"a long key and a style record, beside a text", [](El& e) {
         e.key_text.assign("a key longer than the twenty-three inline bytes");
         e.style.set_aspect_ratio(1.5f);
         EXPECT_TRUE(e.style.cold);
         e.text = el::text_spec::fresh();
         return watch(e.text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holders holders;
    {
      El parent;
      {
        El e;
        holders = c.give(e);
        EXPECT_EQ(holders(), 1);
        {
          const El copy = e;
          EXPECT_EQ(holders(), 2);
        }
        EXPECT_EQ(holders(), 1);
        El moved = std::move(e);
        El again = El().key("x");
        again = std::move(moved);
        parent.push_child(std::move(again));
        for (int i = 0; i < 40; ++i) parent.push_child(El());
        EXPECT_EQ(holders(), 1);
      }
      EXPECT_EQ(holders(), 1);
    }
    EXPECT_EQ(holders(), 0);
  }
}

// A view built each frame pushes its children into the lists the last frame's view dropped,
// whether an element went whole or its children went first (as flatten drops them).
TEST(El, ARebuiltViewTakesTheChildListsTheLastOneDropped) {
  const auto build = [] {
    El root;
    for (int c = 0; c < 6; ++c) {
      El card;
      for (int l = 0; l < 19; ++l) card.push_child(El().key("leaf"));
      root.push_child(std::move(card));
    }
    return root;
  };
  for (const bool children_first : {false, true}) {
    SCOPED_TRACE(children_first ? "children dropped first" : "dropped whole");
    {
      El last = build();
      if (children_first)
        for (El& card : last.children) card.children.clear();
    }
    const std::size_t before = test_alloc::count();
    const El again = build();
    EXPECT_EQ(test_alloc::count() - before, 0u);
    ASSERT_EQ(again.children.size(), 6u);
    for (const El& card : again.children) {
      ASSERT_EQ(card.children.size(), 19u);
      EXPECT_EQ(card.children.back().key_text, "leaf");
    }
  }
}

TEST(El, TextElement) {
  El t = el::text("Workspaces");
  EXPECT_EQ(t.role, 1);
  ASSERT_TRUE(t.text);
  EXPECT_EQ(t.text->text, "Workspaces");
  EXPECT_EQ(t.text->style.size, 13);
  EXPECT_EQ(t.text->style.weight, 400);
  EXPECT_EQ(t.text->color, (zevo_zovi::Color{1, 1, 1, 1}));
}

}  // namespace

namespace {

TEST(El, SecureTextIsZeroedOnRelease) {
  struct Case {
    const char* name;
    bool secure;
    std::string text;
    bool with_source;
    bool marked_after;
  };
  const Case cases[] = {
      {"short secure text in the inline buffer", true, "HUNTER2", false, false},
      {"long secure text", true, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxHUNTER2", false, false},
      {"secure text and its source", true, "HUNTER2 HUNTER2 HUNTER2 HUNTER2", true, false},
      {"plain text stays as it was", false, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxHUNTER2", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El field = el::text(c.text);
    auto& spec = field.text.make_mut();
    spec.secure = c.secure;
    if (c.with_source) {
      spec.source_map = zevo_zovi::Boxed<el::text_spec::SourceMap>::make();
      spec.source_map->source = c.text;
    }
    test_alloc::watch_frees("HUNTER2");
    field = El();
    EXPECT_EQ(test_alloc::unwatch() > 0, c.marked_after);
  }
}

}  // namespace
