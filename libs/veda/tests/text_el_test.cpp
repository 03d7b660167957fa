#include <veda/el/direction.hpp>
#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_input.hpp>
#include <veda/el/text_spec.hpp>

#include <dudo_veru/display.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>
#include <gtest/gtest.h>
#include <rivi_rodu/layout/run.hpp>
#include <zevo_zovi/rc.hpp>
#include <zevo_zovi/tok.hpp>

#include <base/testing/alloc_count.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace el = veda::el;
using el::El;
using rivi_rodu::direction::Direction;

namespace {

TEST(TextElements, ConstructorsAndDefaults) {
  const El empty = el::text("");
  EXPECT_EQ(empty.text->text, "");
  EXPECT_EQ(empty.text->style.size, 13);
  EXPECT_EQ(empty.text->style.weight, 400);
  EXPECT_EQ(empty.role, 1);
  std::string owned(100, 'x');
  const char* buffer = owned.data();
  const El took = el::text(std::move(owned));
  EXPECT_EQ(took.text->text.data(), buffer);  // taken over, not copied
  const std::string kept = "kept";
  EXPECT_EQ(el::text(kept).text->text, "kept");
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(el::text(std::string_view("view")).text->text, "view");
}

TEST(TextElements, ElideFadeWrapAndFont) {
  El elided = el::text("long").wrap();
  elided.set_elide(el::Elide::Middle);
  EXPECT_FALSE(elided.text->wrap);
  EXPECT_TRUE(elided.text->elide);
  EXPECT_EQ(elided.text->elide_mode, 1);
  const auto shrink = veda_layout::style::to_style(elided.style);
  EXPECT_EQ(shrink.flex_shrink, 1.0f);
  EXPECT_EQ(shrink.min_width, flexgrid::Dim::length(0));
  EXPECT_TRUE(std::move(elided).wrap().text->elide);  // wrap leaves elide on

  El bare;
  bare.set_elide(el::Elide::End);
  EXPECT_FALSE(bare.text);
  EXPECT_EQ(veda_layout::style::to_style(bare.style).min_width, flexgrid::Dim::length(0));

  const El faded = el::text("x").truncate_fade_width(-3);
  EXPECT_EQ(faded.text->fade_width, 0.0f);
  EXPECT_TRUE(faded.text->fade_truncate);
  El fade = el::text("x");
  fade.set_elide(el::Elide::End);
  fade = std::move(fade).truncate_fade();
  EXPECT_EQ(fade.text->fade_width, 1.5f);
  EXPECT_FALSE(fade.text->elide);

  zevo_zovi::tok::TextStyle mono;
  mono.family.v = zevo_zovi::tok::Family::Mono{};
  mono.size = 11;
  const El base = el::text("a");
  const El styled = El(base).font(mono).align(el::TextAlign::Center);
  EXPECT_EQ(styled.text->style, mono);
  EXPECT_EQ(styled.text->align, 1);
  EXPECT_EQ(base.text->style.size, 13);  // the shared part was copied first
}

TEST(TextElements, InputOnlyBuildersAndRareText) {
  El plain = el::text("a").single_line();
  EXPECT_FALSE(plain.cold.present());

  El input = el::text("secret");
  auto& spec = input.cold.deref_mut().input;
  spec = zevo_zovi::Boxed<el::input::InputSpec>::make();
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make("pässwörd");
  spec->edit->secure = true;
  input.text.make_mut().wrap = true;
  input.text.make_mut().shape_key = std::pair{1.0f, std::uint64_t{7}};
  input.set_elide(el::Elide::End);
  EXPECT_FALSE(input.text->elide);  // elision never touches a text input
  input = std::move(input).single_line();
  EXPECT_TRUE(input.cold->input->single_line);
  EXPECT_EQ(input.cold->input->edit->line_mode, dudo_veru::LineMode::Single);
  EXPECT_FALSE(input.text->wrap);
  EXPECT_EQ(input.text->text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");  // one per character
  EXPECT_FALSE(input.text->shape_key);

  dudo_veru::model::RichStyle rich;
  rich.code_color = zevo_zovi::Color{1, 0, 0, 1};
  EXPECT_EQ(el::text("r").rich_style(rich).text->cold->rich_style->code_color, rich.code_color);
  EXPECT_FALSE(El().rich_style(rich).text);

  auto run = std::make_shared<const rivi_rodu::layout::run::Run>();
  El rolling = el::text("r").advance_in(run, 4);
  EXPECT_EQ(rolling.text->cold->advance_in->start, 4u);
  EXPECT_EQ(run.use_count(), 2);
  El none = El().advance_in(run, 4);
  EXPECT_EQ(run.use_count(), 2);  // no text: the run is not kept
}

// A text input shows its editor's marks as runs, its pills as chips and its links as links;
// a plain editor leaves none of them, whatever the element held before.
TEST(TextElements, ATextInputShowsItsEditorsMarksPillsAndLinks) {
  const auto edit = dudo_veru::TextEdit::from_html(
      "<p>Hi <b>bold</b> <span data-pill=\"Ada\">Ada</span> see <a href=\"https://docs.example\">docs</a></p>");
  ASSERT_FALSE(edit.is_plain());
  zevo_zovi::tok::TextStyle style;
  El field = el::input::text_input(edit, style);
  ASSERT_TRUE(field.text && field.text->cold.present());
  const auto& shown = field.text->text;
  const auto& cold = *field.text->cold;
  ASSERT_EQ(cold.pills.size(), 1u);
  const auto pill = edit.display_pills().at(0);
  EXPECT_EQ(cold.pills[0].range.start, pill.start);
  EXPECT_EQ(cold.pills[0].range.end, pill.end);
  const auto bold = shown.find("bold");
  ASSERT_NE(bold, std::string::npos);
  EXPECT_TRUE(std::any_of(field.text->spans.begin(), field.text->spans.end(), [&](const auto& run) {
    return run.weight && *run.weight > style.weight && run.range.start <= bold && run.range.end >= bold + 4;
  }));
  ASSERT_EQ(cold.links.size(), 1u);
  EXPECT_EQ(shown.substr(cold.links[0].range.start, cold.links[0].range.end - cold.links[0].range.start), "docs");
  EXPECT_TRUE(cold.input_synced);

  // An extra run in editor positions lands on the same text in display positions.
  auto& in = *field.cold.deref_mut().input;
  rivi_rodu::layout::span::Span extra;
  const auto hi = edit.text.view().find("Hi");
  extra.range = {static_cast<std::uint32_t>(hi), static_cast<std::uint32_t>(hi + 2)};
  extra.underline = rivi_rodu::layout::span::Rgba{1, 0, 0, 1};
  in.extra_spans.push_back(extra);
  field.sync_input_rich();
  EXPECT_TRUE(std::any_of(field.text->spans.begin(), field.text->spans.end(),
                          [&](const auto& run) { return run.underline && run.range.start == shown.find("Hi"); }));

  // The same element over a plain editor: nothing of it stays.
  in.edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(std::string_view("plain words"));
  in.extra_spans.clear();
  field.sync_input_pills();
  field.sync_input_rich();
  EXPECT_TRUE(field.text->spans.empty());
  EXPECT_TRUE(field.text->cold->pills.empty());
  EXPECT_TRUE(field.text->cold->blocks.empty());
}

// A text input wraps over its own multi-line copy of the editor; a secret one shows the fixed
// mask, tells assistive tools it is protected, gets no shaping key and copies nothing, and a
// single-line one masks character by character without wrapping.
TEST(TextElements, ATextInputWrapsAndKeepsItsSecretOutOfShapingAndCopies) {
  const std::string twelve = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\xe2\x80\xa2";
    return s;
  }();
  struct Case {
    const char* name;
    const char* text;
    bool secure;
    bool single;
    std::string shown;
    bool wrap;
  };
  const Case cases[] = {
      {"plain", "two\nlines", false, false, "two\nlines", true},
      {"secret", "pin", true, false, twelve, true},
      {"empty secret", "", true, false, "", true},
      {"single-line secret", "pin", true, true, "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dudo_veru::TextEdit edit{std::string_view(c.text)};
    edit.secure = c.secure;
    El field = el::input::text_input(edit, zevo_zovi::tok::TextStyle{});
    if (c.single) field = std::move(field).single_line();
    ASSERT_TRUE(field.text && field.cold.present() && field.cold->input);
    EXPECT_EQ(field.role, 5);
    EXPECT_EQ(field.text->text, c.shown);
    EXPECT_EQ(field.text->wrap, c.wrap);
    EXPECT_EQ(field.text->secure, c.secure);
    EXPECT_EQ(field.cold->a11y.secure, c.secure);
    if (!c.single) {
      EXPECT_EQ(field.text->secure_shaping, c.secure);
      EXPECT_EQ(field.cold->input->edit->line_mode, dudo_veru::LineMode::Multi);
    }
    auto& spec = field.text.make_mut();
    spec.key_shape(1.0f);
    EXPECT_EQ(spec.shape_key.has_value(), !c.secure);
    EXPECT_EQ(spec.copy_slice(0, static_cast<std::uint32_t>(spec.text.size())).has_value(), !c.secure);
  }
  // The application's editor keeps its own line mode.
  dudo_veru::TextEdit edit{std::string_view("x")};
  (void)el::input::text_input(edit, zevo_zovi::tok::TextStyle{});
  EXPECT_EQ(edit.line_mode, dudo_veru::LineMode::Auto);
}

TEST(TextElements, FirstStrongDirection) {
  struct Case {
    const char* name;
    El el;
    std::optional<Direction> dir;
  };
  Case cases[] = {
      {"digits, Hebrew, Latin children",
       El().child(el::text("123")).child(el::text("\u05e9\u05dc\u05d5\u05dd")).child(el::text("hello")),
       Direction::RightToLeft},
      {"own digits, Latin child", el::text("42").child(el::text("hi")), Direction::LeftToRight},
      {"nothing", El(), std::nullopt},
      {"isolated Hebrew is skipped", el::text("\u2067\u05e9\u2069 a"), Direction::LeftToRight},
      {"a paragraph separator ends the search", el::text("1\n\u05e9"), std::nullopt},
      {"Arabic", el::text("\u0645"), Direction::RightToLeft},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(el::direction::first_strong(c.el), c.dir);
  }
  EXPECT_EQ(el::direction::first_strong_char("1\n\u05e9", true), Direction::RightToLeft);
}

// Empties this thread's pool of text records, so that a test sees only its own.
void drain_text_pool() {
  while (el::text_spec::recycled_count() > 0) (void)el::text_spec::fresh();
}

// Whatever the record held, long or short text, lists or rare parts, it comes back default.
TEST(TextRecordPool, RecycledRecordComesBackDefault) {
  using Spec = el::text_spec::TextSpec;
  struct Case {
    const char* name;
    void (*fill)(Spec&);
  };
  const Case cases[] = {
      {"a long text and spans", [](Spec& u) {
         u.text = std::string(64, 'o');
         u.spans.resize(3);
       }},
      {"a short text and plain values only", [](Spec& u) { u.text = "ok"; }},
      {"rare fields and a source map", [](Spec& u) {
         u.text = "AB";
         u.cold.deref_mut().copy_prefix = "- ";
         u.source_map = zevo_zovi::Boxed<el::text_spec::SourceMap>::make();
         u.source_map->source = "ab";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drain_text_pool();
    auto used = zevo_zovi::Rc<Spec>::make();
    auto& u = used.make_mut();
    c.fill(u);
    u.style.size = 31;
    u.style.weight = 700;
    u.color = zevo_zovi::Color{1, 0, 0, 1};
    u.color_set = true;
    u.max_lines = 2;
    u.wrap = u.elide = u.fade_truncate = u.paragraphs = u.layout_places_lines = true;
    u.align = 2;
    u.text_case = 0;
    u.reveal = 3;
    u.shape_key = std::pair<float, std::uint64_t>{2.0f, 99};
    const auto* record = used.get();
    el::text_spec::recycle(std::move(used));
    ASSERT_EQ(el::text_spec::recycled_count(), 1u);

    const El t = el::text("fresh");
    EXPECT_EQ(t.text.get(), record);  // the kept record, not a new allocation
    EXPECT_EQ(el::text_spec::recycled_count(), 0u);
    const Spec d;
    const auto& s = *t.text;
    EXPECT_EQ(s.text, "fresh");
    EXPECT_EQ(s.style, d.style);
    EXPECT_EQ(s.color, d.color);
    EXPECT_EQ(s.color_set, d.color_set);
    EXPECT_EQ(s.max_lines, d.max_lines);
    EXPECT_EQ(s.wrap, d.wrap);
    EXPECT_EQ(s.elide, d.elide);
    EXPECT_EQ(s.fade_truncate, d.fade_truncate);
    EXPECT_EQ(s.paragraphs, d.paragraphs);
    EXPECT_EQ(s.layout_places_lines, d.layout_places_lines);
    EXPECT_EQ(s.align, d.align);
    EXPECT_EQ(s.text_case, d.text_case);
    EXPECT_EQ(s.reveal, d.reveal);
    EXPECT_FALSE(s.shape_key.has_value());
    EXPECT_TRUE(s.spans.empty());
    EXPECT_FALSE(s.cold.present());
    EXPECT_FALSE(s.source_map);
    EXPECT_EQ(t.text.strong_count(), 1u);
    EXPECT_EQ(t.text.weak_count(), 0u);
  }
}

// A rebuild of a 20,000-node window (19,000 texts) takes every record the last commit let go.
TEST(TextRecordPool, HoldsTheTextsOfALargeWindow) {
  using Spec = el::text_spec::TextSpec;
  constexpr std::size_t TEXTS = 19000;
  drain_text_pool();
  std::vector<const Spec*> released;
  released.reserve(TEXTS);
  for (std::size_t i = 0; i < TEXTS; ++i) {
    auto spec = zevo_zovi::Rc<Spec>::make();
    spec.make_mut().text = std::to_string(i);
    released.push_back(spec.get());
    el::text_spec::recycle(std::move(spec));
  }
  ASSERT_EQ(el::text_spec::recycled_count(), TEXTS);
  std::sort(released.begin(), released.end());
  std::vector<El> rebuilt;
  rebuilt.reserve(TEXTS);
  std::size_t reused = 0;
  for (std::size_t i = 0; i < TEXTS; ++i) {
    rebuilt.push_back(el::text(std::to_string(i)));
    reused += std::binary_search(released.begin(), released.end(), rebuilt.back().text.get()) ? 1 : 0;
  }
  EXPECT_EQ(reused, TEXTS);
  EXPECT_EQ(el::text_spec::recycled_count(), 0u);
}

TEST(TextRecordPool, KeepsOnlyUnsharedPlainRecords) {
  using Spec = el::text_spec::TextSpec;
  struct Case {
    const char* name;
    bool shared, weak, secure;
  };
  const Case cases[] = {
      {"another strong reference", true, false, false},
      {"a weak reference", false, true, false},
      {"secure text", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drain_text_pool();
    auto spec = zevo_zovi::Rc<Spec>::make();
    spec.make_mut().text = "kept elsewhere";
    spec.make_mut().secure = c.secure;
    std::optional<zevo_zovi::Rc<Spec>> other;
    std::optional<zevo_zovi::Weak<Spec>> weak;
    if (c.shared) other = spec;
    if (c.weak) weak.emplace(spec);
    el::text_spec::recycle(std::move(spec));
    EXPECT_FALSE(spec);  // taken either way
    EXPECT_EQ(el::text_spec::recycled_count(), 0u);
    const El t = el::text("new");
    EXPECT_EQ(t.text->text, "new");
    if (other) {
      EXPECT_EQ((*other)->text, "kept elsewhere");
    }
    if (weak) {
      EXPECT_FALSE(weak->upgrade());  // released, not revived with new content
    }
  }
  el::text_spec::recycle(zevo_zovi::Rc<Spec>());  // an empty reference is ignored
  EXPECT_EQ(el::text_spec::recycled_count(), 0u);
}

}  // namespace
