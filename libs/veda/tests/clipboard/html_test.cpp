#include <veda/el/clipboard/html.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace html = veda::clipboard::html;

TEST(ClipboardHtml, SanitizerCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a handler attribute goes, the paragraph stays", "<p onclick=\"x()\">hi</p>", "<p>hi</p>"},
      {"a scheme hidden by an encoded tab", "<a href=\"java&#9;script:alert(1)\">x</a>", "<a>x</a>"},
      {"a relative href with an encoded ampersand", "<a href=\"page?a=1&amp;b=2\">x</a>", "<a>x</a>"},
      {"an absolute href with a raw ampersand", "<a href=\"https://e.org/?a=1&b=2\">x</a>",
       "<a href=\"https://e.org/?a=1&b=2\">x</a>"},
      {"an image keeps a PNG data URL", "<img src=\"data:image/png;base64,AAAA\">",
       "<img src=\"data:image/png;base64,AAAA\">"},
      {"a link loses the same data URL", "<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
      {"an svg data URL goes everywhere", "<img src=\"data:image/svg+xml;base64,AAAA\">", "<img>"},
      {"a script leaves only the text after it", "<script>alert(1)</script>after", "after"},
      {"a script without an end tag ends the output", "before<script>alert(1)", "before"},
      {"a plain style element stays", "<style>p { color: red }</style>", "<style>p { color: red }</style>"},
      {"a style using url( goes with its CSS", "<style>p { background: url(x) }</style>t", "t"},
      {"expression( behind a comment", "<style>p { width: expr/**/ession(1) }</style>t", "t"},
      {"a style attribute with a width", "<div style=\"width: 10px\">x</div>", "<div style=\"width: 10px\">x</div>"},
      {"a style attribute with expression(", "<div style=\"width: expression(1)\">x</div>", "<div>x</div>"},
      {"a title leaves its text", "<title>Doc</title>", "Doc"},
      {"an end tag of an unlisted name", "</custom-thing >", "</custom-thing>"},
      {"a lone less-than sign", "a < b", "a &lt; b"},
      {"a doctype goes", "<!DOCTYPE html><p>x</p>", "<p>x</p>"},
      {"an unterminated comment ends the output", "a<!-- b", "a"},
      {"a slash before > is written back", "<br/>", "<br />"},
      {"a slash then a space is not", "<br/ >", "<br>"},
      {"a quoted > in a value", "<p title=\"a>b\">x</p>", "<p title=\"a&gt;b\">x</p>"},
      {"a scheme hidden by the character U+0085", "<a href=\"java\xC2\x85script:alert(1)\">x</a>", "<a>x</a>"},
      // A stray byte is no character to skip: the scheme keeps it and is not on the list.
      {"a scheme with a stray byte 0x85", "<a href=\"ht\x85tps://e.org/\">x</a>", "<a>x</a>"},
      {"a stray lead byte before a space", "<a href=\"\xC2 https://e.org/\">x</a>", "<a>x</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html::sanitize_html(c.in), c.out);
  }
}

TEST(ClipboardHtml, LongInputIsCutAtACharacter) {
  std::string in(html::MAX_HTML_BYTES - 1, 'a');
  in += "\xC3\xA9";  // 4,194,305 bytes, the last character two of them
  const std::string out = html::sanitize_html(in);
  EXPECT_EQ(out.size(), html::MAX_HTML_BYTES - 1);
}

TEST(ClipboardHtml, EntitiesDecodeOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a&lt;b", "a<b"}, {"&amp;lt;", "&lt;"}, {"&#x41;&#66;", "AB"}, {"&#0;", "\xEF\xBF\xBD"},
      {"&unknown;", "&unknown;"}, {"&#x;", "&#x;"}, {"&colon", ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html::decode_entities(c.in), c.out);
  }
}

}  // namespace
