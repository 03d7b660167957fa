#include <veda/a11y/long_text.hpp>

#include <axtree/tree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

namespace lt = veda::a11y::long_text;

TEST(LongText, BoxIdentities) {
  struct Case {
    std::string_view id;
    lt::BoxIdentity want;
  };
  const Case cases[] = {
      {"ff:1", {255, true}},  {"ff:10", {255, false}}, {"FF:0", {255, false}}, {"+a:1", {10, true}},
      {":1", {0, true}},      {"+:1", {0, true}},      {"xz:1", {0, true}},    {"ff", {0, false}},
      {"1ffffffffffffffff:1", {0, true}},  // past 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_EQ(lt::parse_box_identity(c.id), c.want);
  }
}

TEST(LongText, MarksSitOnBoundariesAtLeast64KApart) {
  struct Case {
    std::string text;
    lt::Mark second;
  };
  const Case cases[] = {
      {std::string(65537, 'a'), {65536, 65536, 0}},
      // "é" covers bytes 65,535 and 65,536: the first boundary from 65,536 on is 65,537.
      {std::string(65535, '\n') + "\xC3\xA9" "b", {65537, 65536, 65535}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    lt::CheckpointRing ring;
    std::vector<lt::Mark> seen;
    ring.with(c.text, 7, [&](const std::vector<lt::Mark>& marks) { seen = marks; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (lt::Mark{0, 0, 0}));
    EXPECT_EQ(seen[1], c.second);
  }
}

TEST(LongText, TheFifthTextReplacesTheFirstAndIdentityZeroIsNeverKept) {
  lt::CheckpointRing ring;
  std::vector<std::string> texts;
  for (char c = 'a'; c < 'f'; ++c) texts.push_back(std::string(70000, c));
  for (std::size_t i = 0; i < 4; ++i) ring.with(texts[i], i + 1, [](const auto&) {});
  EXPECT_EQ(ring.size(), 4u);
  ring.with(texts[4], 5, [](const auto&) {});
  EXPECT_FALSE(ring.holds(texts[0], 1));
  EXPECT_TRUE(ring.holds(texts[1], 2));
  EXPECT_TRUE(ring.holds(texts[4], 5));
  // An edit in the middle that keeps the length and both ends must not meet stale marks:
  // without an identity nothing is cached.
  std::string edited = texts[1];
  edited[35000] = '\n';
  ring.with(edited, 0, [](const auto& marks) { EXPECT_EQ(marks.size(), 2u); });
  EXPECT_FALSE(ring.holds(edited, 0));
}

TEST(LongText, Utf16ConversionsAgreeAcrossCheckpoints) {
  // Emoji (two units, four bytes) spread over 200,000 bytes.
  std::string text;
  while (text.size() < 200000) text += "ab\xF0\x9F\x98\x80\n";
  struct Case {
    std::size_t byte;
  };
  const Case cases[] = {{0}, {7}, {65536 - 3}, {70007}, {140000}, {text.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    const std::size_t b = lt::normalise(text, c.byte);
    const auto [loc, len] = lt::utf16_span_with(text, b, b, 9);
    EXPECT_EQ(loc, lt::utf16_len(std::string_view(text).substr(0, b)));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(lt::from_utf16_with(text, loc, 9), b);
  }
  // A unit between the halves of a pair lands after that character.
  EXPECT_EQ(lt::from_utf16_with(text, 3, 9), 6u);
  const auto whole = lt::utf16_span_with(text, text.size(), 0, 9);
  EXPECT_EQ(whole.first, 0u);
  EXPECT_EQ(whole.second, lt::utf16_len(text));
}

TEST(LongText, NewlinesFromCheckpointsAgreeWithAScan) {
  // Lines of varying length with two- and four-byte characters, over 300,000 bytes.
  std::string text;
  for (std::size_t k = 0; text.size() < 300000; ++k)
    text += std::string(k % 97, 'x') + (k % 3 ? "\xC3\xA9" : "\xF0\x9F\x98\x80") + "\n";
  text += "tail";
  lt::CheckpointRing ring;
  std::vector<lt::Mark> marks;
  ring.with(text, 11, [&](const std::vector<lt::Mark>& m) { marks = m; });
  ASSERT_GT(marks.size(), 4u);
  const auto scan = [&](std::size_t a, std::size_t b) {
    return static_cast<std::uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(a),
                                                 text.begin() + static_cast<std::ptrdiff_t>(b), '\n'));
  };
  const std::size_t spans[][2] = {{0, text.size()}, {1, 200001}, {65535, 65537 + 70000}, {131072, text.size() - 1},
                                  {70000, 70001}, {5, 65536 * 3 + 7}};
  for (const auto& [a, b] : spans) {
    SCOPED_TRACE(testing::Message() << a << ".." << b);
    EXPECT_EQ(lt::count_newlines_between(text, a, b, marks), scan(a, b));
    EXPECT_EQ(lt::count_newlines_between(text, a, b, marks), lt::count_newlines_between(text, a, b));
    const std::uint64_t all = scan(a, b);
    for (const std::uint64_t n : std::vector<std::uint64_t>{0, 1, 700, all - 1, all}) {
      SCOPED_TRACE(n);
      std::optional<std::size_t> want;
      for (std::size_t i = a, seen = 0; i < b && !want; ++i)
        if (text[i] == '\n' && seen++ == n) want = i;
      EXPECT_EQ(lt::nth_newline_after(text, a, b, n, marks), want);
      EXPECT_EQ(lt::nth_newline_after(text, a, b, n), want);
    }
  }
  // Line questions over the whole text go through this thread's ring under the identity.
  lt::DrawnState none;
  none.identity = 0x5eed;
  for (std::size_t p : {std::size_t{0}, std::size_t{65536}, std::size_t{150001}, text.size()}) {
    SCOPED_TRACE(p);
    const std::size_t q = lt::normalise(text, p);
    const std::uint64_t line = lt::line_of_in(text, q, none);
    EXPECT_EQ(line, scan(0, q));
    const auto range = lt::line_in(text, line, none);
    ASSERT_TRUE(range);
    EXPECT_LE(range->first, q);
    EXPECT_GE(range->second, q);
    EXPECT_EQ(range->first == 0 || text[range->first - 1] == '\n', true);
  }
  EXPECT_TRUE(lt::checkpoints().holds(text, 0x5eed));
  EXPECT_EQ(lt::line_in(text, scan(0, text.size()) + 1, none), std::nullopt);
}

TEST(LongText, NextByCharacterWordAndLine) {
  using U = lt::Unit;
  struct Case {
    std::string_view text;
    std::size_t from;
    U unit;
    std::size_t want;
  };
  const Case cases[] = {
      {"ab", 0, U::Character, 1},
      {"\xC3\xA9z", 1, U::Character, 2},  // from inside "é": its end
      {"ab", 2, U::Character, 2},
      {"one two", 0, U::Word, 4},
      {"one  \t two", 1, U::Word, 7},
      {"one two", 4, U::Word, 7},            // the word it starts on does not count
      {"a\xC2\xA0" "b", 0, U::Word, 3},        // no-break space is white space
      {"a\xE3\x80\x80" "b", 0, U::Word, 4},  // so is the ideographic space
      {"trailing   ", 0, U::Word, 11},
      {"l1\nl2", 0, U::Line, 3},
      {"l1\nl2", 3, U::Paragraph, 5},
      {"", 0, U::Word, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.from);
    EXPECT_EQ(lt::next(c.text, c.from, c.unit), c.want);
  }
}

TEST(LongText, DrawnLinesAreSortedDedupedAndBanded) {
  // A field over "one\ntwo\nthree\nfour" whose box lists lines out of order, one twice,
  // one overlapping and one malformed.
  const std::string value = "one\ntwo\nthree\nfour";
  axtree::TreeUpdate u;
  u.tree = axtree::TreeDescription{1, "Veda", "0.0.1"};
  axtree::Node root;
  root.role = axtree::Role::Window;
  root.children = {65536};
  axtree::Node field;
  field.role = axtree::Role::MultilineTextInput;
  field.value = value;
  field.text_selection = axtree::TextSelection{{65536, 5}, {65536, 6}};
  field.children = {65536 + 32767};
  axtree::Node box;
  box.class_name = "\x1Fveda-lines";
  box.author_id = "2a:1";
  const char* lines[] = {"8:14", "0:4", "4:8", "4:8", "2:6", "18:18", "x:1"};
  for (std::size_t k = 0; k < std::size(lines); ++k) {
    axtree::Node line;
    line.class_name = "\x1Fveda-line";
    line.author_id = lines[k];
    box.children.push_back(65537 + k);
    u.nodes.emplace_back(65537 + k, std::move(line));
  }
  u.nodes.emplace_back(1, std::move(root));
  u.nodes.emplace_back(65536, field);
  u.nodes.emplace_back(65536 + 32767, std::move(box));
  axtree::Tree tree;
  ASSERT_TRUE(tree.init(u));
  const lt::DrawnState st = lt::drawn_state(tree, *tree.node(65536), value);
  EXPECT_EQ(st.identity, 42u);
  EXPECT_TRUE(st.caret_flag);
  EXPECT_EQ(st.focus, 6u);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& l : st.lines) ranges.emplace_back(l.start, l.end);
  EXPECT_EQ(ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}, {4, 8}, {8, 14}, {18, 18}}));
  EXPECT_EQ(lt::bands(st.lines), (std::vector<lt::Band>{{0, 14, 0, 3}, {18, 18, 3, 1}}));

  // Without a box: no lines, no identity.
  field.children.clear();
  axtree::TreeUpdate bare;
  bare.nodes.emplace_back(65536, field);
  tree.apply(bare);
  EXPECT_TRUE(lt::drawn_state(tree, *tree.node(65536), value).lines.empty());
}

