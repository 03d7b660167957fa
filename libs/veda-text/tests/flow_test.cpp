#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>
#include <rivi_rodu/paragraphs/lazy.hpp>
#include <rivi_rodu/text_system.hpp>

#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layout_rig.hpp"
#include "text_fixtures.hpp"

namespace {

namespace keying = rivi_rodu::paragraphs::keying;
namespace lazy = rivi_rodu::paragraphs::lazy;
using rivi_rodu::direction::Direction;
using rivi_rodu::paragraphs::Flow;
using rivi_rodu::paragraphs::LayoutInput;
using rivi_rodu::paragraphs::TextLayout;

std::string flow_lines(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "line " + std::to_string(i % 1000) + (i + 1 < n ? "\n" : "");
  return s;
}

// Every byte 6.5 wide, lines 16.25 high: the fixed face at size 13.
std::shared_ptr<const lazy::AsciiLine> flow_table() {
  auto a = std::make_shared<lazy::AsciiLine>();
  a->advances.fill(6.5f);
  a->max_advance = 6.5f;
  a->line_height = 16.25f;
  a->monospace = true;
  return a;
}

// The shape of a record list: 'S' a shaped paragraph, a number a run of that many lines.
std::vector<std::string> flow_shape(const std::vector<keying::ParagraphKey>& keys) {
  std::vector<std::string> out;
  std::size_t shaped = 0;
  for (const auto& k : keys) {
    if (!k.estimate) {
      ++shaped;
      continue;
    }
    if (shaped) out.push_back(std::to_string(shaped) + "S");
    shaped = 0;
    out.push_back(std::to_string(k.estimate->lines));
  }
  if (shaped) out.push_back(std::to_string(shaped) + "S");
  return out;
}

struct Keying : testing::Test {
  std::optional<keying::LineScan> scan;
  std::vector<keying::ParagraphKey> key(std::string_view text, keying::EstimateParams e, std::uint8_t dmode = 0,
                                        Flow dflt = Flow::LeftToRight) {
    LayoutInput in;
    in.text = text;
    std::vector<keying::ParagraphKey> out;
    keying::key_paragraphs(in, {}, true, 7, 0, text.size(), dflt, dmode, e, scan, out);
    return out;
  }
  keying::EstimateParams large() {
    keying::EstimateParams e;
    e.mode = 0;
    e.ascii = flow_table();
    e.head = 4;
    e.tail = 24;
    e.large_only = true;
    return e;
  }
};

TEST_F(Keying, LinesAndRecords) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
  };
  const Case cases[] = {
      {"", {{0, 0}}},
      {"a\n\nb", {{0, 1}, {2, 2}, {3, 4}}},
      {"a\r\nb", {{0, 1}, {3, 4}}},
      {"a\nb\r", {{0, 1}, {2, 4}}},
      {"a\n", {{0, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto keys = key(c.text, {});
    ASSERT_EQ(keys.size(), c.ranges.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].start, c.ranges[i].first);
      EXPECT_EQ(keys[i].end, c.ranges[i].second);
      EXPECT_FALSE(keys[i].estimate);
    }
  }
}

