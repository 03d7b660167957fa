// What reaches the focused field: pastes (plain or as HTML by the field's kind; a read made
// for another field is dropped; with no field the window's handler), input-method events, the
// composition a focus change or the loss of key status commits, and clipboard read answers.
#include <veda/el/clipboard/content.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <dudo_veru/text_edit.hpp>
#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace act = veda::runtime::input::action;
using veda::clipboard::ClipboardContent;

struct Fields {
  dudo_veru::TextEdit a;
  dudo_veru::TextEdit b;
  std::vector<std::string> window_pastes;
  std::vector<std::string> reads;
  int app_ime = 0;
  bool dialog = false;
  std::vector<std::string> heard;
};

veda::el::El ps_field(std::string key, dudo_veru::TextEdit Fields::*edit) {
  veda::el::El field;
  field.style.set_width(flexgrid::Dim::length(200));
  field.style.set_height(flexgrid::Dim::length(28));
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [edit](veda::States s) { return &(s.as<Fields>().*edit); });
  field.cold.deref_mut().input = std::move(spec);
  return std::move(field).key(std::move(key));
}

veda::el::El fields_view(Fields& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.push_child(ps_field("a", &Fields::a));
  root.push_child(ps_field("b", &Fields::b));
  veda::el::PasteFn paste;
  paste.handler = veda::el::handlers::share<void(veda::States, const ClipboardContent&, veda::el::Tx&)>(
      [](veda::States s, const ClipboardContent& c, veda::el::Tx&) {
        s.as<Fields>().window_pastes.emplace_back(c.text.view());
      });
  root.handlers.deref_mut().paste = std::move(paste);
  if (app.dialog) {
    veda::el::El dialog;
    dialog.style.set_width(flexgrid::Dim::length(100));
    dialog.style.set_height(flexgrid::Dim::length(100));
    root.push_child(std::move(dialog).key("dialog").modal<Fields>(
        [](Fields& f) {
          f.heard.push_back("dismiss");
          f.dialog = false;
        },
        true));
  }
  return root;
}

struct FieldsKit : veda::testkit::Harness<Fields> {
  FieldsKit() : Harness(Fields{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Fields> hooks() {
    veda::runtime::driver::RuntimeHooks<Fields> h;
    h.view = &fields_view;
    h.on_ime = [](veda::runtime::driver::StateRef s, const dudo_veru::ime::Ime&, veda::el::Tx&) {
      ++static_cast<Fields*>(s.value)->app_ime;
      return true;
    };
    return h;
  }
  void focus(std::optional<std::string_view> key) {
    core.keyboard.focus.focus = key ? veda::runtime::input::focus_machine::Focus{true, false, std::nullopt,
                                                                                 node(*key)->path}
                                    : veda::runtime::input::focus_machine::Focus{};
  }
  void paste_for(std::optional<std::string_view> target, ClipboardContent content) {
    act::Paste p;
    p.content = std::move(content);
    if (target) p.target = act::PasteTarget{target->empty() ? std::nullopt : std::optional(node(*target)->path)};
    queue(act::Action{std::move(p)});
    step();
  }
  void ime(dudo_veru::ime::Ime event) {
    Harness::ime(std::move(event));
    step();
  }
};

ClipboardContent plain(std::string_view text) {
  ClipboardContent c;
  c.text = dudo_veru::Wiped(text);
  return c;
}

TEST(PasteRoute, APasteReachesTheFocusedFieldOrTheWindowAndStaleReadsAreDropped) {
  struct Case {
    const char* name;
    std::optional<std::string_view> focus;
    std::optional<std::string_view> read_for;  // "": the window; none: wherever focus is
    std::string a, b;
    std::vector<std::string> window;
  };
  const Case cases[] = {
      {"into the focused field", "a", std::nullopt, "hello", "", {}},
      {"read for A, focus now on B", "b", "a", "", "", {}},
      {"read for B, focus on B", "b", "b", "", "hello", {}},
      {"nothing focused: the window", std::nullopt, std::nullopt, "", "", {"hello"}},
      {"read for the window, a field focused since", "a", "", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsKit kit;
    kit.focus(c.focus);
    kit.paste_for(c.read_for, plain("hello"));
    EXPECT_EQ(std::string(kit.app().a.text.view()), c.a);
    EXPECT_EQ(std::string(kit.app().b.text.view()), c.b);
    EXPECT_EQ(kit.app().window_pastes, c.window);
  }
}

TEST(PasteRoute, HtmlInsertsItsTextIntoPlainAndRichFields) {
  for (const bool rich : {false, true}) {
    SCOPED_TRACE(rich);
    FieldsKit kit;
    kit.app().a.rich = rich;
    kit.focus("a");
    ClipboardContent c = plain("bold");
    c.html = dudo_veru::Wiped("<b>bold</b>");
    kit.paste_for(std::nullopt, std::move(c));
    EXPECT_EQ(std::string(kit.app().a.text.view()), "bold");  // the markup never shows as text
    EXPECT_EQ(kit.app().a.marks.empty(), !rich);             // a rich field keeps the bold
  }
}

dudo_veru::ime::Ime preedit(std::string_view text) {
  return dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped(text), std::nullopt, {}}};
}

TEST(ImeRoute, CompositionsReachTheFocusedFieldAndStateChangesTheApp) {
  FieldsKit kit;
  kit.focus("a");
  kit.ime(preedit(""));  // nothing is composing: dropped
  EXPECT_FALSE(kit.app().a.is_composing());
  kit.ime(preedit("ka"));
  EXPECT_TRUE(kit.app().a.is_composing());
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Commit{dudo_veru::Wiped("か")}});
  EXPECT_FALSE(kit.app().a.is_composing());
  EXPECT_EQ(std::string(kit.app().a.text.view()), "か");
  EXPECT_EQ(kit.app().app_ime, 0);
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Disabled{}});
  kit.focus(std::nullopt);
  kit.ime(preedit("x"));  // no field: the app's own composition
  EXPECT_EQ(kit.app().app_ime, 2);
}

