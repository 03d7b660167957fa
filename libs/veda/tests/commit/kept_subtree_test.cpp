// Flatten keeps a subtree whose elements would rebuild its old nodes exactly. Each change
// below lands where such a proof could overlook it (a deep leaf, a parent's flag the leaves
// inherit, a key, a handler, a moved card, boxes that shift): the tree after the change must
// equal one built from scratch in that state, and a node whose box moved must repaint. The
// same changes land in a list long enough that its column replays its last layout.
#include "flatten_rig.hpp"
#include <veda/el/handler_set.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/testkit/kit.hpp>

#include <dudo_veru/text_edit.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using veda::el::El;

constexpr int LEAVES = 4;
// A short list, and one of children enough for its column to replay its layout.
constexpr int CARD_COUNTS[] = {5, 40};
constexpr std::uint16_t HIDDEN_BIT = 1 << 9;  // the element and its subtree are not shown

struct KeepApp {
  int cards = 5;
  std::string deep_text = "deep";
  std::string deep_key = "c2l3";
  float deep_width = 0;  // 0: its own width
  bool deep_pressable = false;
  bool deep_coloured = false;
  bool deep_background = false;
  std::uint16_t deep_flags = 0;  // element flags of the deep leaf
  bool deep_wrapped = false;
  float deep_size = 0;  // 0: the default font size
  bool card_hidden = false;
  bool card_button = false;
  bool swapped = false;  // cards 2 and 3 trade places
  float spacer = 0;      // a box above the cards that pushes them down
  bool all_pressable = false;  // every leaf takes presses, through a closure made afresh per build
  float press_scale = 0;       // 0: none; else every leaf's
  bool deep_box = false;        // the deep leaf is a plain box instead of a text
  bool deep_box_child = false;  // that box holds a text
  std::optional<veda::el::Elide> deep_elide;  // cut to its width with an ellipsis
  bool deep_faded = false;                    // cut to its width with a fade
  float deep_weight = 0;                      // 0: the default weight
  float deep_height = 0;                      // 0: its own height
  float deep_pad = 0;                         // left padding
  bool deep_rigid = false;                    // does not shrink
  float deep_reveal = -1;                     // seconds a newly shown word takes; negative: none
  bool deep_grows = false;                    // takes the row's free room
  std::string pressed;                        // the key of the last leaf pressed
  int first_edits = 0;                        // edits of card 0's first leaf; 0: none
  int card1_leaves = LEAVES;                  // card 1's leaf count
  bool memo_card = false;                     // a memoised card follows card 1
  bool field = false;                         // card 1 ends with a text field
  dudo_veru::TextEdit note{""};               // what the field edits
  // Applied to every leaf text as it is built, with the count of builds so far.
  std::function<void(El&, int)> leaf_tweak;
  int builds = 0;
  // The memoised card, one record for every build.
  El memo = veda::testing_rig::memo_el(21, El().key("m"), {veda::el::text("m-0").key("m0"), veda::el::text("m-1").key("m1")});
};

// A one-line field that edits the app's note.
El note_field() {
  El field = El().key("field");
  field.style.set_width(flexgrid::Dim::length(120));
  field.style.set_height(flexgrid::Dim::length(24));
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [](veda::States s) { return &s.as<KeepApp>().note; });
  field.cold.deref_mut().input = std::move(spec);
  field.role = 5;  // "textbox"
  return field;
}

El deep_leaf(const KeepApp& a) {
  if (a.deep_box) {
    El box = El().key(a.deep_key);
    if (a.deep_box_child) box.push_child(veda::el::text(a.deep_text));
    return box;
  }
  El t = veda::el::text(a.deep_text).key(a.deep_key);
  if (a.deep_width > 0) t.style.set_width(flexgrid::Dim::length(a.deep_width));
  if (a.deep_pressable) t.set_on_press_tx<KeepApp>([](KeepApp&, veda::el::Tx&) {});
  if (a.deep_coloured) t = std::move(t).color({1, 0, 0, 1});
  if (a.deep_background) t.visual.background = {0, 0, 1, 1};
  t.flags |= a.deep_flags;
  if (a.deep_wrapped) t = std::move(t).wrap();
  if (a.deep_size > 0) t.text.make_mut().style.size = a.deep_size;
  if (a.deep_weight > 0) t.text.make_mut().style.weight = a.deep_weight;
  if (a.deep_elide) t.set_elide(*a.deep_elide);
  if (a.deep_faded) t = std::move(t).truncate_fade();
  if (a.deep_height > 0) t.style.set_height(flexgrid::Dim::length(a.deep_height));
  if (a.deep_pad > 0) t.style.set_pad_left(a.deep_pad);
  if (a.deep_rigid) t.style.set_flex_shrink(0);
  if (a.deep_reveal >= 0) t = std::move(t).reveal(a.deep_reveal);
  if (a.deep_grows) t.style.set_grow(1);
  return t;
}