TEST_F(Keying, LargeTextsEstimateTheirMiddleInBoundedRuns) {
  struct Case {
    std::size_t lines;
    std::vector<std::string> shape;
  };
  const Case cases[] = {
      {64, {"64S"}},
      {65, {"4S", "37", "24S"}},
      {100, {"4S", "72", "24S"}},
      {2000, {"4S", "512", "512", "512", "436", "24S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string text = flow_lines(c.lines);
    const auto keys = key(text, large());
    EXPECT_EQ(flow_shape(keys), c.shape);
    for (const auto& k : keys) {
      if (k.estimate) {
        EXPECT_FLOAT_EQ(k.estimate->height, 16.25f * static_cast<float>(k.estimate->lines));
      }
    }
  }
}

TEST_F(Keying, WhichLinesAreShaped) {
  std::string text = flow_lines(100);
  // Line 50 holds a tab, line 60 a non-ASCII letter, line 70 is empty: each splits the run.
  const auto at = [&](std::size_t line) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < line; ++i) p = text.find('\n', p) + 1;
    return p;
  };
  text.insert(at(70), "\n");
  text.insert(at(60), "\xC3\xA9");
  text.insert(at(50), "\t");
  EXPECT_EQ(flow_shape(key(text, large())), (std::vector<std::string>{"4S", "46", "1S", "9", "1S", "9", "1S", "6", "24S"}));

  // Wrapping: a line that does not fit by the margin is shaped.
  keying::EstimateParams wrapped = large();
  wrapped.mode = 1;
  wrapped.max_width = 6.5f * 8 * 1.03f + 2.5f;  // "line 123" fits, "line 1234" does not
  std::string wide = flow_lines(100);
  wide.insert(at(40), "xx");
  EXPECT_EQ(flow_shape(key(wide, wrapped)), (std::vector<std::string>{"4S", "36", "1S", "35", "24S"}));

  // Narrower than a line: any text is estimated word by word, head and tail aside.
  wrapped.max_width = 10;
  const auto narrow = key("ab cd\nx\nyy", wrapped);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].estimate, (keying::Estimate{16.25f * 4, 13, 3}));
}

TEST_F(Keying, LineFlowsPerParagraph) {
  // Digits after a right-to-left paragraph inherit it; a Latin letter decides left to right.
  const auto keys = key("\xD7\xA9\xD7\x9C\n123\nabc\n456", {}, 2);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].flow, Flow::RightToLeft);
  EXPECT_EQ(keys[1].flow, Flow::RightToLeft);
  EXPECT_EQ(keys[2].flow, Flow::LeftToRight);
  EXPECT_EQ(keys[3].flow, Flow::LeftToRight);
}

TEST_F(Keying, RememberedScansFollowContentNotAddress) {
  // The same buffer edited in place: a line that became a tab line must be shaped now.
  std::string text = flow_lines(100);
  EXPECT_EQ(flow_shape(key(text, large())), (std::vector<std::string>{"4S", "72", "24S"}));
  ASSERT_TRUE(scan);
  const std::size_t p = text.find("line 50");
  text[p + 4] = '\t';
  EXPECT_EQ(flow_shape(key(text, large())), (std::vector<std::string>{"4S", "46", "1S", "25", "24S"}));
  // An unchanged text reuses the scan and keys alike.
  const auto again = key(text, large());
  EXPECT_EQ(flow_shape(again), (std::vector<std::string>{"4S", "46", "1S", "25", "24S"}));
}

TEST(KeyingText, CommonEndsAndNewlines) {
  const std::string a(10000, 'x');
  std::string b = a;
  EXPECT_EQ(keying::common_start(a, b), 10000u);
  EXPECT_EQ(keying::common_end(a, b), 10000u);
  b[5000] = 'y';
  EXPECT_EQ(keying::common_start(a, b), 5000u);
  EXPECT_EQ(keying::common_end(a, b), 4999u);
  EXPECT_EQ(keying::common_start("abc", "abd"), 2u);
  EXPECT_EQ(keying::common_end("xbc", "abc"), 2u);

  struct Case {
    std::string bytes;
    std::size_t newlines;
  };
  std::string mixed(200, 'a');
  for (std::size_t i = 0; i < mixed.size(); i += 7) mixed[i] = '\n';
  mixed[9] = '\x8a';  // a high byte beside the line feed pattern counts nothing
  const Case cases[] = {{"", 0}, {"\n", 1}, {"a\nb\n", 2}, {std::string(130, '\n'), 130}, {mixed, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(keying::count_newlines(c.bytes), c.newlines);
  }
}

TEST(KeyingText, IsolatesAndPills) {
  EXPECT_EQ(keying::with_isolates("ab cd ef", {{3, 5}}), "ab \xE2\x81\xA8" "cd\xE2\x81\xA9 ef");
  EXPECT_EQ(keying::isolated(3, {{3, 5}}), 3u);
  EXPECT_EQ(keying::isolated(4, {{3, 5}}), 7u);
  EXPECT_EQ(keying::isolated(5, {{3, 5}}), 11u);

  // Overlapping, out-of-order, empty and off-boundary pills are dropped.
  const std::string text = "ab \xC3\xA9 cd ef";  // é at 3..5
  std::vector<rivi_rodu::layout::span::PillChip> pills(6);
  const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{0, 2}, {1, 3}, {6, 8}, {3, 4}, {4, 4}, {9, 11}};
  for (std::size_t i = 0; i < pills.size(); ++i) pills[i].range = {ranges[i].first, ranges[i].second};
  std::vector<rivi_rodu::layout::span::PillChip> swapped = {pills[2], pills[0]};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
  for (const auto& p : keying::usable_pills(text, pills)) kept.emplace_back(p.range.start, p.range.end);
  EXPECT_EQ(kept, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {6, 8}, {9, 11}}));
  EXPECT_EQ(keying::usable_pills(text, swapped).size(), 1u);
}

