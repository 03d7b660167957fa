#include <dudo_veru/html/parse.hpp>
#include <dudo_veru/html/serialize.hpp>
#include <dudo_veru/html/util.hpp>
#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

using dudo_veru::TextEdit;
using dudo_veru::model::Mark;
using dudo_veru::model::MarkRange;
using rivi_rodu::block::Block;

Mark b() { return Mark{Mark::Bold{}}; }
Mark l(const char* a) { return Mark{Mark::Link{a}}; }

TEST(HtmlImport, Dialect) {
  struct Case {
    const char* html;
    const char* text;
    std::vector<MarkRange> marks;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> soft;
  };
  const Block P{}, C{4, 0};
  const Case cases[] = {
      {"<p>Hello <b>world</b></p>", "Hello world", {{b(), 6, 11}}, {P}, {}},
      {"<p>a</p>   <p>b</p>", "a\nb", {}, {P, P}, {}},
      {"<p>a </p><p>b</p>", "a \nb", {}, {P, P}, {}},
      {"<p></p><p>x</p>", "\nx", {}, {P, P}, {}},
      {"<p><br></p><p>x</p>", "\nx", {}, {P, P}, {}},
      {"<ul><li>a<ul><li>b</li></ul></li></ul>", "a\nb", {}, {{1, 0}, {1, 1}}, {}},
      {"<ul><li>a</li><ul><li>b</li></ul></ul>", "a\nb", {}, {{1, 0}, {1, 1}}, {}},
      {"<ul><ul><ul><ul><ul><li>deep</li></ul></ul></ul></ul></ul>", "deep", {}, {{1, 3}}, {}},
      {"<b>x<p>y</p></b>", "x\ny", {{b(), 0, 1}, {b(), 2, 3}}, {P, P}, {}},
      {"<pre>\nline1\nline2\n</pre>", "line1\nline2", {}, {C, C}, {}},
      {"<pre><code>x</code></pre>", "x", {}, {C}, {}},
      {"a<br><br>b", "a\n\nb", {}, {P, P, P}, {1, 2}},
      {"<p>a<br></p>", "a", {}, {P}, {}},
      {"<b>a<br></b>c", "a\nc", {{b(), 0, 1}}, {P, P}, {1}},
      {"<a href=\"data:x\">x</a>", "x", {}, {P}, {}},
      {"<a href=\" TEL:123 \">x</a>", "x", {{l("TEL:123"), 0, 1}}, {P}, {}},
      {"<a href=x/y>z</a>", "z", {{l("x"), 0, 1}}, {P}, {}},
      {"<a href=\"\">x</a>", "x", {}, {P}, {}},
      {"<a href=\"/one\">a<a href=\"/two\">b</a>c</a>", "abc", {{l("/one"), 0, 1}, {l("/two"), 1, 2}, {l("/one"), 2, 3}}, {P}, {}},
      {"<span data-pill=\"alpha\">Alpha</span>", "Alpha", {{Mark{Mark::Pill{"alpha"}}, 0, 5}}, {P}, {}},
      {"&lt;b&gt;", "<b>", {}, {P}, {}},
      {"&nosuch;", "&nosuch;", {}, {P}, {}},
      {"<script>if (a<b) x()</script>ok", "ok", {}, {P}, {}},
      {"<STYLE>p{}</Style>ok", "ok", {}, {P}, {}},
      {"<head><title>T</title></head>x", "x", {}, {P}, {}},
      {"a < b", "a < b", {}, {P}, {}},
      {"x<y", "x<y", {}, {P}, {}},
      {"a<b>b</b> <c  d", "ab <c d", {{b(), 1, 2}}, {P}, {}},
      {"<!-- note", "", {}, {P}, {}},
      {"<b>x<b style=\"font-weight:normal\">y</b>z</b>", "xyz", {{b(), 0, 1}, {b(), 2, 3}}, {P}, {}},
      {"<b/>x", "x", {{b(), 0, 1}}, {P}, {}},
      {"<img style=\"font-weight:bold\">x<p>y</p>", "x\ny", {{b(), 0, 1}, {b(), 2, 3}}, {P, P}, {}},
      {"", "", {}, {P}, {}},
      {" \n\t ", "", {}, {P}, {}},
      {"<blockquote>q</blockquote><ol><li>n</li></ol>", "q\nn", {}, {{3, 0}, {2, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const TextEdit e = TextEdit::from_html(c.html);
    EXPECT_TRUE(e.rich);
    EXPECT_EQ(e.text.view(), c.text);
    EXPECT_EQ(e.marks, c.marks);
    EXPECT_EQ(e.blocks, c.blocks);
    EXPECT_EQ(e.soft_breaks, c.soft);
  }
}

TextEdit model(const char* text, std::vector<Block> blocks, std::vector<MarkRange> marks) {
  TextEdit e{std::string_view(text)};
  e.rich = true;
  if (!blocks.empty()) e.blocks = std::move(blocks);
  e.marks = std::move(marks);
  e.sync_invariants();
  return e;
}

TEST(HtmlExport, Dialect) {
  struct Case {
    const char* name;
    TextEdit model;
    std::size_t start, end;
    const char* html;
  };
  const Block B0{1, 0}, B1{1, 1}, B2{1, 2}, O0{2, 0}, C{4, 0};
  TextEdit soft = model("a\nbc", {}, {});
  soft.soft_breaks = {1};
  TextEdit rtl = model("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\nhi\n123", {}, {});
  const Case cases[] = {
      {"inside one line", model("Hello", {}, {}), 0, 5, "<p>Hello</p>"},
      {"three lines, the middle empty", model("a\n\nb", {}, {}), 0, 4, "<p>a</p><p></p><p>b</p>"},
      {"starting inside a soft continuation", soft, 3, 4, "<p>c</p>"},
      {"escaping", model("a&b<c>\"d\"'e", {}, {}), 0, 11, "<p>a&amp;b&lt;c&gt;&quot;d&quot;'e</p>"},
      {"a link address is escaped", model("t", {}, {{l("x?a=1&b=2"), 0, 1}}), 0, 1, "<p><a href=\"x?a=1&amp;b=2\">t</a></p>"},
      {"a link wraps bold", model("t", {}, {{b(), 0, 1}, {l("/a"), 0, 1}}), 0, 1, "<p><a href=\"/a\"><strong>t</strong></a></p>"},
      {"no tag stays open across segments", model("ab", {}, {{b(), 0, 2}, {Mark{Mark::Italic{}}, 1, 2}}), 0, 2,
       "<p><strong>a</strong><strong><em>b</em></strong></p>"},
      {"bullets at levels 0, 2, 1", model("a\nb\nc", {B0, B2, B1}, {}), 0, 5,
       "<ul><li>a</li><ul><ul><li>b</li></ul><li>c</li></ul></ul>"},
      {"a bullet then a numbered item", model("a\nb", {B0, O0}, {}), 0, 3, "<ul><li>a</li></ul><ol><li>b</li></ol>"},
      {"code lines then a paragraph", model("x\ny\nz", {C, C, {}}, {}), 0, 5, "<pre><code>x\ny</code></pre><p>z</p>"},
      {"directions when Hebrew is written", rtl, 0, rtl.text.size(),
       "<p dir=\"rtl\">\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</p><p dir=\"ltr\">hi</p><p dir=\"ltr\">123</p>"},
      {"none without it", rtl, 9, rtl.text.size(), "<p>hi</p><p>123</p>"},
      {"a whole pill", model("a pill b", {}, {{Mark{Mark::Pill{"label"}}, 2, 6}}), 0, 8,
       "<p>a <span data-pill=\"label\">pill</span> b</p>"},
      {"a cut pill is its text", model("a pill b", {}, {{Mark{Mark::Pill{"label"}}, 2, 6}}), 0, 4, "<p>a pi</p>"},
      {"a caret in a list item", model("a", {B0}, {}), 1, 1, "<ul><li></li></ul>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dudo_veru::html::serialize::serialize_html(c.model, c.start, c.end), c.html);
  }
  TextEdit sel = model("abc", {}, {});
  sel.set_caret(1);
  EXPECT_EQ(sel.selected_html(), "");
  sel.set_selection(0, 2);
  EXPECT_EQ(sel.selected_html(), "<p>ab</p>");
  sel.set_secure(true);
  EXPECT_EQ(sel.selected_html(), "");
}

TEST(HtmlUtil, Functions) {
  using namespace dudo_veru::html;
  struct Decode {
    const char* in;
    const char* out;
  };
  const Decode decodes[] = {
      {"&lt;b&gt;", "<b>"}, {"&nosuch;", "&nosuch;"}, {"&#xD800;", "&#xD800;"}, {"&#65;", "A"}, {"&#x41;", "A"},
      {"&#+65;", "A"},      {"&#-65;", "&#-65;"},     {"&;", "&;"},            {"&amp;lt;", "&lt;"},
      {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"},
      {"&#4294967296;", "&#4294967296;"}, {"a&nbsp;b", "a\xC2\xA0" "b"},
  };
  for (const Decode& d : decodes) {
    SCOPED_TRACE(d.in);
    EXPECT_EQ(decode_entities(d.in), d.out);
  }
  EXPECT_EQ(extract_attr("HREF='a b' href=c", "href"), "a b");
  EXPECT_EQ(extract_attr("data-pill=x/y", "data-pill"), "x");
  EXPECT_EQ(extract_attr("disabled href=\"z\"", "href"), "z");
  EXPECT_EQ(extract_attr("href=", "href"), std::nullopt);
  EXPECT_EQ(extract_attr("title=\"x", "title"), "x");
  EXPECT_EQ(extract_attr("title=\"a&amp;b\"", "title"), "a&b");

  struct Href {
    std::string address;
    bool safe;
  };
  const Href hrefs[] = {
      {"HTTPS:/x", true}, {"mailto:x", true}, {"tel:1", true},   {"/path", true},  {"page.html", true}, {"#top", true},
      {"a/b:c", true},    {"data:x", false},  {"DATA:x", false}, {" da ta:x", false}, {"file:x", false}, {"ftp:x", false},
      {":x", false},      {"", false},
      // However long the scheme-like run, it is judged whole.
      {std::string(70, 'a') + "javascript:x", false}, {std::string(70, 'a'), true},
  };
  for (const Href& h : hrefs) {
    SCOPED_TRACE(h.address);
    EXPECT_EQ(is_safe_href(h.address), h.safe);
  }

  struct Style {
    const char* style;
    std::vector<std::uint8_t> add, remove;
  };
  const Style styles[] = {
      {"font-weight: 700 ; font-style:ITALIC", {0, 1}, {}},
      {"font-weight:400", {}, {0}},
      {"font-weight:inherit", {}, {}},
      {"font-weight:700px", {}, {}},
      {"font-weight:600", {0}, {}},
      {"font-weight:nan", {}, {}},
      {"font-weight:1e3", {0}, {}},
      {"text-decoration: underline line-through", {2, 3}, {}},
      {"text-decoration:none", {}, {2, 3}},
      {"font-weight", {}, {}},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.style);
    std::vector<Mark> add, remove;
    parse_style_marks(s.style, add, remove);
    std::vector<std::uint8_t> a, r;
    for (const auto& m : add) a.push_back(m.tag());
    for (const auto& m : remove) r.push_back(m.tag());
    EXPECT_EQ(a, s.add);
    EXPECT_EQ(r, s.remove);
  }
  std::string out;
  escape_html("a&b<c>\"d\"'e", out);
  EXPECT_EQ(out, "a&amp;b&lt;c&gt;&quot;d&quot;'e");
}

// Lines the reader's browser rules would lose: a <br> right before the end of a block, a
// line feed right after <pre>, an empty code line at the end of the fragment, a no-break
// space after a <br>.
TEST(HtmlRoundTrip, EmptyEdgeLinesComeBack) {
  const Block P{}, Q{3, 0}, B0{1, 0}, C{4, 0};
  struct Case {
    const char* name;
    const char* text;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> soft;
  };
  const Case cases[] = {
      {"a paragraph ending in a soft break", "ab\n", {P, P}, {1}},
      {"two soft breaks at the end", "ab\n\n", {P, P, P}, {1, 2}},
      {"a soft break at the end, then a paragraph", "ab\n\ncd", {P, P, P}, {1}},
      {"a quote ending in a soft break", "q\n", {Q, Q}, {1}},
      {"a list item ending in a soft break", "a\n\nb", {B0, B0, B0}, {1}},
      {"a code block whose first line is empty", "\nx", {C, C}, {}},
      {"a code block ending in an empty line", "x\n", {C, C}, {}},
      {"an empty code line after a paragraph", "a\n", {P, C}, {}},
      {"empty code lines only", "\n\n", {C, C, C}, {}},
      {"one empty code line", "", {C}, {}},
      {"an empty code line between paragraphs", "a\n\nb", {P, C, P}, {}},
      {"a soft line of a no-break space", "a\n\xC2\xA0", {P, P}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e = model(c.text, c.blocks, {});
    e.soft_breaks = c.soft;
    e.sync_invariants();
    ASSERT_EQ(e.blocks, c.blocks);
    const std::string html = dudo_veru::html::serialize::serialize_html(e, 0, e.text.size());
    SCOPED_TRACE(html);
    const TextEdit back = TextEdit::from_html(html);
    EXPECT_EQ(back.text.view(), e.text.view());
    EXPECT_EQ(back.blocks, e.blocks);
    EXPECT_EQ(back.soft_breaks, e.soft_breaks);
  }
}

// Models the writer can express exactly: no white space runs, no controls, safe links, no
// marks on code lines, no soft breaks into code.
TEST(HtmlRoundTrip, Random) {
  std::mt19937 rng(61);
  const char* words[] = {"a", "bc", "d\xC3\xA9", "x&y", "<z>", "\"q\"", "1"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int lines = 1 + static_cast<int>(rng() % 5);
    std::string text;
    std::vector<Block> blocks;
    for (int i = 0; i < lines; ++i) {
      if (i > 0) text += '\n';
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; ++k) {
        if (k > 0) text += ' ';
        text += words[rng() % 7];
      }
      const std::uint8_t kind = static_cast<std::uint8_t>(rng() % 5);
      blocks.push_back({kind, static_cast<std::uint8_t>((kind == 1 || kind == 2) ? rng() % 4 : 0)});
    }
    TextEdit e{std::string_view(text)};
    e.rich = true;
    e.blocks = blocks;
    for (int k = 0; k < 3; ++k) {
      const std::size_t s = rng() % text.size();
      const std::size_t len = 1 + rng() % 4;
      const std::uint8_t kind = static_cast<std::uint8_t>(rng() % 6);
      Mark m;
      switch (kind) {
        case 0: m.v = Mark::Bold{}; break;
        case 1: m.v = Mark::Italic{}; break;
        case 2: m.v = Mark::Underline{}; break;
        case 3: m.v = Mark::Strike{}; break;
        case 4: m.v = Mark::Code{}; break;
        default: m.v = Mark::Link{"/l?a&b"}; break;
      }
      e.marks.push_back({m, s, std::min(s + len, text.size())});
    }
    e.sync_invariants();
    // Marks never cross a line feed in what the reader gives back.
    std::vector<MarkRange> per_line;
    for (const auto& r : e.marks) {
      std::size_t a = r.start;
      while (a < r.end) {
        const std::size_t lf = std::min(e.text.view().find('\n', a), r.end);
        if (lf > a) per_line.push_back({r.mark, a, lf});
        a = lf + 1;
      }
    }
    TextEdit expected = e;
    expected.marks = per_line;
    expected.sync_invariants();
    e.set_selection(0, e.text.size());
    const std::string html = e.selected_html();
    const TextEdit back = TextEdit::from_html(html);
    SCOPED_TRACE(html);
    // A trailing empty code line is the one documented loss; the words have none.
    EXPECT_EQ(back.text.view(), expected.text.view());
    EXPECT_EQ(back.blocks, expected.blocks);
    EXPECT_EQ(back.marks, expected.marks);
  }
}

}  // namespace