El keep_view(KeepApp& a, veda::runtime::cx::CxCore&) {
  ++a.builds;
  El root;
  root.style.flow = 1;
  if (a.spacer > 0) {
    El spacer = El().key("spacer");
    spacer.style.set_height(flexgrid::Dim::length(a.spacer));
    // Forty cards overflow the window: a shrinking spacer would push nothing.
    spacer.style.set_flex_shrink(0);
    root.push_child(std::move(spacer));
  }
  std::vector<int> order;
  for (int c = 0; c < a.cards; ++c) order.push_back(c);
  if (a.swapped) std::swap(order[2], order[3]);
  for (int c : order) {
    El card = El().key(fmt::format("c{}", c));
    card.style.flow = 1;
    if (c == 2 && a.card_hidden) card.flags |= HIDDEN_BIT;
    if (c == 2 && a.card_button) card.flags |= veda::el::flag::BUTTON;
    El row = El().key(fmt::format("r{}", c));
    for (int l = 0; l < (c == 1 ? a.card1_leaves : LEAVES); ++l) {
      std::string words = fmt::format("t{}-{}", c, l);
      if (c == 0 && l == 0 && a.first_edits > 0) words += fmt::format(" edit {}", a.first_edits);
      El leaf = c == 2 && l == 3 ? deep_leaf(a) : veda::el::text(std::move(words)).key(fmt::format("c{}l{}", c, l));
      // A closure that holds state: the kit shares no set of these across builds.
      if (a.all_pressable)
        leaf.set_on_press_tx<KeepApp>([c, l](KeepApp& s, veda::el::Tx&) { s.pressed = fmt::format("c{}l{}", c, l); });
      if (a.press_scale > 0) leaf.handlers.deref_mut().press_scale = a.press_scale;
      if (a.leaf_tweak && leaf.text) a.leaf_tweak(leaf, a.builds);
      row.push_child(std::move(leaf));
    }
    if (c == 1 && a.field) row.push_child(note_field());
    card.push_child(std::move(row));
    root.push_child(std::move(card));
    if (c == 1 && a.memo_card) root.push_child(a.memo);
  }
  return root;
}

veda::runtime::driver::RuntimeHooks<KeepApp> keep_hooks() {
  veda::runtime::driver::RuntimeHooks<KeepApp> h;
  h.view = &keep_view;
  return h;
}

// The first commit and a second of the same state: from here on the untouched cards are kept.
void commit_twice(veda::testkit::Harness<KeepApp>& kit) {
  kit.step_until_idle(30);
  kit.handle().update([](KeepApp&, veda::el::Tx&) {});
  kit.pump();
  kit.step_until_idle(30);
}

// What the tree shows of every node, beyond the kit's dump: texts and their colours, flags
// the leaves inherit, handlers and backgrounds.
std::string fingerprint(const veda::testkit::Harness<KeepApp>& kit) {
  std::string out = kit.tree_dump();
  for (const auto& n : kit.core.tree.nodes) {
    out += fmt::format("{} key={} hidden={} still={} f1={} f8={} pointer={} title={} handlers={} bg={},{},{},{}",
                       n.path, n.key.value_or("-"), n.hidden, n.still, n.flag_1, n.flag_8, n.pointer_mode, n.title_bar,
                       static_cast<bool>(n.handlers), n.visual.background.r, n.visual.background.g,
                       n.visual.background.b, n.visual.background.a);
    out += fmt::format(" pad={},{},{},{}", n.padding[0], n.padding[1], n.padding[2], n.padding[3]);
    if (n.text) {
      out += fmt::format(" text={} colour={},{},{},{} width={} wrap={} size={} weight={}", n.text->text,
                         n.text->color.r, n.text->color.g, n.text->color.b, n.text->color.a, n.text_width,
                         n.text->wrap, n.text->style.size, n.text->style.weight);
      // How the text is cut to its box, and the size it shows at.
      out += fmt::format(" elide={} mode={} fade={} content={}x{} reveal={}", n.text->elide, n.text->elide_mode,
                         n.text->fade_truncate, n.content[0], n.content[1], n.text->reveal);
      if (n.elision) out += fmt::format(" cut={}+{}", n.elision->keep_end, n.elision->resume);
    }
    out += '\n';
  }
  return out;
}