TEST(KeyingText, FirstStrongCharacter) {
  struct Case {
    const char* text;
    bool past;
    std::optional<Direction> want;
  };
  const Case cases[] = {
      {"\xE2\x81\xA7" "abc\xE2\x81\xA9 \xD7\x90", false, Direction::RightToLeft},
      {"\n\xD7\x90", false, std::nullopt},
      {"\n\xD7\x90", true, Direction::RightToLeft},
      {"123 abc", false, Direction::LeftToRight},
      {"\xE2\x81\xA9\xE2\x81\xA9" "a", false, Direction::LeftToRight},  // PDI never below 0
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rivi_rodu::direction::first_strong_char(c.text, c.past), c.want);
  }
  EXPECT_EQ(Direction::of("\n\xD7\x90"), std::nullopt);
}

struct FlowSystem : FixedLayoutRig {
  std::uint64_t shaped() const { return text_fixtures::counter("text.shaped"); }
};

TEST_F(FlowSystem, ReuseKeysAroundAnEdit) {
  const TextLayout before = lay(input("A\nB\nC"));
  const auto& prev = *before.paragraphs();
  std::optional<keying::TextDiff> diff;
  std::string text = "A\nBx\nC";
  auto r = keying::reuse_keys(prev, text, prev.keyed->seed, Flow::LeftToRight, diff);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->head.size(), 1u);
  ASSERT_EQ(r->tail.size(), 1u);
  EXPECT_EQ(r->head[0].key, prev.paragraphs[0].key);
  EXPECT_EQ(r->tail[0].key, prev.paragraphs[2].key);
  EXPECT_EQ(r->tail[0].start, 5u);
  EXPECT_EQ(r->tail[0].end, 6u);
  EXPECT_EQ(diff->prefix, 3u);
  EXPECT_EQ(diff->suffix, 2u);

  // The same buffer edited in place is another text: the remembered difference is not used.
  text[4] = 'Q';
  text[5] = 'C';  // "A\nBxQC": one paragraph after A, nothing in common at the end
  r = keying::reuse_keys(prev, text, prev.keyed->seed, Flow::LeftToRight, diff);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head.size(), 1u);
  EXPECT_TRUE(r->tail.empty());
  EXPECT_EQ(diff->suffix, 1u);

  // Another basis gives no reuse.
  EXPECT_FALSE(keying::reuse_keys(prev, text, prev.keyed->seed + 1, Flow::LeftToRight, diff));
  EXPECT_FALSE(keying::reuse_keys(prev, text, prev.keyed->seed, Flow::RightToLeft, diff));
}

TEST_F(FlowSystem, TypingReshapesOnlyTheEditedParagraph) {
  const TextLayout before = lay(input("first\nsecond\nthird"));
  const std::uint64_t at = shaped();
  const TextLayout after = lay(input("first\nsecondx\nthird"), false, 1000, &before);
  EXPECT_EQ(shaped() - at, 1u);
  const auto& a = after.paragraphs()->paragraphs;
  const auto& b = before.paragraphs()->paragraphs;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].layout, b[0].layout);
  EXPECT_NE(a[1].layout, b[1].layout);
  EXPECT_EQ(a[2].layout, b[2].layout);
  EXPECT_EQ(a[2].start, 14u);
}

