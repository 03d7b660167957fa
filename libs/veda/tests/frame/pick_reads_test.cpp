#include <veda/runtime/core.hpp>

#include <veda/host/clipboard/memory.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/driver.hpp>
#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using veda::States;
using veda::el::Tx;
using veda::el::tx::Picked;
using veda::el::tx::PickRead;
using veda::runtime::RuntimeCore;
namespace act = veda::runtime::input::action;

struct PickApp {
  int focus_calls = 0;
  std::vector<bool> focus_seen;
};

// A runtime with hand-built nodes, last frame's paint records and a driver over a small app.
struct PickCore : ::testing::Test {
  RuntimeCore core{true, nullptr, 400, 300, 1};
  PickApp app;
  veda::runtime::driver::RuntimeHooks<PickApp> hooks;
  veda::runtime::driver::AppRefMut<PickApp> driver{app, hooks};

  veda::runtime::Node& add(std::string path, std::optional<std::string> key, std::optional<std::size_t> parent,
                           std::array<float, 4> rect) {
    auto& node = core.tree.nodes.emplace_back();
    node.path = std::move(path);
    node.key = std::move(key);
    node.parent = parent;
    node.id = core.tree.nodes.size();
    node.rect = rect;
    core.paint.records.emplace_back();
    core.paint.records.back().drawn = true;
    core.paint.records.back().opacity = 1;
    return node;
  }
  // root fills the window; panel holds button; other sits beside panel; ghost was painted
  // at opacity 0.
  void build_tree() {
    add("root", "root", std::nullopt, {0, 0, 400, 300});
    add("root/panel", "panel", 0, {0, 0, 200, 100});
    add("root/panel/button", "button", 1, {10, 10, 110, 60});
    add("root/other", "other", 0, {200, 0, 400, 100});
    add("root/ghost", "ghost", 0, {300, 200, 400, 300});
    core.paint.records[4].opacity = 0;
    core.tree.index.rebuild(core.tree.nodes);
  }
  std::optional<std::string> key_at(std::optional<std::string_view> within, bool hidden, float x, float y) {
    auto picked = core.element_at_within(within, hidden, {x, y});
    if (!picked) return std::nullopt;
    return picked->key;
  }
  void latch(Tx& tx) { core.latch_after_picks(driver, driver.states(), tx); }
};

using PickAnswer = std::function<void(States, const std::optional<Picked>&, Tx&)>;

PickRead pick_at(float x, float y, PickAnswer answer) {
  PickRead read;
  read.point = {x, y};
  read.answer = zevo_zovi::Rc<std::optional<PickAnswer>>::make(std::move(answer));
  return read;
}

TEST_F(PickCore, ElementAtWithinFindsTheTopmostQualifyingElement) {
  build_tree();
  struct Case {
    const char* name;
    std::optional<std::string_view> within;
    bool include_hidden;
    std::array<float, 2> point;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"the later node is painted on top", std::nullopt, false, {20, 20}, "button"},
      {"the right edge lies outside", std::nullopt, false, {110, 20}, "panel"},
      {"within a key", "panel", false, {20, 20}, "button"},
      {"within a path", "root/panel", false, {150, 50}, "panel"},
      {"within a sibling excludes the point's elements", "other", false, {20, 20}, std::nullopt},
      {"within a name no element has", "nowhere", false, {20, 20}, std::nullopt},
      {"opacity 0 is passed over", std::nullopt, false, {350, 250}, "root"},
      {"opacity 0 counts with include hidden", std::nullopt, true, {350, 250}, "ghost"},
      {"outside the window", std::nullopt, false, {500, 500}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_at(c.within, c.include_hidden, c.point[0], c.point[1]), c.key);
  }
  auto picked = core.element_at_within(std::nullopt, false, {20, 20});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->path, "root/panel/button");
}

TEST_F(PickCore, ElementAtWithinSkipsWhatWasNotPaintedOrIsLeaving) {
  build_tree();
  // Undrawn nodes and nodes under an exiting subtree give way to what lies beneath.
  core.paint.records[2].drawn = false;
  EXPECT_EQ(key_at(std::nullopt, false, 20, 20), "panel");
  core.paint.records[2].drawn = true;
  core.tree.exit_mask.flags = {0, 1, 0, 0, 0};
  core.tree.exit_mask.count = 5;
  core.tree.exit_mask.generation = core.commit.store_generation;
  EXPECT_EQ(key_at(std::nullopt, false, 20, 20), "root");
  // Records of another tree say nothing about this one.
  core.tree.exit_mask = {};
  core.paint.records.pop_back();
  EXPECT_EQ(key_at(std::nullopt, false, 20, 20), std::nullopt);
}