struct KeepCase {
  const char* name;
  std::function<void(KeepApp&)> start;
  std::function<void(KeepApp&)> change;
  bool untouched_kept = true;  // the change leaves card 0 as it was
};

TEST(KeptSubtree, AChangeThePlainProofCouldMissStillComesThrough) {
  const std::vector<KeepCase> cases = {
      {"nothing", [](KeepApp&) {}, [](KeepApp&) {}},
      {"fresh closures only", [](KeepApp& a) { a.all_pressable = true; }, [](KeepApp&) {}},
      {"every leaf gains a press scale", [](KeepApp& a) { a.all_pressable = true; },
       [](KeepApp& a) { a.press_scale = 0.9f; }, false},
      {"every leaf loses its handlers", [](KeepApp& a) { a.all_pressable = true; },
       [](KeepApp& a) { a.all_pressable = false; }, false},
      {"deep leaf text", [](KeepApp&) {}, [](KeepApp& a) { a.deep_text = "a much longer deep text"; }},
      {"deep leaf same-length text", [](KeepApp&) {}, [](KeepApp& a) { a.deep_text = "deer"; }},
      {"deep leaf three-byte text, last byte", [](KeepApp& a) { a.deep_text = "abc"; },
       [](KeepApp& a) { a.deep_text = "abd"; }},
      {"deep leaf twelve-byte text, middle byte", [](KeepApp& a) { a.deep_text = "twelve bytes"; },
       [](KeepApp& a) { a.deep_text = "twelve-bytes"; }},
      {"deep leaf wraps", [](KeepApp&) {}, [](KeepApp& a) { a.deep_wrapped = true; }},
      {"deep leaf font size", [](KeepApp&) {}, [](KeepApp& a) { a.deep_size = 17; }},
      {"deep leaf weight", [](KeepApp&) {}, [](KeepApp& a) { a.deep_weight = 700; }},
      // A narrow leaf whose layout is cut: the old node holds an elided layout, or gains one.
      {"narrow deep leaf gets elided",
       [](KeepApp& a) {
         a.deep_text = "a deep text far wider than its box";
         a.deep_width = 40;
       },
       [](KeepApp& a) { a.deep_elide = veda::el::Elide::End; }},
      {"elided deep leaf elides elsewhere",
       [](KeepApp& a) {
         a.deep_text = "a deep text far wider than its box";
         a.deep_width = 40;
         a.deep_elide = veda::el::Elide::End;
       },
       [](KeepApp& a) { a.deep_elide = veda::el::Elide::Middle; }},
      {"elided deep leaf widens",
       [](KeepApp& a) {
         a.deep_text = "a deep text far wider than its box";
         a.deep_width = 40;
         a.deep_elide = veda::el::Elide::End;
       },
       [](KeepApp& a) { a.deep_width = 400; }},
      {"elided deep leaf, same text again",
       [](KeepApp& a) {
         a.deep_text = "a deep text far wider than its box";
         a.deep_width = 40;
         a.deep_elide = veda::el::Elide::End;
       },
       [](KeepApp&) {}},
      {"narrow deep leaf fades", [](KeepApp& a) {
         a.deep_text = "a deep text far wider than its box";
         a.deep_width = 40;
       },
       [](KeepApp& a) { a.deep_faded = true; }},
      {"deep leaf flag in the low byte", [](KeepApp&) {}, [](KeepApp& a) { a.deep_flags = veda::el::flag::BUTTON; }},
      {"deep leaf flag in the high byte", [](KeepApp&) {},
       [](KeepApp& a) { a.deep_flags = veda::el::flag::COPY_READ; }},
      {"deep leaf drags the window", [](KeepApp&) {}, [](KeepApp& a) { a.deep_flags = veda::el::flag::WINDOW_DRAG; }},
      {"deep leaf style", [](KeepApp&) {}, [](KeepApp& a) { a.deep_width = 90; }},
      // A padding, a shrink factor (kept apart from the sizes in the packed style) and a
      // height that moves every node laid out after the leaf.
      {"deep leaf padding", [](KeepApp&) {}, [](KeepApp& a) { a.deep_pad = 6; }},
      // A grow factor sits in the packed style's words after its sizes.
      {"deep leaf grows into its row", [](KeepApp&) {}, [](KeepApp& a) { a.deep_grows = true; }},
      {"wrapped deep leaf stops shrinking",
       [](KeepApp& a) {
         for (int i = 0; i < 80; ++i) a.deep_text += " word";
         a.deep_wrapped = true;
       },
       [](KeepApp& a) { a.deep_rigid = true; }},
      {"deep leaf grows taller, the cards after it move", [](KeepApp&) {}, [](KeepApp& a) { a.deep_height = 40; }},
      {"deep leaf key", [](KeepApp&) {}, [](KeepApp& a) { a.deep_key = "renamed"; }},
      // The same words, now shown word by word: only the text record says so.
      {"deep leaf starts revealing its words", [](KeepApp&) {}, [](KeepApp& a) { a.deep_reveal = 0.2f; }},
      {"deep leaf stops revealing its words", [](KeepApp& a) { a.deep_reveal = 0.2f; },
       [](KeepApp& a) { a.deep_reveal = -1; }},
      {"deep leaf gains a handler", [](KeepApp&) {}, [](KeepApp& a) { a.deep_pressable = true; }},
      {"deep leaf colour", [](KeepApp&) {}, [](KeepApp& a) { a.deep_coloured = true; }},
      {"deep leaf background", [](KeepApp&) {}, [](KeepApp& a) { a.deep_background = true; }},
      {"deep box loses its child", [](KeepApp& a) { a.deep_box = a.deep_box_child = true; },
       [](KeepApp& a) { a.deep_box_child = false; }},
      {"deep box gains a child", [](KeepApp& a) { a.deep_box = true; }, [](KeepApp& a) { a.deep_box_child = true; }},
      {"card hidden, leaves inherit it", [](KeepApp&) {}, [](KeepApp& a) { a.card_hidden = true; }},
      {"card flag", [](KeepApp&) {}, [](KeepApp& a) { a.card_button = true; }},
      {"cards trade places", [](KeepApp&) {}, [](KeepApp& a) { a.swapped = true; }},
      {"every card pushed down", [](KeepApp&) {}, [](KeepApp& a) { a.spacer = 30; }},
  };
  for (const int cards : CARD_COUNTS) {
    for (const KeepCase& c : cases) {
      SCOPED_TRACE(fmt::format("{} cards: {}", cards, c.name));
      KeepApp start;
      start.cards = cards;
      c.start(start);
      veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
      commit_twice(kit);
      std::map<std::string, std::pair<std::uint32_t, std::array<float, 4>>> before;
      for (const auto& n : kit.core.tree.nodes) before[n.path] = {n.epoch, n.rect};
      const auto* untouched = kit.node("c0l0");
      ASSERT_NE(untouched, nullptr);
      const void* untouched_text = untouched->text.get();
      const void* untouched_handlers = untouched->handlers.get();

      const auto commits = kit.core.commit.commits;
      kit.handle().update([&](KeepApp& a, veda::el::Tx&) { c.change(a); });
      kit.pump();
      kit.step_until_idle(30);
      ASSERT_GT(kit.core.commit.commits, commits);
      // The untouched card was kept whole: its leaf still holds the old text record.
      EXPECT_EQ(kit.node("c0l0")->text.get() == untouched_text, c.untouched_kept);
      // A kept node answers presses with the set this build made, not the one it was built with.
      if (untouched_handlers != nullptr && kit.node("c0l0")->handlers) {
        EXPECT_NE(kit.node("c0l0")->handlers.get(), untouched_handlers);
      }

      KeepApp fresh_state = start;
      c.change(fresh_state);
      veda::testkit::Harness<KeepApp> fresh{std::move(fresh_state), keep_hooks()};
      fresh.step_until_idle(30);
      EXPECT_EQ(fingerprint(kit), fingerprint(fresh));

      for (const auto& n : kit.core.tree.nodes) {
        const auto it = before.find(n.path);
        if (it == before.end() || it->second.second == n.rect) continue;
        EXPECT_NE(n.epoch, it->second.first) << n.path << " moved but kept its paint revision";
      }
    }
  }
}