TEST_F(FlowSystem, PhaseOfParagraphsBelowAFractionalLine) {
  style.size = 8.4f;  // lines of 10.5
  struct Case {
    const char* text;
    float top;
    float phase;
  };
  const Case cases[] = {{"x\naa bb", 10, 0.5f}, {"x\na", 11, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextLayout t = lay(input(c.text), true, 20);
    const auto& p = t.paragraphs()->paragraphs.at(1);
    EXPECT_FLOAT_EQ(p.top, c.top);
    EXPECT_FLOAT_EQ(p.y_phase, c.phase);
  }
}

TEST_F(FlowSystem, LargeLogsEstimateAndFill) {
  const std::string text = flow_lines(2000);
  const TextLayout t = lay(input(text));
  const auto& pl = *t.paragraphs();
  ASSERT_TRUE(pl.lazy);
  ASSERT_TRUE(pl.waiting_ascii());
  std::vector<std::uint32_t> runs;
  for (const auto& p : pl.paragraphs) {
    if (p.run) runs.push_back(p.lines);
  }
  EXPECT_EQ(runs, (std::vector<std::uint32_t>{512, 512, 512, 436}));
  EXPECT_FLOAT_EQ(pl.height, 2000 * 16.25f);

  // A zero budget shapes one paragraph, splitting the run it lies in to reach it.
  const float band = 1000 * 16.25f;
  const std::uint64_t at = shaped();
  const auto once = ts.fill_paragraphs(pl, 0, 0, band, band + 100, 0);
  ASSERT_TRUE(once);
  EXPECT_EQ(shaped() - at, 1u);
  EXPECT_FALSE(once->second);
  EXPECT_EQ(ts.last_paragraphs, once->first);

  // Everything within reach: no estimate is left, nor the table.
  const auto all = ts.fill_paragraphs(*once->first, ~0ull, 999'999'999, 0, 100,
                                      std::numeric_limits<float>::infinity());
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->first->lazy);
  EXPECT_FALSE(all->first->waiting_ascii());
  EXPECT_FALSE(ts.fill_paragraphs(*all->first, 0, 0, 0, 100, 0));
  for (const auto& p : all->first->paragraphs) ASSERT_TRUE(p.shaped);
  EXPECT_EQ(all->first->paragraphs.size(), 2000u);
}

TEST_F(FlowSystem, EditsAndWidthChangesKeepEstimates) {
  std::string text = flow_lines(2000);
  const TextLayout first = lay(input(text), true, 1000);
  ASSERT_TRUE(first.paragraphs()->lazy);

  // Another width re-breaks the shaped head and tail and estimates the rest again.
  std::uint64_t at = shaped();
  const TextLayout narrower = lay(input(text), true, 900, &first);
  EXPECT_EQ(shaped() - at, 0u);
  const auto& a = first.paragraphs()->paragraphs;
  const auto& b = narrower.paragraphs()->paragraphs;
  EXPECT_NE(a[0].layout, b[0].layout);
  EXPECT_TRUE(narrower.paragraphs()->lazy);
  EXPECT_FLOAT_EQ(narrower.paragraphs()->height, first.paragraphs()->height);

  // An edit in the shaped head shapes that line; the runs are carried over as estimates.
  text.insert(2, "x");
  at = shaped();
  const TextLayout edited = lay(input(text), true, 900, &narrower);
  EXPECT_EQ(shaped() - at, 1u);
  EXPECT_EQ(edited.paragraphs()->paragraphs.size(), b.size());
  EXPECT_EQ(edited.paragraphs()->paragraphs.back().start, b.back().start + 1);
}