TEST_F(PickCore, ElementAtWithinFollowsThePaintOrder) {
  build_tree();
  // Panel painted last: it covers the button.
  core.paint.order = {0, 2, 3, 4, 1};
  EXPECT_EQ(key_at(std::nullopt, false, 20, 20), "panel");
}

// A pick asks the hit shape that hover and pointer observation ask: the parent's clip cuts
// the box, and a turned node answers only inside its rotated outline.
TEST_F(PickCore, ElementAtWithinTestsTheNodesHitShape) {
  build_tree();
  // The panel clips its content to its top half (device pixels at scale 1).
  core.hit.clips.resize(core.tree.nodes.size());
  core.hit.clips[1].screen_clip = std::array<float, 4>{0, 0, 200, 50};
  // "other" is a 100-point square turned 45 degrees about its top-left corner at (300, 0):
  // its laid-out box is the turned square's bounds.
  const float c = std::sqrt(0.5f);
  auto& other = core.tree.nodes[3];
  other.rect = {300 - 100 * c, 0, 300 + 100 * c, 200 * c};
  veda::runtime::input::hit::TurnHit turn;
  turn.clip = veda::runtime::input::hit::UNBOUNDED_CLIP;
  turn.m00 = c;
  turn.m01 = -c;
  turn.m10 = c;
  turn.m11 = c;
  turn.tx = 300;
  core.hit.turns = {turn};
  core.hit.clips[3].turn = 1;
  core.hit.clips[3].unturned = std::array<float, 4>{0, 0, 100, 100};
  struct Case {
    const char* name;
    std::array<float, 2> point;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"inside the button and the panel's clip", {20, 20}, "button"},
      {"inside the button, below the panel's clip", {20, 55}, "panel"},
      {"inside the turned outline", {300, 70}, "other"},
      {"inside the turned bounds, outside the outline", {360, 10}, "root"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(key_at(std::nullopt, false, k.point[0], k.point[1]), k.key);
  }
}

TEST_F(PickCore, TwoPicksAtOnePointAreBothAnsweredInOrder) {
  build_tree();
  std::vector<std::string> heard;
  Tx tx;
  tx.pick_reads.push_back(pick_at(20, 20, [&](States, const std::optional<Picked>& p, Tx&) {
    heard.push_back("first " + (p ? *p->key : std::string("none")));
  }));
  tx.pick_reads.push_back(pick_at(20, 20, [&](States, const std::optional<Picked>& p, Tx&) {
    heard.push_back("second " + (p ? *p->key : std::string("none")));
  }));
  core.commit.rebuild = false;
  core.run_pick_reads(driver, driver.states(), tx);
  EXPECT_EQ(heard, (std::vector<std::string>{"first button", "second button"}));
  EXPECT_TRUE(tx.pick_reads.empty());
  EXPECT_TRUE(core.commit.rebuild);
}

TEST_F(PickCore, APickIsAnsweredOnceAndPicksRaisedByAnswersWait) {
  build_tree();
  int calls = 0;
  Tx tx;
  PickRead read = pick_at(150, 50, [&](States, const std::optional<Picked>& p, Tx& inner) {
    ++calls;
    EXPECT_EQ(p->key, "panel");
    inner.pick_reads.push_back(pick_at(1, 1, [](States, const std::optional<Picked>&, Tx&) {}));
  });
  // The same cell asked twice: its callback runs for the first only.
  tx.pick_reads.push_back(read);
  tx.pick_reads.push_back(read);
  core.run_pick_reads(driver, driver.states(), tx);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(read.answer->has_value());
  EXPECT_TRUE(tx.pick_reads.empty());
  ASSERT_EQ(core.frame.pending.pick_reads.size(), 1u);
  EXPECT_EQ(core.frame.pending.pick_reads[0].point, (std::array<float, 2>{1, 1}));

  // A callback already taken is skipped without asking for a commit.
  core.commit.rebuild = false;
  Tx again;
  again.pick_reads.push_back(read);
  core.run_pick_reads(driver, driver.states(), again);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(core.commit.rebuild);
}