// Placing passes over a kept card whose box and slots stand, so a box gone stale behind the
// commit's back stays stale: a dev build compares every box with the whole walk's and stops.
TEST(KeptSubtree, APassedOverBoxThatWentStaleStopsADevBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the comparison is built without NDEBUG only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto stale_then_edit = [] {
    veda::testkit::Harness<KeepApp> kit{KeepApp{}, keep_hooks()};
    commit_twice(kit);
    const_cast<veda::runtime::types::Node*>(kit.node("c4l0"))->rect[0] += 1;
    kit.handle().update([](KeepApp& a, veda::el::Tx&) { a.deep_text = "deer"; });
    kit.pump();
    kit.step_until_idle(30);
  };
  EXPECT_DEATH(stale_then_edit(), "a kept node's box differs");
#endif
}

// Elements equal to their old nodes in value though not in every bit (a static text at
// another address, a zero of the other sign, a line limit of zero, a spec keyed ahead, a slanted
// face) are still kept whole: where the proof's quick word compares are unsure, the whole test
// decides.
TEST(KeptSubtree, AnElementEqualInValueButNotInBitsIsStillKept) {
  // The same words at two addresses, one for odd builds and one for even ones.
  static const char FEATURES[2][9] = {"\"kern\" 1", "\"kern\" 1"};
  static const char FAMILY[2][6] = {"Inter", "Inter"};
  struct Case {
    const char* name;
    std::function<void(El&, int)> tweak;
  };
  const std::vector<Case> cases = {
      {"features at another address",
       [](El& e, int build) { e.text.make_mut().style.features = std::string_view(FEATURES[build % 2]); }},
      {"a named family at another address",
       [](El& e, int build) {
         e.text.make_mut().style.family.v = zevo_zovi::tok::Family::Named{std::string_view(FAMILY[build % 2])};
       }},
      {"letter spacing of either sign of zero",
       [](El& e, int build) { e.text.make_mut().style.letter_spacing = build % 2 == 0 ? 0.0f : -0.0f; }},
      {"a fade width of either sign of zero",
       [](El& e, int build) { e.text.make_mut().fade_width = build % 2 == 0 ? 0.0f : -0.0f; }},
      {"a background alpha of either sign of zero",
       [](El& e, int build) { e.visual.background = {0, 0, 0, build % 2 == 0 ? 0.0f : -0.0f}; }},
      {"a line limit of zero", [](El& e, int) { e.text.make_mut().max_lines = 0; }},
      {"a slanted face", [](El& e, int) {
         e.text.make_mut().style.font_style.v = zevo_zovi::tok::FontStyle::Oblique{12};
       }},
      {"a spec keyed ahead", [](El& e, int) { e.text.make_mut().key_shape(1); }},
  };
  for (const int cards : CARD_COUNTS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} cards: {}", cards, c.name));
      KeepApp start;
      start.cards = cards;
      start.leaf_tweak = c.tweak;
      veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
      commit_twice(kit);
      const std::string last = fmt::format("c{}l1", cards - 1);
      ASSERT_NE(kit.node(last), nullptr);
      const void* text = kit.node(last)->text.get();
      kit.handle().update([](KeepApp& a, veda::el::Tx&) { a.first_edits = 1; });
      kit.pump();
      kit.step_until_idle(30);
      ASSERT_NE(kit.node(last), nullptr);
      EXPECT_EQ(kit.node(last)->text.get(), text) << "an unchanged card was rebuilt";
      KeepApp state = start;
      state.first_edits = 1;
      veda::testkit::Harness<KeepApp> fresh{state, keep_hooks()};
      fresh.step_until_idle(30);
      EXPECT_EQ(fingerprint(kit), fingerprint(fresh));
    }
  }
}