TEST_F(FlowSystem, QueriesOnEstimatesFallOnTheirStart) {
  const std::string text = flow_lines(200);
  const TextLayout t = lay(input(text));
  const auto f = t.flow();
  const auto& ps = t.paragraphs()->paragraphs;
  ASSERT_TRUE(ps.at(4).run);
  const auto& run = ps[4];
  const std::size_t inside = text.find("line 50") + 2;
  EXPECT_EQ(f.piece_at(inside).index, 4u);
  EXPECT_EQ(f.hit(30, run.top + 100).position, run.start);
  EXPECT_EQ(f.line_edge(inside, true), run.start);
  EXPECT_FLOAT_EQ(static_cast<float>(f.caret(inside, false, 1).y0), run.top);
  EXPECT_EQ(f.move_line(ps[3].start, true, true, 5), (std::optional<std::pair<std::size_t, float>>({run.start, 5})));
  // Only the break after the run gives a box.
  const auto boxes = f.range_boxes(run.start, run.end + 1, false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(boxes[0].first.x1 - boxes[0].first.x0), t.paragraphs()->newline_width);
}

TEST_F(FlowSystem, HighlightsShapeWhatTheyCover) {
  const std::string text = flow_lines(2000);
  const TextLayout t = lay(input(text));
  std::shared_ptr<const rivi_rodu::paragraphs::ParagraphLayout> slot = t.paragraphs() ? std::get<1>(t.v).layout : nullptr;
  rivi_rodu::layout::span::TextHighlight hl;
  const std::size_t at = text.find("line 900");
  hl.range = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 8)};
  ts.prepare_highlights(slot, std::span(&hl, 1));
  const rivi_rodu::paragraphs::TextFlow f = rivi_rodu::paragraphs::TextFlow::of_paragraphs(*slot);
  const auto piece = f.piece_at(at);
  EXPECT_TRUE(piece.is_shaped);
  EXPECT_EQ(piece.start, at);
  EXPECT_TRUE(slot->lazy);
}

TEST(LazyTable, SampleMeasurement) {
  const std::string sample = lazy::ascii_sample();
  ASSERT_EQ(sample.size(), 188u);
  std::vector<lazy::SampleCluster> clusters;
  for (std::uint32_t i = 0; i < sample.size(); ++i) clusters.push_back({i, i + 1, sample[i] == 'W' ? 9.f : 6.f});
  const auto ok = lazy::ascii_from_sample(1, 1, clusters, 16);
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(ok->max_advance, 9);
  EXPECT_FALSE(ok->monospace);
  EXPECT_FLOAT_EQ(ok->advances['!' - 0x20], 6);

  auto ligature = clusters;
  ligature[0].end = 2;  // "! " as one cluster
  ligature.erase(ligature.begin() + 1);
  EXPECT_FALSE(lazy::ascii_from_sample(1, 1, ligature, 16));
  EXPECT_FALSE(lazy::ascii_from_sample(2, 1, clusters, 16));
  EXPECT_FALSE(lazy::ascii_from_sample(1, 2, clusters, 16));
  auto missing = clusters;
  missing.pop_back();
  missing.pop_back();  // '~' never measured
  EXPECT_FALSE(lazy::ascii_from_sample(1, 1, missing, 16));
  auto near = clusters;
  for (auto& c : near) c.advance = 6 + (c.start % 2 ? 0.00005f : 0);
  EXPECT_TRUE(lazy::ascii_from_sample(1, 1, near, 16)->monospace);
}

TEST(LazyTable, NarrowestAndLineWidth) {
  const auto a = flow_table();
  EXPECT_EQ(a->narrowest("ab  cd", 0), (std::pair<float, float>{32.5f, 13}));
  EXPECT_EQ(a->narrowest("", 3), (std::pair<float, float>{16.25f, 3}));
  EXPECT_EQ(a->narrowest("a\tb", 0), std::nullopt);
  EXPECT_EQ(a->line_width("abcd", false, 0), 26);
  EXPECT_EQ(a->line_width("abcd", true, 28.78f), 26);
  EXPECT_EQ(a->line_width("abcd", true, 28.7f), std::nullopt);
}

TEST_F(FlowSystem, AsciiTableOfTheFixedFace) {
  const auto a = ts.ascii_line(style, false, 1);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->monospace);
  EXPECT_FLOAT_EQ(a->advances['a' - 0x20], 6.5f);
  EXPECT_FLOAT_EQ(a->line_height, 16.25f);
  EXPECT_EQ(ts.ascii_line(style, false, 1), a);
  rivi_rodu::paragraphs::ParagraphLayout pl;
  pl.align = 1;
  EXPECT_FALSE(pl.waiting_ascii());
}