TEST_F(PickCore, OfTwoAppCommandsTheLargerWinsAndNoneNeverOverrides) {
  struct Case {
    std::vector<std::uint8_t> commands;
    std::uint8_t pending;
  };
  const Case cases[] = {
      {{3, 5}, 5}, {{5, 3}, 5}, {{5, 255}, 5}, {{255, 4}, 4}, {{7, 7}, 7}, {{255}, 255}, {{0, 255, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.commands.begin(), c.commands.end())));
    core.latched.app_command = 255;
    for (std::uint8_t command : c.commands) {
      Tx tx;
      tx.app_command = command;
      latch(tx);
      EXPECT_EQ(tx.app_command, 255);
    }
    EXPECT_EQ(core.latched.app_command, c.pending);
  }
}

veda::file_dialog::Call dialog(veda::file_dialog::FileDialogKind kind, std::vector<std::string>* results) {
  veda::file_dialog::Call call;
  call.options.kind = kind;
  call.callback = veda::el::Fn<void(States, const veda::file_dialog::FileDialogResult&, Tx&)>::make(
      [results](States, const veda::file_dialog::FileDialogResult& r, Tx&) {
        const auto* e = std::get_if<veda::file_dialog::FileDialogError>(&r);
        results->push_back(e ? e->message : std::string("path"));
      });
  return call;
}

// The refusals queued as file-dialog results, as (id, text).
std::vector<std::pair<std::uint64_t, std::string>> refusals(const RuntimeCore& core) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& q : core.frame.actions.items())
    if (const auto* f = std::get_if<act::FileDialog>(&q.action.v))
      if (const auto* e = std::get_if<veda::file_dialog::FileDialogError>(&f->answer)) out.emplace_back(f->id, e->message);
  return out;
}

TEST_F(PickCore, OneFileDialogAtATimeAndNoneFromAnOverlay) {
  core.frame.trace_channels.emplace();  // the event log records the trace events
  std::vector<std::string> results;
  Tx tx;
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(
      dialog(veda::file_dialog::FileDialogKind::Save, &results)));
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(
      dialog(veda::file_dialog::FileDialogKind::Open, &results)));
  latch(tx);
  EXPECT_TRUE(tx.file_dialog_calls.empty());
  ASSERT_TRUE(core.host.file_dialog);
  EXPECT_EQ(core.host.file_dialog->id, 1u);
  EXPECT_EQ(core.host.file_dialog->kind, veda::file_dialog::FileDialogKind::Save);
  EXPECT_EQ(refusals(core), (std::vector<std::pair<std::uint64_t, std::string>>{{2, "a file dialog is already open"}}));
  EXPECT_EQ(core.event_log, (std::vector<std::string>{"file-dialog:open:save", "file-dialog:busy"}));
  // Both callbacks wait under their ids for the answers.
  ASSERT_EQ(core.latched.file_dialog_callbacks.size(), 2u);
  EXPECT_EQ(core.latched.file_dialog_callbacks[1].first, 2u);

  RuntimeCore panel{true, nullptr, 200, 100, 1};
  panel.overlay = true;
  panel.frame.trace_channels.emplace();
  Tx from_overlay;
  from_overlay.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(
      dialog(veda::file_dialog::FileDialogKind::Open, &results)));
  from_overlay.file_dialog_calls.emplace_back();  // an emptied cell is passed over
  panel.latch_after_picks(driver, driver.states(), from_overlay);
  EXPECT_FALSE(panel.host.file_dialog);
  EXPECT_EQ(refusals(panel), (std::vector<std::pair<std::uint64_t, std::string>>{{1, "overlays cannot open file dialogs"}}));
  EXPECT_EQ(panel.event_log, (std::vector<std::string>{"file-dialog:overlay"}));
  EXPECT_TRUE(results.empty());  // answers come through the queued results, not at once
}