// Cards kept whole while a box above them pushes them down are pressed where they now show,
// through the hit lists the paint build made, and no longer where they were.
TEST(KeptSubtree, AKeptCardPushedDownTakesPressesAtItsNewPlace) {
  for (const int cards : CARD_COUNTS) {
    SCOPED_TRACE(fmt::format("{} cards", cards));
    KeepApp start;
    start.cards = cards;
    start.all_pressable = true;
    veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
    kit.paint_hits = true;
    commit_twice(kit);
    const auto was = kit.rect("c1l0");
    ASSERT_TRUE(was);
    const void* kept_text = kit.node("c1l0")->text.get();

    kit.handle().update([](KeepApp& a, veda::el::Tx&) { a.spacer = 30; });
    kit.pump();
    kit.step_until_idle(30);
    ASSERT_EQ(kit.node("c1l0")->text.get(), kept_text) << "the card was rebuilt, not kept";
    const auto now = kit.rect("c1l0");
    ASSERT_TRUE(now);
    EXPECT_EQ((*now)[1], (*was)[1] + 30);
    const auto press_at = [&](const std::array<float, 4>& r) {
      kit.app().pressed.clear();
      kit.press(r[0] + r[2] / 2, r[1] + r[3] / 2);
      kit.release(r[0] + r[2] / 2, r[1] + r[3] / 2);
      kit.step_until_idle(30);
      return kit.app().pressed;
    };
    EXPECT_EQ(press_at(*now), "c1l0");
    EXPECT_NE(press_at(*was), "c1l0");
  }
}