lt::DrawnState drawn(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> lines, bool caret = false,
                     std::uint64_t focus = 0) {
  lt::DrawnState st;
  for (auto [a, b] : lines) st.lines.push_back({nullptr, 0, a, b});
  st.caret_flag = caret;
  st.focus = focus;
  return st;
}

TEST(LongText, LineNumbersAndRangesOverHardAndDrawnLines) {
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  const std::string hard = "one\ntwo\nthree";
  EXPECT_EQ(lt::line_of_in(hard, 5, {}), 1u);
  EXPECT_EQ(lt::line_in(hard, 1, {}), (Range{{4, 8}}));
  EXPECT_EQ(lt::line_in(hard, 3, {}), Range{});
  // A final break leaves an empty last line of its own.
  EXPECT_EQ(lt::line_of_in("ab\n", 3, {}), 1u);
  EXPECT_EQ(lt::line_in("ab\n", 1, {}), (Range{{3, 3}}));

  // "hello world\nnext" drawn soft-wrapped after "hello ".
  const std::string wrapped = "hello world\nnext";
  const auto lines = drawn({{0, 6}, {6, 12}});
  struct Case {
    std::size_t offset;
    bool caret_flag;
    std::uint64_t want;
  };
  const Case cases[] = {{3, false, 0}, {6, false, 1}, {6, true, 0}, {13, false, 2}, {16, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.caret_flag ? " upstream" : ""));
    auto st = lines;
    st.caret_flag = c.caret_flag;
    st.focus = c.offset;
    EXPECT_EQ(lt::line_of_in(wrapped, c.offset, st), c.want);
  }
  EXPECT_EQ(lt::line_in(wrapped, 1, lines), (Range{{6, 12}}));
  EXPECT_EQ(lt::line_in(wrapped, 2, lines), (Range{{12, 16}}));
  EXPECT_EQ(lt::line_in(wrapped, 3, lines), Range{});
  // The part of a hard line before the first drawn line shares its number.
  EXPECT_EQ(lt::line_of_in(wrapped, 2, drawn({{6, 12}})), 0u);
  EXPECT_EQ(lt::line_of_in(wrapped, 7, drawn({{6, 12}})), 0u);
}

