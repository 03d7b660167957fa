// The parser accepts what TOML 1.0 allows and refuses the rest, with a position.
#include <tomledit/document.hpp>

#include <gtest/gtest.h>

#include "toml_check.hpp"

namespace {

struct Case {
  const char* name;
  const char* text;
};

const Case VALID[] = {
    {"empty", ""},
    {"bare keys", "key = 1\nbare_key = 2\nbare-key = 3\n1234 = 4\n"},
    {"quoted keys", "\"127.0.0.1\" = 1\n\"character encoding\" = 2\n'key2' = 3\n'quoted \"value\"' = 4\n\"\" = 5\n"},
    {"dotted keys", "physical.color = \"orange\"\nphysical.shape = \"round\"\nsite.\"google.com\" = true\n"},
    {"dotted with spaces", "fruit . color = 1\nfruit. flavor = 2\n"},
    {"float-like key", "3.14159 = \"pi\"\n"},
    {"keys out of order", "apple.type = \"fruit\"\norange.type = \"fruit\"\napple.skin = \"thin\"\n"},
    {"escapes", "s = \"\\b\\t\\n\\f\\r\\\"\\\\\\u00e9\\U0001F600\"\n"},
    {"tab in strings", "s = \"a\tb\"\nl = 'a\tb'\n"},
    {"multi-line basic", "s = \"\"\"\nline\nline2\"\"\"\n"},
    {"line-ending backslash", "s = \"\"\"a \\\n   \n  b\"\"\"\n"},
    {"backslash then spaces then newline", "s = \"\"\"a \\   \n b\"\"\"\n"},
    {"quotes before close", "s = \"\"\"q\"\"\"\"\"\nt = '''q'''''\n"},
    {"crlf in multi-line", "s = \"\"\"a\r\nb\"\"\"\r\n"},
    {"literal", "s = 'C:\\path\\x'\n"},
    {"multi-line literal", "s = '''\nraw \\n text\n'''\n"},
    {"integers", "a = +99\nb = -17\nc = 0\nd = +0\ne = -0\nf = 1_000\n"},
    {"hex oct bin", "a = 0xDEAD_beef\nb = 0o755\nc = 0b1101_0110\nd = 0x0\n"},
    {"int limits", "a = 9223372036854775807\nb = -9223372036854775808\n"},
    {"floats", "a = 1.0\nb = -0.01\nc = 5e+22\nd = 1e06\ne = -2E-2\nf = 6.626e-34\ng = 9_224.617_445\nh = -0.0\ni = +0.0\n"},
    {"special floats", "a = inf\nb = +inf\nc = -inf\nd = nan\ne = +nan\nf = -nan\n"},
    {"booleans", "t = true\nf = false\n"},
    {"offset date-times", "a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00-07:00\nc = 1979-05-27T00:32:00.999999+05:30\n"},
    {"space and lower-case separators", "a = 1979-05-27 07:32:00z\nb = 1979-05-27t07:32:00\n"},
    {"local date-times", "a = 1979-05-27T07:32:00\nb = 1979-05-27T00:32:00.5\n"},
    {"local dates and times", "a = 1979-05-27\nb = 07:32:00\nc = 00:32:00.999999\n"},
    {"leap day", "a = 2024-02-29\nb = 2000-02-29\n"},
    {"date then comment", "d = 1979-05-27 # a date\n"},
    {"arrays", "a = [1, 2, 3]\nb = [\"a\", 'b']\nc = [[1, 2], [\"x\"]]\nd = [1, 2.0, \"mixed\", {x = 1}]\ne = []\n"},
    {"array trailing comma and comments", "a = [\n  1, # one\n  2,\n  # end\n]\n"},
    {"inline tables", "a = { x = 1, y = \"two\" }\nb = {}\nc = { d.e = 1, d.f = 2 }\nf = { g = { h = [1] } }\n"},
    {"tables", "[a]\nx = 1\n[b]\n[c.d]\ny = 2\n"},
    {"spaces in header", "[ a . b ]\n[ 'q' . \"r s\" ]\n"},
    {"super-table after sub-table", "[x.y.z]\n[x]\na = 1\n"},
    {"sub-table under dotted", "[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n"},
    {"arrays of tables", "[[p]]\nname = \"a\"\n[[p]]\n[[p]]\nname = \"c\"\n"},
    {"nested arrays of tables", "[[f]]\nn = 1\n[f.phys]\nc = 2\n[[f.v]]\nn = 3\n[[f.v]]\nn = 4\n[[f]]\nn = 5\n"},
    {"comment at end without newline", "a = 1 # c"},
    {"tabs as white space", "\ta\t=\t1\t#\tc\n\t[\tt\t]\n"},
    {"unicode in comment and string", "# ü日本\na = \"ü日本\" # é\n"},
    {"crlf lines", "a = 1\r\n# c\r\n[t]\r\nb = [\r\n1,\r\n]\r\n"},
    {"same key in different tables", "[a]\nk = 1\n[b]\nk = 2\n"},
};

struct Invalid {
  const char* name;
  const char* text;
  std::size_t line, column;
};

const Invalid INVALID[] = {
    {"no equals", "a 1\n", 1, 3},
    {"no value", "a =\n", 1, 4},
    {"no value at end", "a = ", 1, 5},
    {"two values", "a = 1 2\n", 1, 7},
    {"key alone", "a\n", 1, 2},
    {"bare key with bad char", "a@b = 1\n", 1, 2},
    {"multi-line key", "\"\"\"a\"\"\" = 1\n", 1, 1},
    {"duplicate key", "a = 1\na = 2\n", 2, 1},
    {"duplicate quoted key", "a = 1\n\"a\" = 2\n", 2, 1},
    {"duplicate dotted leaf", "a.b = 1\na.b = 2\n", 2, 3},
    {"dotted over value", "a = 1\na.b = 2\n", 2, 1},
    {"table redefined", "[a]\n[a]\n", 2, 1},
    {"table redefined by super-table twice", "[a.b]\n[a]\n[a]\n", 3, 1},
    {"header over dotted table", "[fruit]\napple.color = \"red\"\n[fruit.apple]\n", 3, 1},
    {"header over dotted at root", "a.b = 1\n[a]\n", 2, 1},
    {"dotted key into header table", "[a.b.c]\nz = 9\n[a]\nb.c.t = 1\n", 4, 1},
    {"header over value", "a = 1\n[a]\n", 2, 1},
    {"header through value", "a = 1\n[a.b]\n", 2, 2},
    {"table then array of tables", "[a]\n[[a]]\n", 2, 1},
    {"array of tables then table", "[[a]]\n[a]\n", 2, 1},
    {"static array then array of tables", "a = []\n[[a]]\n", 2, 1},
    {"inline table extended by dotted key", "a = { b = 1 }\na.c = 2\n", 2, 1},
    {"inline table extended by header", "a = { b = 1 }\n[a.c]\n", 2, 2},
    {"inline table redefined by header", "a = {}\n[a]\n", 2, 1},
    {"inline duplicate", "a = { b = 1, b = 2 }\n", 1, 14},
    {"inline dotted over value", "a = { b = 1, b.c = 2 }\n", 1, 14},
    {"inline trailing comma", "a = { b = 1, }\n", 1, 14},
    {"inline newline", "a = { b = 1,\nc = 2 }\n", 1, 13},
    {"inline unclosed", "a = { b = 1\n", 1, 12},
    {"array unclosed", "a = [1, 2\n", 1, 5},
    {"array missing comma", "a = [1 2]\n", 1, 8},
    {"array leading comma", "a = [,1]\n", 1, 6},
    {"header unclosed", "[a\nb = 1\n", 1, 3},
    {"header empty", "[]\n", 1, 2},
    {"array of tables spaced", "[[a] ]\n", 1, 4},
    {"header then text", "[a] b = 1\n", 1, 5},
    {"unterminated string", "a = \"abc\n", 1, 5},
    {"unterminated literal", "a = 'abc\n", 1, 5},
    {"unterminated multi-line", "a = \"\"\"abc\n", 1, 5},
    {"bad escape", "a = \"\\x41\"\n", 1, 6},
    {"bad unicode escape", "a = \"\\u12G4\"\n", 1, 6},
    {"surrogate escape", "a = \"\\uD800\"\n", 1, 6},
    {"escape too large", "a = \"\\U00110000\"\n", 1, 6},
    {"escape in literal keeps going", "a = 'it''s'\n", 1, 9},
    {"six quotes at end", "a = \"\"\"x\"\"\"\"\"\"\n", 1, 14},
    {"control char in string", "a = \"a\x01\"\n", 1, 7},
    {"del in comment", "# a\x7f\n", 1, 4},
    {"lone carriage return", "a = 1\rb = 2\n", 1, 6},
    {"invalid utf-8", "a = \"\xff\"\n", 1, 6},
    {"leading zero", "a = 01\n", 1, 5},
    {"leading zero float", "a = 01.5\n", 1, 5},
    {"double underscore", "a = 1__0\n", 1, 5},
    {"leading underscore digit", "a = 1_\n", 1, 5},
    {"signed hex", "a = +0x1\n", 1, 5},
    {"upper-case hex prefix", "a = 0X1\n", 1, 5},
    {"hex too large", "a = 0x8000000000000000\n", 1, 5},
    {"integer too large", "a = 9223372036854775808\n", 1, 5},
    {"float without fraction digits", "a = 1.\n", 1, 5},
    {"float without integer digits", "a = .5\n", 1, 5},
    {"float dot before exponent", "a = 1.e5\n", 1, 5},
    {"exponent without digits", "a = 1e\n", 1, 5},
    {"underscore before dot", "a = 1_.5\n", 1, 5},
    {"capital inf", "a = Inf\n", 1, 5},
    {"bare word", "a = yes\n", 1, 5},
    {"capital true", "a = True\n", 1, 5},
    {"truthy suffix", "a = truely\n", 1, 9},
    {"month 13", "a = 2024-13-01\n", 1, 5},
    {"february 30", "a = 2023-02-29\n", 1, 5},
    {"hour 24", "a = 24:00:00\n", 1, 5},
    {"minute 60", "a = 1979-05-27T07:60:00\n", 1, 16},
    {"time without seconds", "a = 07:32\n", 1, 10},
    {"date with T only", "a = 1979-05-27T\n", 1, 16},
    {"short year", "a = 979-05-27\n", 1, 5},
    {"offset out of range", "a = 1979-05-27T07:32:00+24:00\n", 1, 24},
    {"fraction without digits", "a = 07:32:00.\n", 1, 14},
    {"leap second", "a = 1979-05-27T23:59:60Z\n", 1, 16},
    {"float overflow", "a = 1e400\n", 1, 5},
    {"hex without digits", "a = 0x\n", 1, 5},
    {"octal digit 8", "a = 0o8\n", 1, 5},
    {"escape from a later version", "a = \"\\e\"\n", 1, 6},
    {"control character in key", "\"a\x01\" = 1\n", 1, 3},
    {"error line counting", "a = 1\n\n[t]\nkey value\n", 4, 5},
};

TEST(Conformance, AcceptsValidToml) {
  for (const Case& c : VALID) {
    SCOPED_TRACE(c.name);
    auto doc = tomledit::Document::parse(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->to_string(), c.text);
    EXPECT_EQ(tomledit_test::check_against(*doc, c.text), "");
  }
}

TEST(Conformance, RefusesInvalidTomlWithPosition) {
  for (const Invalid& c : INVALID) {
    SCOPED_TRACE(c.name);
    auto doc = tomledit::Document::parse(c.text);
    ASSERT_FALSE(doc.has_value()) << doc->to_string();
    EXPECT_EQ(doc.error().line, c.line) << doc.error().message();
    EXPECT_EQ(doc.error().column, c.column) << doc.error().message();
    EXPECT_FALSE(tomledit_test::toml_accepts(c.text)) << "toml++ accepts it";
  }
}

// Values nest by recursion, so a hostile document must not reach the stack's end: nesting
// up to the limit reads and prints back, one level more is a positioned syntax error.
TEST(Conformance, NestingIsBounded) {
  using tomledit::MAX_NESTING;
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string name;
    std::string text;
    std::size_t column;  // 0: accepted
  };
  const Case cases[] = {
      {"arrays at the limit", "a = " + repeat("[", MAX_NESTING) + repeat("]", MAX_NESTING) + "\n", 0},
      {"arrays one deeper", "a = " + repeat("[", MAX_NESTING + 1) + repeat("]", MAX_NESTING + 1) + "\n",
       5 + MAX_NESTING},
      {"10,000 open brackets", "a = " + repeat("[", 10'000), 5 + MAX_NESTING},
      {"20,000 balanced", "a = " + repeat("[", 20'000) + repeat("]", 20'000) + "\n", 5 + MAX_NESTING},
      {"inline tables at the limit", "a = " + repeat("{b = ", MAX_NESTING - 1) + "{}" + repeat("}", MAX_NESTING - 1) + "\n",
       0},
      {"inline tables one deeper", "a = " + repeat("{b = ", MAX_NESTING) + "{}" + repeat("}", MAX_NESTING) + "\n",
       5 + 5 * MAX_NESTING},
      {"arrays inside inline tables count together",
       "a = " + repeat("{b = [", MAX_NESTING / 2) + "1" + repeat("]}", MAX_NESTING / 2) + "\n", 0},
      {"dotted keys inside inline tables", "a = {x = {" + repeat("b.", MAX_NESTING - 1) + "c = 1}}\n", 11},
      {"a key of the most parts", repeat("k.", MAX_NESTING - 1) + "k = 1\n", 0},
      {"a key of one part more", repeat("k.", MAX_NESTING) + "k = 1\n", 1 + 2 * MAX_NESTING},
      {"a header of one part more", "[" + repeat("k.", MAX_NESTING) + "k]\n", 2 + 2 * MAX_NESTING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = tomledit::Document::parse(c.text);
    if (c.column == 0) {
      ASSERT_TRUE(doc.has_value()) << doc.error().message();
      EXPECT_EQ(doc->to_string(), c.text);
      continue;
    }
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().line, 1u);
    EXPECT_EQ(doc.error().column, c.column) << doc.error().message();
  }
  EXPECT_EQ(tomledit::Document::parse("a = " + repeat("[", 10'000)).error().message(),
            "invalid TOML at line 1, column 261: nesting deeper than 256 levels");
}

TEST(Conformance, ErrorMessageNamesLineAndColumn) {
  auto doc = tomledit::Document::parse("a = 1\nb = 2\nc_key 3\n");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid TOML at line 3, column 7: expected '='");
  auto dup = tomledit::Document::parse("[t]\nx = 1\nx = 2\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "invalid TOML at line 3, column 1: duplicate key `x`");
}

TEST(Conformance, ReadsTypedValues) {
  auto doc = tomledit::Document::parse(
      "s = \"\"\"\\\n  a \\\n  b\"\"\"\nh = 0xff\nf = 1_0.5e1\n"
      "d = 1979-05-27T00:32:00.25-07:30\n[t]\nu.v = 'w'\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find({"s"})->as_string(), "a b");
  EXPECT_EQ(doc->find({"h"})->as_integer(), 255);
  EXPECT_EQ(doc->find({"f"})->as_float(), 105.0);
  EXPECT_EQ(doc->find({"h"})->as_float(), std::nullopt);
  const tomledit::Datetime* d = doc->find({"d"})->as_datetime();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, (tomledit::Datetime{tomledit::Date{1979, 5, 27}, tomledit::Time{0, 32, 0, 250000000}, -450}));
  EXPECT_EQ(*doc->find({"t", "u", "v"})->as_string(), "w");
  EXPECT_TRUE(doc->find({"t", "u"})->as_table()->dotted());
  EXPECT_EQ(doc->find({"t", "x"}), nullptr);
}

}  // namespace