// A leaf still revealing its words is kept whole while another card changes at every frame:
// its reveal goes on stepping to its end.
TEST(KeptSubtree, ARevealInAKeptCardStepsWhileAnotherCardChanges) {
  for (const int cards : CARD_COUNTS) {
    SCOPED_TRACE(fmt::format("{} cards", cards));
    KeepApp start;
    start.cards = cards;
    start.deep_reveal = 0.2f;
    veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
    kit.step_until_idle(30);
    kit.handle().update([](KeepApp& a, veda::el::Tx&) { a.deep_text = "deep words come one by one"; });
    kit.pump();
    kit.step();
    const auto* deep = kit.node("c2l3");
    ASSERT_NE(deep, nullptr);
    const auto id = deep->id;
    const auto text_size = deep->text->text.size();
    ASSERT_TRUE(kit.core.motion.reveals.contains(id));
    ASSERT_FALSE(std::holds_alternative<veda::runtime::motion::reveal_phase::Idle>(kit.core.motion.reveals.at(id)));
    const void* kept_text = deep->text.get();

    bool revealed = false;
    for (int frame = 0; frame < 300 && !revealed; ++frame) {
      kit.handle().update([](KeepApp& a, veda::el::Tx&) { ++a.first_edits; });
      kit.pump();
      kit.step();
      ASSERT_EQ(kit.node("c2l3")->text.get(), kept_text) << "the revealing card was rebuilt at frame " << frame;
      const auto it = kit.core.motion.reveals.find(id);
      ASSERT_NE(it, kit.core.motion.reveals.end());
      const auto* idle = std::get_if<veda::runtime::motion::reveal_phase::Idle>(&it->second);
      revealed = idle != nullptr && idle->processed == text_size;
    }
    EXPECT_TRUE(revealed);
    EXPECT_EQ(kit.text_of("c0l0"), fmt::format("t0-0 edit {}", kit.app().first_edits));
  }
}

