#include <veda/el/text_spec.hpp>
#include <veda/runtime/selection/copy_html.hpp>
#include <veda/runtime/selection/copy_join.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sel = veda::runtime::selection::selectable;
using veda::el::text_spec::TextSpec;

TextSpec cj_spec(std::string text, std::uint8_t before = 0, std::uint8_t after = 0,
                 std::optional<std::string> prefix = std::nullopt) {
  TextSpec s;
  s.text = std::move(text);
  if (before || after || prefix) {
    auto& c = s.cold.deref_mut();
    c.breaks_before = before;
    c.breaks_after = after;
    c.copy_prefix = std::move(prefix);
  }
  return s;
}

struct Piece {
  TextSpec spec;
  bool tab = false;
};

std::string cj_join(const std::vector<Piece>& pieces) {
  sel::copy_join::CopyJoin join;
  for (const auto& p : pieces) join.push(p.spec, 0, p.spec.text.size(), p.spec.text, p.tab, std::nullopt);
  return join.finish();
}

TEST(CopyJoin, SeparatorsAndPrefixes) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string joined;
  };
  const Case cases[] = {
      {"one line joins with a tab", {{cj_spec("Name")}, {cj_spec("Value"), true}}, "Name\tValue"},
      {"two lines join with a line feed", {{cj_spec("one")}, {cj_spec("two")}}, "one\ntwo"},
      {"breaks after 2 give two line feeds", {{cj_spec("Title", 0, 2)}, {cj_spec("Body")}}, "Title\n\nBody"},
      {"line feeds the text ends with count", {{cj_spec("Title\n", 0, 2)}, {cj_spec("Body")}}, "Title\n\nBody"},
      {"breaks before the next piece", {{cj_spec("a")}, {cj_spec("b", 3)}}, "a\n\n\nb"},
      {"one list item copies without its marker", {{cj_spec("apples", 0, 0, "1. ")}}, "apples"},
      {"two items keep both markers",
       {{cj_spec("apples", 0, 0, "1. ")}, {cj_spec("pears", 0, 0, "2. ")}},
       "1. apples\n2. pears"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cj_join(c.pieces), c.joined);
  }
}

TEST(CopyJoin, LimitCutsAtACharacter) {
  sel::copy_join::CopyJoin join;
  const TextSpec a = cj_spec("ab\xC3\xA9");  // the last character is two bytes
  EXPECT_TRUE(join.push(a, 0, a.text.size(), a.text, false, 3));
  EXPECT_EQ(join.finish(), "ab");
}

TEST(CopyHtml, InlineMarkupAndLinks) {
  using rivi_rodu::layout::span::Link;
  using rivi_rodu::layout::span::Span;
  const auto link = [](std::string url, std::uint32_t s, std::uint32_t e) {
    Link l;
    l.id = std::move(url);
    l.range = {s, e};
    return l;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
    std::vector<Link> links;
    float weight;
    std::string html;
  };
  Span bold;
  bold.range = {0, 4};
  bold.weight = 700;
  const Case cases[] = {
      {"text is escaped, line feeds break", "a<b> & \"c\"\nd", {}, {}, 400, "a&lt;b&gt; &amp; &quot;c&quot;<br>d"},
      {"a bold span in body text", "bold text", {bold}, {}, 400, "<strong>bold</strong> text"},
      {"no strong inside bold text", "bold text", {bold}, {}, 700, "bold text"},
      {"a web link", "see site", {}, {link("https://example.org/a?b&c", 4, 8)}, 400,
       "see <a href=\"https://example.org/a?b&amp;c\">site</a>"},
      {"a mail link keeps its anchor", "mail me", {}, {link("mailto:me@example.org", 0, 4)}, 400,
       "<a href=\"mailto:me@example.org\">mail</a> me"},
      {"a relative link is plain text", "docs", {}, {link("docs/index.html", 0, 4)}, 400, "docs"},
      {"a scripting link is plain text", "run", {}, {link("javascript://%0Aalert(1)", 0, 3)}, 400, "run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSpec spec = cj_spec(c.text);
    spec.spans = c.spans;
    spec.style.weight = c.weight;
    if (!c.links.empty()) spec.cold.deref_mut().links = c.links;
    EXPECT_EQ(sel::copy_html::inline_html(spec, 0, spec.text.size()), c.html);
  }
}

}  // namespace