TEST_F(PickCore, ClipboardRequestsLatchInTheirOrder) {
  auto read_fn = [] {
    return veda::runtime::latch::ClipboardReadFn::make(
        [](States, const veda::clipboard::ClipboardContent&, Tx&) {});
  };
  Tx tx;
  tx.copy.emplace();
  tx.copy->text = dudo_veru::Wiped(std::string("first"));
  tx.clipboard_reads.push_back(read_fn());
  tx.clipboard_reads.emplace_back();  // a read whose callback is gone takes no id
  tx.clipboard_reads.push_back(read_fn());
  latch(tx);
  ASSERT_TRUE(core.clipboard);
  EXPECT_EQ(core.clipboard->content.text.view(), "first");
  EXPECT_EQ(core.latched.clipboard_read_ids, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(tx.clipboard_reads.empty());

  // A later write replaces the pending one; a clear drops it and asks the host to clear.
  Tx second;
  second.copy.emplace();
  second.copy->text = dudo_veru::Wiped(std::string("second"));
  latch(second);
  EXPECT_EQ(core.clipboard->content.text.view(), "second");
  Tx clear;
  clear.clipboard_clear = true;
  clear.paste = true;
  latch(clear);
  EXPECT_FALSE(core.clipboard);
  EXPECT_TRUE(core.latched.clipboard_clear);
  ASSERT_TRUE(core.latched.paste);
  EXPECT_EQ(core.latched.paste->path, std::nullopt);  // nothing focused: the window
}

// With an in-memory clipboard the transaction's end serves its work: the copy is on the
// board, and the read is answered onto the action queue without a host turn.
TEST_F(PickCore, AnInMemoryClipboardIsServedAtTheTransactionsEnd) {
  veda::clipboard::use_memory(core, std::make_shared<veda::clipboard::MemoryClipboard>());
  Tx tx;
  tx.copy.emplace();
  tx.copy->text = dudo_veru::Wiped(std::string("kept"));
  tx.clipboard_reads.push_back(veda::runtime::latch::ClipboardReadFn::make(
      [](States, const veda::clipboard::ClipboardContent&, Tx&) {}));
  latch(tx);
  EXPECT_FALSE(core.clipboard);
  EXPECT_TRUE(core.latched.clipboard_read_ids.empty());
  const auto board = core.text_input.memory_clipboard->with_board([](const veda::clipboard::Board& b) { return b.content; });
  ASSERT_TRUE(board);
  EXPECT_EQ(board->text.view(), "kept");
  const auto& items = core.frame.actions.items();
  ASSERT_EQ(items.size(), 1u);
  const auto* read = std::get_if<act::ClipboardRead>(&items[0].action.v);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->request, 1u);
  EXPECT_EQ(read->content.text.view(), "kept");
}

// HTML copied without plain text brings its pills' text and ranges along; any other write
// and a clear forget them.
TEST_F(PickCore, CopiedHtmlWithPillsKeepsThePillsForTheirPaste) {
  struct Case {
    const char* name;
    const char* text;
    const char* html;
    bool pills;
  };
  const Case cases[] = {
      {"html with a pill", "", "<p>to <span data-pill=\"Ada\">Ada</span> now</p>", true},
      {"html with plain text too", "to Ada now", "<p>to <span data-pill=\"Ada\">Ada</span> now</p>", false},
      {"html without pills", "", "<p>to Ada now</p>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tx tx;
    tx.copy.emplace();
    tx.copy->text = dudo_veru::Wiped(std::string(c.text));
    tx.copy->html = dudo_veru::Wiped(std::string(c.html));
    latch(tx);
    ASSERT_EQ(core.latched.copied_pills.has_value(), c.pills);
    if (!c.pills) continue;
    const auto& kept = *core.latched.copied_pills;
    EXPECT_EQ(kept.text, "to Ada now");
    ASSERT_EQ(kept.pills.size(), 1u);
    EXPECT_EQ(kept.text.substr(kept.pills[0].first.first, kept.pills[0].first.second - kept.pills[0].first.first),
              "Ada");
    Tx clear;
    clear.clipboard_clear = true;
    latch(clear);
    EXPECT_FALSE(core.latched.copied_pills);
  }
}

TEST_F(PickCore, HostAndRuntimeRequestsLatch) {
  build_tree();
  core.commit.rebuild = false;
  Tx tx;
  tx.host_request = true;
  tx.title_bar_bits = 2;
  tx.window_title = std::pair<std::string, std::string>{"Settings", ""};
  dudo_veru::keys::KeyEvent a, b;
  a.mods.shift = true;
  tx.key_events = {a, b};
  tx.popup_calls.push_back(zevo_zovi::Boxed<veda::popup_menu::Call>::make());
  tx.host_text = "hello";
  latch(tx);
  EXPECT_EQ(core.host.window_request, 1);
  EXPECT_EQ(core.latched.title_bar_bits, 2);
  EXPECT_EQ(core.host.title.state, veda::runtime::window_requests::Title::State::Set);
  EXPECT_EQ(core.host.title.text, "Settings");
  EXPECT_EQ(core.popups.size(), 1u);
  ASSERT_TRUE(core.latched.host_text);
  EXPECT_EQ(core.latched.host_text->text, "hello");
  EXPECT_EQ(core.latched.host_requests, 1u);
  // The synthesized keys are queued as framework-made key actions, in order.
  ASSERT_EQ(core.frame.actions.size(), 2u);
  const auto* first = std::get_if<act::Key>(&core.frame.actions.items()[0].action.v);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->repeat);
  EXPECT_EQ(first->key, a);
  EXPECT_FALSE(core.commit.rebuild);

  // The base bit of the request byte survives a request.
  struct Case {
    std::uint8_t before, after;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{3, 3}}) {
    SCOPED_TRACE(int(c.before));
    core.host.window_request = c.before;
    Tx again;
    again.host_request = true;
    latch(again);
    EXPECT_EQ(core.host.window_request, c.after);
  }
}