// The committed tree is flattened into its own buffer: a kept subtree at its own place is the
// very node the last commit left there, one that shifts (a neighbour gained or lost nodes) is
// moved like before, a memoised card splices in beside kept cards either way, and the old
// tree apply compared against is left idle for the next commit. Two commits in a row, each
// equal to a tree built from scratch in its state.
TEST(KeptSubtree, AKeptSubtreeAtItsOwnPlaceIsTheNodeTheLastCommitLeft) {
  struct Case {
    const char* name;
    std::function<void(KeepApp&)> start;
    std::function<void(KeepApp&)> change;
    bool in_place;  // the last card's nodes keep their place in the buffer
  };
  const std::vector<Case> cases = {
      {"card 0 edits its first text", [](KeepApp&) {}, [](KeepApp& a) { a.first_edits = 1; }, true},
      {"card 1 gains a leaf, the cards after it shift", [](KeepApp&) {}, [](KeepApp& a) { a.card1_leaves = 6; },
       false},
      {"card 1 loses a leaf, the cards after it shift", [](KeepApp&) {}, [](KeepApp& a) { a.card1_leaves = 2; },
       false},
      {"a memoised card among kept ones, card 0 edits", [](KeepApp& a) { a.memo_card = true; },
       [](KeepApp& a) { a.first_edits = 1; }, true},
      {"a memoised card shifts with its neighbour", [](KeepApp& a) { a.memo_card = true; },
       [](KeepApp& a) { a.card1_leaves = 6; }, false},
      {"a memoised card comes back beside kept cards", [](KeepApp&) {}, [](KeepApp& a) { a.memo_card = true; },
       false},
  };
  for (const int cards : CARD_COUNTS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} cards: {}", cards, c.name));
      KeepApp start;
      start.cards = cards;
      c.start(start);
      veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
      commit_twice(kit);
      const std::string last = fmt::format("c{}l1", cards - 1);
      const auto* was = kit.node(last);
      ASSERT_NE(was, nullptr);
      const void* text = was->text.get();

      KeepApp state = start;
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(fmt::format("commit {}", round + 1));
        const auto change = [&](KeepApp& a) {
          if (round == 0) c.change(a);
          else ++a.first_edits;
        };
        change(state);
        kit.handle().update([&](KeepApp& a, veda::el::Tx&) { change(a); });
        kit.pump();
        kit.step_until_idle(30);
        const auto* now = kit.node(last);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->text.get(), text) << "the last card was rebuilt, not kept";
        if (round == 0) {
          EXPECT_EQ(now == was, c.in_place);
        } else {
          EXPECT_EQ(now, was) << "a card kept at its place moved in the second commit";
        }
        was = now;
        // What the old tree held went with it; only idle nodes wait for the next commit.
        for (const auto& n : kit.core.tree.spare)
          ASSERT_TRUE(!n.text && !n.handlers && !n.cold.present() && !n.key && n.path.empty() && !n.text_layout &&
                      !n.input && !n.hover_motion);
        veda::testkit::Harness<KeepApp> fresh{state, keep_hooks()};
        fresh.step_until_idle(30);
        EXPECT_EQ(fingerprint(kit), fingerprint(fresh));
      }
    }
  }
}

// Commits in place while a field in a rebuilt card holds the focus and what was typed: the
// field's old node goes over to the old tree as its new one takes the place, the focus stays
// on its path and typing goes on into the same text.
TEST(KeptSubtree, AFocusedFieldBesideKeptCardsKeepsItsFocusAndItsText) {
  for (const int cards : CARD_COUNTS) {
    SCOPED_TRACE(fmt::format("{} cards", cards));
    KeepApp start;
    start.cards = cards;
    start.field = true;
    veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
    kit.window_focus(true);
    kit.step_until_idle(30);
    const auto* field = kit.node("field");
    ASSERT_NE(field, nullptr);
    const std::string path = field->path;
    kit.handle().update([](KeepApp&, veda::el::Tx& tx) { tx.focus("field", true); });
    kit.pump();
    kit.step_until_idle(30);
    ASSERT_TRUE(kit.core.keyboard.focus.focus.focused);
    ASSERT_EQ(kit.core.keyboard.focus.focus.path, path);
    kit.type_text("ab");
    kit.step_until_idle(30);
    const void* kept_text = kit.node("c2l0")->text.get();
    for (int edit = 1; edit <= 3; ++edit) {
      kit.handle().update([](KeepApp& a, veda::el::Tx&) { ++a.first_edits; });
      kit.pump();
      kit.step_until_idle(30);
      ASSERT_EQ(kit.node("c2l0")->text.get(), kept_text) << "card 2 was rebuilt at edit " << edit;
      ASSERT_TRUE(kit.core.keyboard.focus.focus.focused);
      EXPECT_EQ(kit.core.keyboard.focus.focus.path, path);
    }
    kit.type_text("c");
    kit.step_until_idle(30);
    EXPECT_EQ(std::string(kit.app().note.text.view()), "abc");
    EXPECT_EQ(kit.text_of("c0l0"), fmt::format("t0-0 edit {}", kit.app().first_edits));
    EXPECT_EQ(kit.core.keyboard.focus.focus.path, path);
  }
}