// A field over "ab cd\nef": a 10-point character grid, the first line at (10, 0), the
// second below it.
struct Drawn {
  std::string value = "ab cd\nef";
  axtree::Tree tree;
  lt::DrawnState state;

  Drawn() {
    axtree::TreeUpdate u;
    u.tree = axtree::TreeDescription{1, "Veda", "0.0.1"};
    axtree::Node root;
    root.role = axtree::Role::Window;
    root.children = {65536};
    axtree::Node field;
    field.role = axtree::Role::MultilineTextInput;
    field.value = value;
    field.text_selection = axtree::TextSelection{{65536, 0}, {65536, 0}};
    field.children = {65536 + 32767};
    axtree::Node box;
    box.class_name = "\x1Fveda-lines";
    box.author_id = "1:0";
    box.children = {65537, 65538};
    axtree::Node first;
    first.class_name = "\x1Fveda-line";
    first.author_id = "0:6";
    first.bounds = axtree::Rect{10, 0, 60, 10};
    first.character_lengths = {1, 1, 1, 1, 1, 1};
    first.character_positions = {0, 10, 20, 30, 40, 50};
    first.character_widths = {10, 10, 10, 10, 10, 0};
    axtree::Node second;
    second.class_name = "\x1Fveda-line";
    second.author_id = "6:8";
    second.bounds = axtree::Rect{10, 10, 30, 20};
    second.character_lengths = {1, 1};
    second.character_positions = {0, 10};
    second.character_widths = {10, 10};
    u.nodes = {{1, root}, {65536, field}, {65536 + 32767, box}, {65537, first}, {65538, second}};
    tree.init(u);
    state = lt::drawn_state(tree, *tree.node(65536), value);
  }
};

