#include "fixture.hpp"

#include <veda/a11y/roles.hpp>
#include <veda/a11y/text/long_field.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <base/utf8.hpp>

namespace {

using axtree::Role;
using veda::a11y::roles::Marks;
using veda::a11y::roles::Resolved;
namespace roles = veda::a11y::roles;
namespace node = veda::a11y::node;
using namespace a11y_test;

TEST(Roles, WordsAndMarksResolve) {
  Marks none;
  Marks input;
  input.text_input = true;
  Marks secret_input = input;
  secret_input.secret = true;
  Marks keyed;
  keyed.keyed = true;
  Marks focusable_press;
  focusable_press.pressable = focusable_press.focus_reachable = true;
  Marks default_press = focusable_press;
  default_press.default_button = true;
  Marks text;
  text.has_text = true;
  Marks pressable;
  pressable.pressable = true;
  struct Case {
    std::string_view word;
    Marks marks;
    std::optional<Role> want;
  };
  const Case cases[] = {
      {"textbox", none, std::nullopt},
      {"textbox", keyed, Role::Group},
      {"combobox", input, Role::EditableComboBox},
      {"combobox", secret_input, Role::PasswordInput},
      {"searchbox", input, Role::SearchInput},
      {"group", focusable_press, Role::Button},
      {"group", default_press, Role::DefaultButton},
      {"group", none, std::nullopt},
      {"group", text, Role::Label},
      {"toggle", none, Role::Button},
      {"swatch", default_press, Role::DefaultButton},
      {"sidebar-toggle", none, Role::Button},
      {"separator", none, std::nullopt},
      {"sidebar-grip", pressable, Role::Splitter},
      {"icon", none, std::nullopt},
      {"icon", keyed, Role::Image},
      {"presentation", keyed, std::nullopt},
      {"segment", none, Role::RadioButton},
      {"section-header", none, Role::Heading},
      {"scrollbar", none, Role::Group},      // as an unknown word
      {"Button", default_press, Role::Button},  // unknown: never a default button
      {"custom", none, Role::Group},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(roles::map(c.word, c.marks).get(), c.want);
  }
  EXPECT_EQ(roles::map("none", none).kind, Resolved::Kind::NoneWord);
  EXPECT_EQ(roles::live_default("alert"), axtree::Live::Assertive);
  EXPECT_EQ(roles::live_default("log"), axtree::Live::Polite);
  EXPECT_EQ(roles::live_default("button"), std::nullopt);
  EXPECT_TRUE(roles::ak_meta(Role::DefaultButton).name_from_content);
  EXPECT_FALSE(roles::ak_meta(Role::Button).name_from_content);
  EXPECT_TRUE(roles::ak_meta(Role::Tab).selectable_item);
  EXPECT_EQ(roles::ak_meta(Role::Toolbar).word, "group");
}

TEST(Words, PushTrimsSpacesAndCutsOnACharacterBoundary) {
  std::string words;
  node::push_words(words, "  alpha ");
  node::push_words(words, "   ");
  node::push_words(words, "beta");
  EXPECT_EQ(words, "alpha beta");
  // 397 bytes, then "é" twice: only 3 bytes are left, and the second "é" would split.
  std::string full(397, 'x');
  node::push_words(full, "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(full.size(), 400u);
  EXPECT_EQ(full.substr(397), " \xC3\xA9");
  std::string near(399, 'y');
  node::push_words(near, "more");
  EXPECT_EQ(near.size(), 399u);
}

// Focus is offered where focus routing would take it: not on a focusable element with no
// size, nor on a button unless full keyboard access lets buttons take focus.
TEST_F(Fixture, FocusIsOfferedWhereFocusRoutingTakesIt) {
  show([](Board&) {
    return column({box(100, 20).key("shown").focusable(true), box(0, 0).key("empty").focusable(true),
                   button("save", "Save")});
  });
  struct Case {
    const char* key;
    bool keyboard_access;
    bool offered;
  };
  const Case cases[] = {
      {"shown", false, true}, {"empty", false, false}, {"save", false, false}, {"save", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.keyboard_access ? " with keyboard access" : ""));
    kit.core.controls_take_focus = c.keyboard_access;
    EXPECT_EQ(record(c.key).has(axtree::Action::Focus), c.offered);
  }
}

TEST_F(Fixture, NamesDescriptionsAndLevels) {
  show([](Board&) {
    return column({
        button("plain", "Save"),
        button("repeats", "Save").help("Save the file"),
        button("explains", "Save").help("Stores the document"),
        box(100, 20).key("heading").a11y_role("heading").level(3).label("Title"),
        el::text("Ready").key("static"),
        el::text("Ready").key("static-labelled").label("Status"),
        box(100, 20).key("described").a11y_role("region").description(el::CowText(std::string("Explained"))),
        box(100, 20).a11y_role("textbox").key("keyed-textbox"),
    });
  });
  struct Case {
    std::string key;
    Role role;
    std::optional<std::string> label, value, description;
    std::optional<std::size_t> level;
  };
  const Case cases[] = {
      {"plain", Role::Button, "Save", {}, {}, {}},
      {"repeats", Role::Button, "Save", {}, {}, {}},
      {"explains", Role::Button, "Save", {}, "Stores the document", {}},
      {"heading", Role::Heading, "Title", {}, {}, 2},
      {"static", Role::Label, {}, "Ready", {}, {}},
      {"static-labelled", Role::Label, "Status", "Ready", {}, {}},
      {"described", Role::Region, {}, {}, "Explained", {}},
      {"keyed-textbox", Role::Group, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto r = record(c.key);
    EXPECT_EQ(r.role, c.role);
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.author_id, c.key);
  }
  EXPECT_TRUE(record("plain").has(axtree::Action::Click));
}

// Help marked for overflow speaks only while its text is cut.
TEST_F(Fixture, OverflowHelpSpeaksOnlyWhileItsTextIsCut) {
  const auto labelled = [](std::string key, float width, bool elide, bool overflow_only) {
    el::El t = el::text("A sentence far too long for a narrow box").key(std::move(key));
    t.style.set_width(flexgrid::Dim::length(width));
    t.style.set_height(flexgrid::Dim::length(20));
    if (elide) t.set_elide(el::Elide::End);
    t = std::move(t).help("Whole sentence");
    t.cold.deref_mut().help_reset = overflow_only;
    return t;
  };
  show([&](Board&) {
    return column({labelled("cut", 40, true, true), labelled("fits", 390, true, true),
                   labelled("never cut", 40, false, true), labelled("always", 390, true, false)});
  });
  struct Case {
    const char* key;
    bool speaks;
  };
  const Case cases[] = {{"cut", true}, {"fits", false}, {"never cut", false}, {"always", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto r = record(c.key);
    EXPECT_EQ(r.description, c.speaks ? std::optional<std::string>("Whole sentence") : std::nullopt);
  }
}

TEST_F(Fixture, ContentNameStopsAt400Bytes) {
  show([](Board&) {
    std::vector<el::El> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(el::text(std::string(15, 'a') + "\xC3\xA9 word"));
    el::El list = column(std::move(rows)).key("list").a11y_role("listitem");
    return column({std::move(list)});
  });
  const auto name = node::a11y_content_name(kit.core, at("list"));
  EXPECT_LE(name.size(), 400u);
  EXPECT_GT(name.size(), 390u);
  EXPECT_TRUE(base::utf8::is_valid(name));
  EXPECT_EQ(record("list").label, name);  // a list item takes its name from its content
}

TEST_F(Fixture, ScrolledContainerTranslatesBackAndStaysInPlace) {
  show([](Board&) {
    el::El area = box(200, 100).key("area");
    area.set_scroll(0);
    area.push_child(box(200, 400).key("content"));
    return column({std::move(area)});
  });
  auto& state = kit.core.scroll.states[kit.node("area")->id];
  state.offset_y = 120;
  state.max_y = 300;
  const auto r = record("area");
  ASSERT_TRUE(r.transform);
  EXPECT_EQ(*r.transform, (axtree::Affine{{1, 0, 0, 1, 0, -120}}));
  const auto& rect = kit.node("area")->rect;
  EXPECT_EQ(r.bounds->y0, rect[1] + 120);
  EXPECT_EQ(r.scroll_y, 120);
  EXPECT_EQ(r.scroll_y_max, 300);
  EXPECT_TRUE(r.is(axtree::Flag::ClipsChildren));
  EXPECT_TRUE(r.has(axtree::Action::ScrollDown));
  EXPECT_FALSE(r.has(axtree::Action::ScrollLeft));
}

TEST_F(Fixture, SecureFieldShowsNoValueNoWords) {
  kit.app().label = "unused";
  show([](Board&) {
    el::El pin = field("pin", "1234", true);
    pin.cold.deref_mut().input->placeholder = "PIN";
    return column({std::move(pin), field("name", "Ada", false)});
  });
  const auto r = record("pin");
  EXPECT_EQ(r.role, Role::PasswordInput);
  EXPECT_EQ(r.value, std::nullopt);
  EXPECT_EQ(r.placeholder, "PIN");
  EXPECT_EQ(node::a11y_words(kit.core, at("pin")), "");
  EXPECT_EQ(record("name").role, Role::TextInput);
  EXPECT_EQ(record("name").value, "Ada");
  EXPECT_TRUE(record("name").is(axtree::Flag::ReadOnly));
}

}  // namespace

namespace {

using namespace a11y_test;

TEST_F(Fixture, LongFieldsByLengthNeverWhenSecure) {
  show([](Board&) {
    return column({field("long", std::string(70000, 'a'), false), field("short", std::string(60000, 'a'), false),
                   field("secret", std::string(70000, 'a'), true)});
  });
  namespace lf = veda::a11y::text::long_field;
  struct Case {
    const char* key;
    bool want;
  };
  const Case cases[] = {{"long", true}, {"short", false}, {"secret", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(lf::a11y_uses_long_field(kit.core, at(c.key)), c.want);
  }
}

}  // namespace