TEST(ImeRoute, LeavingAFieldOrTheWindowCommitsItsComposition) {
  struct Case {
    const char* name;
    bool by_focus;  // else the window loses key status
  };
  const Case cases[] = {{"focus moves to B", true}, {"key status lost", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsKit kit;
    kit.focus("a");
    kit.ime(preedit("ka"));
    ASSERT_TRUE(kit.app().a.is_composing());
    if (c.by_focus)
      kit.queue(act::Action{act::Focus{kit.node("b")->path}});
    else
      kit.queue(act::Action{act::ImeCommit{}});
    kit.step();
    EXPECT_FALSE(kit.app().a.is_composing());
    EXPECT_EQ(std::string(kit.app().a.text.view()), "ka");
  }
}

TEST(FieldScript, TypeIntoTwoFieldsTabBetweenThemThenOpenAndDismissADialog) {
  using dudo_veru::keys::Key;
  using dudo_veru::keys::KeyEvent;
  FieldsKit kit;
  kit.set_key([](veda::runtime::driver::StateRef s, const KeyEvent& e, const dudo_veru::keys::Mods&) {
    const auto* c = std::get_if<Key::Command>(&e.key.v);
    if (!c || c->character != U'd') return false;
    static_cast<Fields*>(s.value)->dialog = true;
    return true;
  });
  const auto press = [&](Key k, dudo_veru::keys::Mods m = {}) {
    kit.key(KeyEvent{std::move(k), m});
    kit.step();
  };
  const auto at = [&] { return kit.focused().value_or("-"); };
  press(Key{Key::Tab{}});
  EXPECT_EQ(at(), kit.node("a")->path);
  kit.type_text("hi");
  kit.step();
  press(Key{Key::Tab{}});
  EXPECT_EQ(at(), kit.node("b")->path);
  kit.type_text("yo");
  kit.step();
  press(Key{Key::Command{U'd'}}, {.cmd = true});
  ASSERT_TRUE(kit.core.keyboard.modal.has_value());
  EXPECT_EQ(at(), kit.node("dialog")->path);
  press(Key{Key::Escape{}});
  kit.step();
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"dismiss"}));
  EXPECT_FALSE(kit.core.keyboard.modal.has_value());
  EXPECT_EQ(at(), kit.node("b")->path);
  EXPECT_EQ(std::string(kit.app().a.text.view()), "hi");
  EXPECT_EQ(std::string(kit.app().b.text.view()), "yo");
}

TEST(ClipboardReads, AnAnswerReachesItsReadOnceAndAnUnknownOneNothing) {
  FieldsKit kit;
  kit.core.latched.clipboard_reads.emplace_back(
      7, veda::el::handlers::share<void(veda::States, const ClipboardContent&, veda::el::Tx&)>(
             [](veda::States s, const ClipboardContent& c, veda::el::Tx&) {
               s.as<Fields>().reads.emplace_back(c.text.view());
             }));
  for (const std::uint64_t id : {8u, 7u, 7u}) kit.queue(act::Action{act::ClipboardRead{plain("x"), id}});
  kit.step();
  EXPECT_EQ(kit.app().reads, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(kit.core.latched.clipboard_reads.empty());
}

}  // namespace