// What the passes after a commit keep about the whole tree (the summary's tally and the
// summary, the sticky records, paint's subtree ends and ids) as a full pass over the tree
// finds it.
void expect_whole_tree_facts(veda::testkit::Harness<KeepApp>& kit) {
  namespace prune = veda::runtime::commit::prune;
  auto& core = kit.core;
  veda::runtime::types::TreeFacts full;
  prune::Summary whole = prune::summarise(core.tree.nodes, &full);
  whole.summary.positioned = core.tree.summary.positioned;  // pending scroll requests, not nodes
  EXPECT_EQ(core.tree_facts.tally, full.tally);
  EXPECT_TRUE(core.tree.summary == whole.summary);
  EXPECT_EQ(core.tree_facts.tally_commits, core.commit.commits);
  const auto frames = core.scroll.sticky_frame;
  const auto shifts = core.scroll.stick_shift;
  core.fill_sticky_lists();
  EXPECT_TRUE(frames == core.scroll.sticky_frame);
  EXPECT_EQ(shifts, core.scroll.stick_shift);
  const auto& nodes = core.tree.nodes;
  std::vector<std::size_t> ends(nodes.size(), 0);
  for (std::size_t i = nodes.size(); i-- > 0;) {
    ends[i] = std::max(ends[i], i + 1);
    if (const auto p = nodes[i].parent; p && *p < i) ends[*p] = std::max(ends[*p], ends[i]);
  }
  EXPECT_EQ(core.paint.tables.ends, ends);
  ASSERT_EQ(core.paint.painted_ids.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(core.paint.painted_ids[i], nodes[i].id) << i;
}

// A commit that kept the tree's shape moves what the passes after it keep about the whole
// tree by its changed nodes alone; one that changed the shape counts afresh. Either way the
// result is what a full pass finds, in the commit that made the change and once settled.
TEST(KeptSubtree, ACommitThatKeepsTheShapeCarriesTheWholeTreeFactsOver) {
  struct Case {
    const char* name;
    void (*change)(KeepApp&);
    bool same_shape;
  };
  const Case cases[] = {
      {"a text edited", [](KeepApp& a) { a.first_edits = 1; }, true},
      {"a leaf takes presses", [](KeepApp& a) { a.deep_pressable = true; }, true},
      {"a leaf gains a background", [](KeepApp& a) { a.deep_background = true; }, true},
      {"a leaf reveals its words", [](KeepApp& a) { a.deep_reveal = 0.2f; }, true},
      {"a card becomes a button", [](KeepApp& a) { a.card_button = true; }, true},
      {"a card gains a leaf", [](KeepApp& a) { a.card1_leaves = LEAVES + 1; }, false},
      {"cards trade places", [](KeepApp& a) { a.swapped = true; }, false},
  };
  for (const int cards : CARD_COUNTS)
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} cards: {}", cards, c.name));
      KeepApp start;
      start.cards = cards;
      veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
      commit_twice(kit);
      expect_whole_tree_facts(kit);
      const auto commits = kit.core.commit.commits;
      kit.handle().update([&](KeepApp& a, veda::el::Tx&) { c.change(a); });
      kit.pump();
      kit.step();
      ASSERT_EQ(kit.core.commit.commits, commits + 1);
      EXPECT_EQ(kit.core.commit.changed.same_shape, c.same_shape);
      expect_whole_tree_facts(kit);
      kit.step_until_idle(30);
      expect_whole_tree_facts(kit);
    }
}

// Each record the one-text commit carries over, made wrong behind its back, stops a build
// with assertions: the carried records are checked against a full pass there.
TEST(KeptSubtree, ACarriedWholeTreeFactThatIsWrongStopsADevBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the comparison is built without NDEBUG only";
#else
  struct Case {
    const char* name;
    void (*spoil)(veda::runtime::RuntimeCore&);
    const char* message;
  };
  const Case cases[] = {
      {"the tally", [](veda::runtime::RuntimeCore& core) { ++core.tree_facts.tally[5]; },
       "differs from a count of the tree"},
      {"a sticky record", [](veda::runtime::RuntimeCore& core) { core.scroll.sticky_frame.back().lower += 1; },
       "changed list missed has another record"},
      {"a painted id", [](veda::runtime::RuntimeCore& core) { core.paint.painted_ids.back() += 1000; },
       "changed list missed has another id"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edit_one_text = [&c] {
      KeepApp start;
      start.cards = 5;
      veda::testkit::Harness<KeepApp> kit{start, keep_hooks()};
      commit_twice(kit);
      c.spoil(kit.core);
      kit.handle().update([](KeepApp& a, veda::el::Tx&) { a.first_edits = 1; });
      kit.pump();
      kit.step();
    };
    EXPECT_DEATH(edit_one_text(), c.message);
  }
#endif
}

}  // namespace
