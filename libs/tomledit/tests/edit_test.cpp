// Edits change only the text they touch, keep comments where a person expects them, and
// always print TOML that reads back as the intended values.
#include <tomledit/comments.hpp>
#include <tomledit/document.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "toml_check.hpp"

namespace {

using tomledit::Array;
using tomledit::ArrayOfTables;
using tomledit::Document;
using tomledit::InlineTable;
using tomledit::Item;
using tomledit::Table;
using tomledit::Value;

Document parsed(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) ADD_FAILURE() << doc.error().message();
  return doc ? std::move(*doc) : Document();
}

struct EditCase {
  const char* name;
  const char* before;
  std::function<void(Document&)> edit;
  const char* after;
};

void run(const EditCase& c) {
  SCOPED_TRACE(c.name);
  Document doc = parsed(c.before);
  c.edit(doc);
  EXPECT_EQ(doc.to_string(), c.after);
  EXPECT_EQ(tomledit_test::print_and_check(doc), "");
}

TEST(Edit, SetKeepsDecorationAndInsertsWhereAPersonWould) {
  const EditCase cases[] = {
      {"replace keeps end-of-line comment", "[settings]\nlayout = \"dwindle\"   # or \"columns\"\n",
       [](Document& d) { d.set({"settings", "layout"}, "columns"); },
       "[settings]\nlayout = \"columns\"   # or \"columns\"\n"},
      {"replace with another type", "a =  'x' # note\n", [](Document& d) { d.set({"a"}, 5); },
       "a =  5 # note\n"},
      {"replace inside inline table", "s = { a = 1, b = 2 } # c\n", [](Document& d) { d.set({"s", "a"}, 5); },
       "s = { a = 5, b = 2 } # c\n"},
      {"replace a dotted key", "a.b = 1 # x\n", [](Document& d) { d.set({"a", "b"}, 2); }, "a.b = 2 # x\n"},
      {"insert into existing table before the next header",
       "[t]\nx = 1\n\n# about u\n[u]\n", [](Document& d) { d.set({"t", "y"}, 2); },
       "[t]\nx = 1\ny = 2\n\n# about u\n[u]\n"},
      {"insert into root stays above the first header", "a = 1\n\n[t]\nx = 1\n",
       [](Document& d) { d.set({"b"}, true); }, "a = 1\nb = true\n\n[t]\nx = 1\n"},
      {"new table appended after a blank line", "version = 1\n\n[t]\nx = 1\n",
       [](Document& d) { d.set({"settings", "hud_position"}, "top"); },
       "version = 1\n\n[t]\nx = 1\n\n[settings]\nhud_position = \"top\"\n"},
      {"new nested table writes one header", "", [](Document& d) { d.set({"a", "b", "c"}, 1); },
       "[a.b]\nc = 1\n"},
      {"new sub-table stays behind its parent", "[a]\nx = 1\n\n[z]\n", [](Document& d) { d.set({"a", "b", "c"}, 1); },
       "[a]\nx = 1\n\n[a.b]\nc = 1\n\n[z]\n"},
      {"insert into inline table", "p = { x = 1 }\n", [](Document& d) { d.set({"p", "y"}, 2); },
       "p = { x = 1, y = 2 }\n"},
      {"insert into tight inline table", "p = {x=1}\n", [](Document& d) { d.set({"p", "y"}, 2); },
       "p = {x=1, y = 2 }\n"},
      {"insert into empty inline table", "p = {}\n", [](Document& d) { d.set({"p", "y"}, 2); },
       "p = { y = 2 }\n"},
      {"insert next to dotted siblings", "a.x = 1\nb = 2\n", [](Document& d) { d.set({"a", "y"}, 3); },
       "a.x = 1\na.y = 3\nb = 2\n"},
      {"set through a plain value replaces it by a table", "settings = 3\n",
       [](Document& d) { d.set({"settings", "layout"}, "columns"); },
       "[settings]\nlayout = \"columns\"\n"},
      {"dotted table made by the program", "a = 1\n\n[t]\n",
       [](Document& d) {
         Table t;
         t.set_dotted(true);
         t.set("x", 1);
         d.root().insert("p", Item(std::move(t)));
       },
       "a = 1\np.x = 1\n\n[t]\n"},
      {"emptied dotted table keeps a header", "a.x = 1\nb = 2\n", [](Document& d) { d.remove({"a", "x"}); },
       "b = 2\n\n[a]\n"},
      {"emptied dotted inline table prints braces", "p = { a.x = 1, b = 2 }\n",
       [](Document& d) { d.remove({"p", "a", "x"}); }, "p = { a = {}, b = 2 }\n"},
      {"cleared inline table takes the default spacing", "p = {a=1,  b.c=2}\n",
       [](Document& d) { d.root().get("p")->as_value()->as_inline_table()->clear_decor(); },
       "p = { a = 1, b.c = 2 }\n"},
      {"keys that need quotes", "", [](Document& d) { d.set({"a.b", "c d"}, 1); }, "[\"a.b\"]\n\"c d\" = 1\n"},
      {"floats, dates and arrays made by the program", "",
       [](Document& d) {
         d.set({"f"}, 2.0);
         d.set({"g"}, 1e300);
         d.set({"dt"}, tomledit::Datetime{tomledit::Date{2024, 2, 29}, tomledit::Time{7, 5, 3, 500000000}, -90});
         Array a;
         a.push(1);
         a.push("two");
         d.set({"arr"}, Value(std::move(a)));
       },
       "f = 2.0\ng = 1e+300\ndt = 2024-02-29T07:05:03.5-01:30\narr = [1, \"two\"]\n"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(Edit, InsertAndRemoveGiveBackTheOldItem) {
  Document doc = parsed("a = 1 # one\nb = 2\n");
  auto old = doc.root().insert("a", Item(Value("x")));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->as_integer(), 1);
  EXPECT_EQ(doc.to_string(), "a = \"x\"\nb = 2\n");  // insert takes the new item's own formatting
  auto removed = doc.remove({"b"});
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->as_integer(), 2);
  EXPECT_FALSE(doc.remove({"b"}).has_value());
  EXPECT_EQ(doc.to_string(), "a = \"x\"\n");
}

TEST(Edit, StringsCannotBreakOutOfTheirValue) {
  const char* nasty[] = {
      "\"\n[evil]\nx = 1",
      "\\\"\nevil = true\n\"",
      "'''\nevil = 1\n'''",
      "a\rb\tc\x01\x7f",
      "# not a comment",
      "ü日本 \xf0\x9f\x98\x80",
  };
  for (const char* s : nasty) {
    SCOPED_TRACE(s);
    Document doc = parsed("[t]\nx = 'old' # keep\n");
    doc.set({"t", "x"}, s);
    doc.set({"t", s}, s);  // as a key too
    std::string text = doc.to_string();
    auto tt = toml::parse(text);
    EXPECT_EQ(tt.size(), 1u);
    EXPECT_EQ(tt["t"].as_table()->size(), 2u);
    EXPECT_EQ(tt["t"]["x"].value<std::string>(), s);
    EXPECT_EQ(tt["t"][s].value<std::string>(), s);
    EXPECT_NE(text.find("# keep"), std::string::npos);
  }
  // Bytes that are not UTF-8 cannot be written in TOML at all.
  Document doc = parsed("");
  doc.set({"x"}, "a\xff" "b");
  EXPECT_EQ(doc.to_string(), "x = \"a\\uFFFDb\"\n");
  EXPECT_EQ(toml::parse(doc.to_string())["x"].value<std::string>(), "a\xEF\xBF\xBD" "b");
}

TEST(Edit, RemoveKeyKeepsDetachedComments) {
  const EditCase cases[] = {
      {"comment directly above goes with the key", "[t]\n# about a\na = 1\nb = 2\n",
       [](Document& d) { EXPECT_TRUE(d.remove_key({"t"}, "a")); }, "[t]\nb = 2\n"},
      {"detached comment moves to the next plain key", "[t]\n# section\n\n# about a\na = 1\nb = 2\n",
       [](Document& d) { d.remove_key({"t"}, "a"); }, "[t]\n# section\n\nb = 2\n"},
      {"last key: before the next header", "[t]\n# note\n\na = 1\n\n[u]\nx = 1\n",
       [](Document& d) { d.remove_key({"t"}, "a"); }, "[t]\n# note\n\n[u]\nx = 1\n"},
      {"last table: to the end of the document", "[t]\n# note\n\na = 1\n# tail\n",
       [](Document& d) { d.remove_key({"t"}, "a"); }, "[t]\n# note\n\n# tail\n"},
      {"root key after the last root value: before the first header", "a = 1\n# n\n\nb = 2\n\n[t]\n",
       [](Document& d) { d.remove_key({}, "b"); }, "a = 1\n# n\n\n[t]\n"},
      {"crlf stays inside moved blocks", "[t]\r\n# n\r\n\r\na = 1\r\nb = 2\r\n",
       [](Document& d) { d.remove_key({"t"}, "a"); }, "[t]\r\n# n\r\n\nb = 2\r\n"},
      {"inline table: plain removal", "p = { a = 1, b = 2 }\n", [](Document& d) { d.remove_key({"p"}, "a"); },
       "p = { b = 2 }\n"},
      {"missing key changes nothing", "[t]\na = 1\n",
       [](Document& d) {
         EXPECT_FALSE(d.remove_key({"t"}, "zz"));
         EXPECT_FALSE(d.remove_key({"nope"}, "a"));
       },
       "[t]\na = 1\n"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(Edit, ArrayOfTablesAppendAndRemove) {
  auto push_workspace = [](Document& d) {
    Table t;
    t.set("workspace", 3);
    t.set("monitor", "secondary");
    d.root().get("workspaces")->as_array_of_tables()->push(std::move(t));
  };
  const EditCase cases[] = {
      {"append after the last element, before later tables",
       "[[workspaces]]\nworkspace = 7\nmonitor = \"main\"\n\n[other]\nx = 1\n", push_workspace,
       "[[workspaces]]\nworkspace = 7\nmonitor = \"main\"\n\n[[workspaces]]\nworkspace = 3\nmonitor = "
       "\"secondary\"\n\n[other]\nx = 1\n"},
      {"append to a new array of tables", "version = 1\n",
       [](Document& d) {
         d.root().insert("workspaces", Item(ArrayOfTables()));
         Table t;
         t.set("workspace", 3);
         d.root().get("workspaces")->as_array_of_tables()->push(std::move(t));
       },
       "version = 1\n\n[[workspaces]]\nworkspace = 3\n"},
      {"remove the first: its detached comment moves to the next",
       "# rules\n\n# first\n[[r]]\na = 1\n\n[[r]]\na = 2\n", [](Document& d) { d.remove_entry("r", 0); },
       "# rules\n\n[[r]]\na = 2\n"},
      {"remove the only one: key goes, the first comment stays at the end",
       "[a]\nx = 1\n\n# first\n\n# second\n[[workspaces]]\nworkspace = 7\n",
       [](Document& d) { d.remove_entry("workspaces", 0); }, "[a]\nx = 1\n\n# first\n"},
      {"remove the only one: comment before the next table",
       "v = 1\n\n# keep\n\n[[w]]\nk = 1\n\n[t]\n", [](Document& d) { d.remove_entry("w", 0); },
       "v = 1\n\n# keep\n\n[t]\n"},
      {"remove the last of two keeps a sub-table of the first",
       "[[f]]\nn = 1\n[f.p]\nc = 2\n[[f]]\nn = 3\n", [](Document& d) { d.remove_entry("f", 1); },
       "[[f]]\nn = 1\n[f.p]\nc = 2\n"},
      {"index out of range changes nothing", "[[r]]\na = 1\n",
       [](Document& d) { EXPECT_FALSE(d.remove_entry("r", 1)); }, "[[r]]\na = 1\n"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(Edit, InlineArrayElements) {
  auto push3 = [](Document& d) { d.root().get("a")->as_array()->push(3); };
  auto push_ws = [](Document& d) {
    InlineTable t;
    t.set("workspace", 2);
    t.set("monitor", "Studio Display");
    d.root().get("workspaces")->as_array()->push(Value(std::move(t)));
  };
  const EditCase cases[] = {
      {"push on one line", "a = [1, 2] # c\n", push3, "a = [1, 2, 3] # c\n"},
      {"push keeps inner spacing", "a = [ 1, 2 ]\n", push3, "a = [ 1, 2, 3 ]\n"},
      {"push into empty", "a = []\n", push3, "a = [3]\n"},
      {"push one per line with trailing comma", "a = [\n  1,\n  2,\n]\n", push3, "a = [\n  1,\n  2,\n  3,\n]\n"},
      {"push one per line without trailing comma", "a = [\n    1,\n    2\n]\n", push3,
       "a = [\n    1,\n    2,\n    3\n]\n"},
      {"push keeps carriage returns", "a = [\r\n  1,\r\n]\r\n", push3, "a = [\r\n  1,\r\n  3,\r\n]\r\n"},
      {"push an inline table on its own line",
       "workspaces = [\n  { workspace = 1, monitor = \"main\" },\n]\n", push_ws,
       "workspaces = [\n  { workspace = 1, monitor = \"main\" },\n  { workspace = 2, monitor = \"Studio Display\" "
       "},\n]\n"},
      {"replace an element keeps its spacing", "a = [ 1, 2 ] # c\n",
       [](Document& d) { d.root().get("a")->as_array()->set(1, "two"); }, "a = [ 1, \"two\" ] # c\n"},
      {"edit a key inside an element", "w = [{ workspace = 1, monitor = \"main\" }]\n",
       [](Document& d) {
         d.root().get("w")->as_array()->values()[0].as_inline_table()->set("monitor", "secondary");
       },
       "w = [{ workspace = 1, monitor = \"secondary\" }]\n"},
      {"remove the middle element: its detached comment moves on",
       "a = [\n  1,\n\n  # two\n\n  2,\n  3,\n]\n", [](Document& d) { d.remove_entry("a", 1); },
       "a = [\n  1,\n\n  # two\n\n  3,\n]\n"},
      {"remove the last element: comment into the closing text", "a = [\n  1,\n\n  # two\n\n  2\n]\n",
       [](Document& d) { d.remove_entry("a", 1); }, "a = [\n  1\n\n  # two\n]\n"},
      {"remove the only element: key and comments move to the next value",
       "# keys\n\nworkspaces = [\n  { workspace = 1 },\n  # closing\n]\nversion = 1\n",
       [](Document& d) { d.remove_entry("workspaces", 0); }, "# keys\n\n  # closing\n\nversion = 1\n"},
      {"remove the only element: before the first table when no value follows",
       "workspaces = [\n  { workspace = 1 },\n  # closing\n]\n\n[t]\n",
       [](Document& d) { d.remove_entry("workspaces", 0); }, "\n  # closing\n\n[t]\n"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(Comments, DetachedBlocks) {
  struct Case {
    const char* text;
    std::optional<std::string> block;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"# attached\n", std::nullopt},
      {"\n\n", std::nullopt},
      {"# detached\n\n# attached\n", "# detached\n"},
      {"# a\n\n# b\n\n\n# attached\n  ", "# a\n\n# b\n"},
      {"\r\n# a\r\n\r\n", "\r\n# a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tomledit::detached_comments(c.text), c.block);
  }
  EXPECT_EQ(tomledit::join_comment_prefix("# c\n", ""), "# c\n\n");
  EXPECT_EQ(tomledit::join_comment_prefix("# c\n", "\r\n[t]"), "# c\n\r\n[t]");
  EXPECT_EQ(tomledit::join_comment_prefix("# c\n", "  "), "# c\n\n  ");
  EXPECT_EQ(tomledit::join_comment_trailing("# c\n", ""), "# c\n");
}

TEST(Document, TablesInDocumentOrder) {
  Document doc = parsed("[b]\n[[a]]\n[a.x]\n[[a]]\n[c]\n");
  Table* first = doc.next_table_after(std::nullopt);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->position(), 1);
  EXPECT_EQ(doc.next_table_after(2)->position(), 3);
  EXPECT_EQ(doc.next_table_after(5), nullptr);
  EXPECT_EQ(doc.table_at_position(4), &(*doc.root().get("a")->as_array_of_tables())[1]);
  EXPECT_EQ(doc.table_at_position(9), nullptr);
}

// Decoration texts are held in place up to a size and on the heap beyond it; a text may be
// given a piece of itself, and absent differs from empty.
TEST(Text, KeepsItsContentAcrossSizesCopiesAndSelfAssignment) {
  const std::string lengths[] = {"", "a", std::string(22, 's'), std::string(23, 'l'), std::string(300, 'h')};
  for (const std::string& s : lengths) {
    SCOPED_TRACE(s.size());
    tomledit::Text t = s;
    EXPECT_TRUE(t.has_value());
    EXPECT_EQ(*t, s);
    tomledit::Text copy = t;
    tomledit::Text moved = std::move(t);
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(moved, s);
    // A piece of its own text, from a heap text to an inline one and within each.
    copy = copy.view().substr(s.size() / 2);
    EXPECT_EQ(*copy, std::string_view(s).substr(s.size() / 2));
    moved = moved;
    EXPECT_EQ(moved, s);
    moved = tomledit::Text();
    EXPECT_EQ(moved, std::nullopt);
  }
  tomledit::Text empty = "";
  EXPECT_NE(empty, tomledit::Text());
  EXPECT_EQ(empty.value_or("x"), "");
  EXPECT_EQ(tomledit::Text().value_or("x"), "x");
}

}  // namespace