TEST_F(FlowSystem, SplittingARunAroundTheBand) {
  const std::string text = flow_lines(1000);
  lazy::Lazy lz;
  lz.style = style;
  lz.text = std::make_shared<const std::string>(text);
  lz.ascii = ts.ascii_line(style, false, 1);
  rivi_rodu::paragraphs::Paragraph run;
  run.start = 0;
  run.end = text.size();
  run.lines = 1000;
  run.run = true;
  run.shaped = false;
  run.height = 16.25f * 1000;
  const float lh = 16.25f;
  const auto parts = lazy::split_run(lz, 0, 0, std::span(&run, 1), 0, 500 * lh, 510 * lh - 1);
  ASSERT_EQ(parts.size(), 66u);
  EXPECT_TRUE(parts.front().run);
  EXPECT_EQ(parts.front().lines, 473u);
  EXPECT_EQ(parts[1].start, text.find("line 473"));
  EXPECT_FLOAT_EQ(parts[1].top, std::round(473 * lh));
  EXPECT_EQ(parts[64].start, text.find("line 536"));
  EXPECT_TRUE(parts.back().run);
  EXPECT_EQ(parts.back().lines, 463u);
  EXPECT_EQ(parts.back().end, text.size());

  const std::string small = flow_lines(10);
  lz.text = std::make_shared<const std::string>(small);
  run.end = small.size();
  run.lines = 10;
  const auto ten = lazy::split_run(lz, 0, 0, std::span(&run, 1), 0, 0, 10);
  ASSERT_EQ(ten.size(), 10u);
  for (const auto& p : ten) EXPECT_FALSE(p.run);

  // A line too wide for the width with its margin has no estimated width.
  const std::string wide(100, 'a');
  lz.text = std::make_shared<const std::string>(wide);
  run.end = wide.size();
  run.lines = 1;
  EXPECT_FLOAT_EQ(lazy::split_run(lz, 1, 650, std::span(&run, 1), 0, 0, 10).at(0).width, 0);
}

TEST_F(FlowSystem, SpecHeightRounding) {
  rivi_rodu::paragraphs::ParagraphLayout pl;
  pl.paragraphs.resize(1);
  rivi_rodu::layout::span::LayoutStyle s;
  s.size = 16;
  s.line_height = 0;
  struct Case {
    float height;
    float scale;
    bool fine;
    float want;
  };
  const Case cases[] = {{10, 2, false, 40}, {50.004f, 1, true, 50}, {50.004f, 1, false, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    pl.height = c.height;
    EXPECT_FLOAT_EQ(rivi_rodu::paragraphs::TextFlow::of_paragraphs(pl).spec_height(s, c.scale, c.fine), c.want);
  }
}

TEST_F(FlowSystem, ParagraphBreaksWidenTheLastLine) {
  struct Case {
    std::uint8_t direction;
    bool rtl;
  };
  const Case cases[] = {{1, false}, {1, true}};
  const std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\nab";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtl);
    LayoutInput in = input(text);
    in.direction = c.direction;
    in.rtl = c.rtl;
    const TextLayout t = lay(in);
    const auto f = t.flow();
    const auto plain = f.range_boxes(0, 8, false);
    const auto across = f.range_boxes(0, 9, false);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_GE(across.size(), 1u);
    const auto& run = t.paragraphs()->paragraphs[0].layout->lines().back().runs.back();
    const double w = (run.ascent + run.descent) * 0.25;
    if (c.rtl) {
      EXPECT_NEAR(across[0].first.x0, plain[0].first.x0 - w, 1e-4);
      EXPECT_DOUBLE_EQ(across[0].first.x1, plain[0].first.x1);
    } else {
      EXPECT_NEAR(across[0].first.x1, plain[0].first.x1 + w, 1e-4);
    }
    // A range ending at the paragraph's end, or past the last paragraph, adds nothing.
    EXPECT_EQ(f.range_boxes(9, 11, false).size(), 1u);
  }
}

}  // namespace