TEST_F(PickCore, ModeRequestsAskForACommitOnlyWhenTheyChangeSomething) {
  struct Case {
    const char* name;
    std::uint8_t appearance;
    std::uint8_t smoothing;
    bool dark;
    std::uint8_t smoothing_after;
    bool rebuild;
  };
  // The core starts dark with smoothing 0.
  const Case cases[] = {
      {"nothing asked", 2, 255, true, 0, false},
      {"the current appearance", 1, 255, true, 0, false},
      {"light", 0, 255, false, 0, true},
      {"the current smoothing", 2, 0, true, 0, false},
      {"another smoothing", 2, 1, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore fresh{true, nullptr, 400, 300, 1};
    fresh.commit.rebuild = false;
    Tx tx;
    tx.appearance = c.appearance;
    tx.font_smoothing = c.smoothing;
    fresh.latch_after_picks(driver, driver.states(), tx);
    EXPECT_EQ(fresh.paint.dark, c.dark);
    EXPECT_EQ(fresh.font_smoothing, c.smoothing_after);
    EXPECT_EQ(fresh.commit.rebuild, c.rebuild);
  }
  Tx evict;
  evict.evict_memo_prefixes = {"list"};
  core.commit.rebuild = false;
  latch(evict);
  EXPECT_TRUE(core.commit.rebuild);
  EXPECT_TRUE(evict.evict_memo_prefixes.empty());
}

// Key status changes, with the app's focus hook counting its calls.
struct KeyStatus : PickCore {
  void SetUp() override {
    hooks.on_focus = [](PickApp& a, bool focused) {
      ++a.focus_calls;
      a.focus_seen.push_back(focused);
    };
  }
  std::size_t count_focus_lost() const {
    std::size_t n = 0;
    for (const auto& q : core.frame.actions.items())
      if (const auto* p = std::get_if<act::Physical>(&q.action.v))
        n += std::holds_alternative<veda::input::physical_input::FocusLost>(p->input.v) ? 1 : 0;
    return n;
  }
};

TEST_F(KeyStatus, GainingKeyStatusTwiceRunsTheFocusHookOnce) {
  core.window_focus(driver, true);
  core.window_focus(driver, true);
  EXPECT_EQ(app.focus_calls, 1);
  EXPECT_EQ(core.key_status, 1);
  core.window_focus(driver, false);
  core.window_focus(driver, true);
  EXPECT_EQ(app.focus_seen, (std::vector<bool>{true, false, true}));
}

TEST_F(KeyStatus, LosingKeyStatusResetsInputOnce) {
  core.window_focus(driver, true);
  core.keyboard_options.held_modifiers = 3;
  core.pointer.press.v = std::make_unique<veda::runtime::input::capture::Held>();
  core.window_focus(driver, false);
  EXPECT_EQ(core.key_status, 0);
  EXPECT_TRUE(core.focus_lost);
  EXPECT_TRUE(core.pointer_inactive);
  EXPECT_EQ(core.keyboard_options.held_modifiers, 0);
  EXPECT_EQ(core.pointer.press.tag(), 0);  // the capture is let go
  EXPECT_EQ(count_focus_lost(), 1u);
  // Losing it again while not key changes nothing more and runs no hook.
  core.window_focus(driver, false);
  EXPECT_EQ(count_focus_lost(), 1u);
  EXPECT_EQ(app.focus_calls, 2);
  core.window_focus(driver, true);
  EXPECT_FALSE(core.focus_lost);
  EXPECT_FALSE(core.pointer_inactive);
}

TEST_F(KeyStatus, TheAppRootHearsTheChangeOnceATreeIsInstalled) {
  build_tree();
  auto handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make();
  handlers.make_mut().on_window_focus = veda::el::Fn<void(States, bool, Tx&)>::make([](States, bool, Tx&) {});
  core.tree.nodes[0].handlers = handlers;
  hooks.on_focus = nullptr;  // a hook would ask for a commit first
  auto focus_actions = [&] {
    std::vector<bool> out;
    for (const auto& q : core.frame.actions.items())
      if (const auto* f = std::get_if<act::WindowFocus>(&q.action.v)) out.push_back(f->focused);
    return out;
  };
  core.window_focus(driver, true);  // no commit applied yet
  EXPECT_TRUE(focus_actions().empty());
  core.window_focus(driver, false);
  core.commit.commits = 1;
  core.commit.rebuild = false;
  core.window_focus(driver, true);
  EXPECT_EQ(focus_actions(), (std::vector<bool>{true}));
}

TEST_F(PickCore, BackdropDarkness) {
  build_tree();
  struct Case {
    const char* name;
    zevo_zovi::Color background;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"alpha 0.5 is no backdrop", {0, 0, 0, 0.5f}, std::nullopt},
      {"black", {0, 0, 0, 1}, true},
      {"mid grey is not dark", {0.5f, 0.5f, 0.5f, 1}, false},
      {"dark grey", {0.2f, 0.2f, 0.2f, 0.8f}, true},
      {"saturated blue", {0, 0, 1, 1}, true},
      {"saturated green", {0, 1, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.tree.nodes[0].visual.background = c.background;
    EXPECT_EQ(core.backdrop_dark(), c.dark);
  }
  core.no_backdrop = true;
  EXPECT_EQ(core.backdrop_dark(), std::nullopt);
  RuntimeCore empty{true, nullptr, 400, 300, 1};
  EXPECT_EQ(empty.backdrop_dark(), std::nullopt);
}

TEST_F(PickCore, TakeDragOutScalesByTheZoomAndLeavesNone) {
  veda::runtime::input::capture::DragOutRequest request;
  request.path = "root/file";
  request.rect = {10, 20, 30, 40};
  request.clip = {0, 0, 100, 50};
  request.item.image.emplace();
  request.item.image->placement = {veda::drag_out::DragImagePlacement::Kind::At, 3, 4};
  core.pointer.drag_out = request;
  core.host.content_zoom = 2;
  auto taken = core.take_drag_out();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rect, (std::array<float, 4>{20, 40, 60, 80}));
  EXPECT_EQ(taken->clip, (std::array<float, 4>{0, 0, 200, 100}));
  EXPECT_EQ(taken->item.image->placement.x, 6);
  EXPECT_FALSE(core.pointer.drag_out);
  EXPECT_FALSE(core.take_drag_out());
}

TEST_F(PickCore, TouchedTracksListGrowthMasksOfStoredNodesOnce) {
  build_tree();
  core.motion.grow_tracks[3] = {};  // root/panel/button
  core.motion.grow_tracks[2] = {};  // root/panel
  core.motion.grow_tracks[99] = {};  // not in the store
  const auto tracks = core.touched_tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0], (veda::runtime::latch::TouchedTrack{"root/panel", "mask", true}));
  EXPECT_EQ(tracks[1], (veda::runtime::latch::TouchedTrack{"root/panel/button", "mask", true}));
}

}  // namespace