TEST(LongText, PointsFindBytesAndRangesFindBoxes) {
  Drawn d;
  ASSERT_EQ(d.state.lines.size(), 2u);
  struct Point {
    double x, y;
    bool stay;
    std::optional<std::size_t> want;
  };
  const Point points[] = {
      {15, 5, false, 0},    // on "a"
      {35, 5, false, 2},    // on the space
      {5, 5, false, 0},     // left of the line: its start
      {100, 5, false, 5},   // right of a line ending with a break: just before it
      {100, 15, true, 7},   // right of the last line, staying on it: its last character
      {100, 15, false, 8},  // else its end
  };
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    EXPECT_EQ(lt::byte_at_point(d.value, d.state, p.stay, p.x, p.y), p.want);
  }
  EXPECT_EQ(lt::byte_at_point(d.value, {}, false, 0, 0), std::nullopt);

  using Rects = std::vector<axtree::Rect>;
  EXPECT_EQ(lt::bounding_boxes(d.tree, d.value, d.state, 1, 4), (Rects{{20, 0, 50, 10}}));
  EXPECT_EQ(lt::bounding_boxes(d.tree, d.value, d.state, 8, 3), (Rects{{40, 0, 60, 10}, {10, 10, 30, 20}}));
  EXPECT_EQ(lt::bounding_boxes(d.tree, d.value, d.state, 2, 2), (Rects{{30, 0, 30, 10}}));
  EXPECT_EQ(lt::caret_x_in_line(*d.state.lines[1].line, 0, true), 20);
}

TEST(LongText, WhichNodesAreLongTexts) {
  using axtree::Role;
  constexpr axtree::NodeId FIELD = 65536, RUN = 65537, OTHER = 65538;
  struct Case {
    Role role;
    bool with_run;
    axtree::NodeId selection_on;
    bool want;
  };
  const Case cases[] = {
      {Role::TextInput, false, FIELD, true},
      {Role::MultilineTextInput, false, FIELD, true},
      {Role::SearchInput, false, FIELD, true},
      {Role::DateInput, false, FIELD, true},
      {Role::DateTimeInput, false, FIELD, true},
      {Role::WeekInput, false, FIELD, true},
      {Role::MonthInput, false, FIELD, true},
      {Role::TimeInput, false, FIELD, true},
      {Role::EmailInput, false, FIELD, true},
      {Role::NumberInput, false, FIELD, true},
      {Role::PhoneNumberInput, false, FIELD, true},
      {Role::UrlInput, false, FIELD, true},
      {Role::EditableComboBox, false, FIELD, true},
      {Role::SpinButton, false, FIELD, true},
      {Role::PasswordInput, false, FIELD, false},
      {Role::ComboBox, false, FIELD, false},
      {Role::Label, false, FIELD, false},
      {Role::TextInput, true, FIELD, false},  // the tree library answers text runs itself
      {Role::TextInput, false, OTHER, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "role " << int(c.role) << " run " << c.with_run << " on " << c.selection_on);
    axtree::TreeUpdate u;
    u.tree = axtree::TreeDescription{1, "Veda", "0.0.1"};
    axtree::Node root;
    root.role = Role::Window;
    root.children = {FIELD, OTHER};
    axtree::Node field;
    field.role = c.role;
    field.value = "12";
    field.text_selection = axtree::TextSelection{{c.selection_on, 0}, {c.selection_on, 1}};
    if (c.with_run) {
      field.children = {RUN};
      axtree::Node run;
      run.role = Role::TextRun;
      u.nodes.emplace_back(RUN, std::move(run));
    }
    u.nodes.emplace_back(1, std::move(root));
    u.nodes.emplace_back(FIELD, std::move(field));
    u.nodes.emplace_back(OTHER, axtree::Node{});
    axtree::Tree tree;
    ASSERT_TRUE(tree.init(u));
    const auto text = lt::long_text(tree, FIELD);
    EXPECT_EQ(text.has_value(), c.want);
    if (text) {
      EXPECT_EQ(text->value, "12");
    }
  }
}

}  // namespace
