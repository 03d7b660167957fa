// Untouched documents print byte for byte, and hold what an independent reader sees.
#include <tomledit/document.hpp>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "toml_check.hpp"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RoundTrip, CorpusPrintsByteIdentical) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(TEST_DATA_DIR))
    if (e.path().extension() == ".toml") files.push_back(e.path());
  ASSERT_GE(files.size(), 8u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string text = read_file(f);
    auto doc = tomledit::Document::parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(doc->to_string(), text);
    EXPECT_EQ(tomledit_test::check_against(*doc, text), "");
  }
}

// Only scalars whose default printing differs from the source keep a copy of their text:
// each must come back as written, through repr(), a print, and a copy into another table.
TEST(RoundTrip, ScalarsAndKeysKeepTheirWrittenText) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"plain = \"text\"", "plain", "\"text\""},
      {"tab = \"a\tb\"", "tab", "\"a\tb\""},  // a raw tab prints escaped by default
      {"esc = \"a\\tb\"", "esc", "\"a\\tb\""},
      {"uni = \"\xC3\xBC\\u00FC\"", "uni", "\"\xC3\xBC\\u00FC\""},
      {"lit = 'c:\\dir'", "lit", "'c:\\dir'"},
      {"ml = \"\"\"x\"\"\"", "ml", "\"\"\"x\"\"\""},
      {"neg = -12", "neg", "-12"},
      {"negzero = -0", "negzero", "-0"},
      {"plus = +1", "plus", "+1"},
      {"under = 1_000", "under", "1_000"},
      {"hex = 0xff", "hex", "0xff"},
      {"flt = 1.50", "flt", "1.50"},
      {"yes = true", "yes", "true"},
      {"when = 1979-05-27 07:32:00Z", "when", "1979-05-27 07:32:00Z"},
      {"\"quoted key\" = 1", "\"quoted key\"", "1"},
      {"'lit key' = 2", "'lit key'", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string(c.line) + "\n";
    tomledit::Document other;
    {
      auto doc = tomledit::Document::parse(text);
      ASSERT_TRUE(doc.has_value()) << doc.error().message();
      EXPECT_EQ(doc->to_string(), text);
      const tomledit::Entry& e = doc->root().entries().at(0);
      EXPECT_EQ(e.key.repr(), c.key);
      ASSERT_TRUE(e.item.as_value());
      EXPECT_EQ(e.item.as_value()->repr(), c.value);
      other.root().insert(e.key, e.item);
    }
    // The copy outlives the parsed document.
    EXPECT_EQ(other.to_string(), text);
  }
  tomledit::Value made("text");
  EXPECT_EQ(made.repr(), std::nullopt);
}

TEST(RoundTrip, CrlfDocumentsAddCrlfLines) {
  auto doc = tomledit::Document::parse("a = 1\r\n[t]\r\nb = 2\r\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->newline(), "\r\n");
  doc->root().set("c", 3);
  doc->set({"u", "d"}, 4);
  EXPECT_EQ(doc->to_string(), "a = 1\r\nc = 3\r\n[t]\r\nb = 2\r\n\r\n[u]\r\nd = 4\r\n");
}

TEST(RoundTrip, LastLineWithoutNewlineGetsOneBeforeAddedLines) {
  auto doc = tomledit::Document::parse("[t]\nx = 1 # end");
  ASSERT_TRUE(doc);
  doc->set({"t", "y"}, 2);
  EXPECT_EQ(doc->to_string(), "[t]\nx = 1 # end\ny = 2\n");
  EXPECT_EQ(tomledit_test::print_and_check(*doc), "");
}

// A file saved with a byte-order mark keeps it through every edit, and nothing else of it
// moves: the mark is no part of the first key's text.
TEST(RoundTrip, AByteOrderMarkStaysInFrontThroughEdits) {
  const std::string BOM = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string before;
    std::function<void(tomledit::Document&)> edit;
    std::string after;
  };
  const Case cases[] = {
      {"untouched", BOM + "# settings\na = 1\n\n[t]\nb = 2\n", [](tomledit::Document&) {},
       BOM + "# settings\na = 1\n\n[t]\nb = 2\n"},
      {"first key replaced", BOM + "a = 1 # one\nb = 2\n", [](tomledit::Document& d) { d.root().set("a", 5); },
       BOM + "a = 5 # one\nb = 2\n"},
      {"first key removed", BOM + "# about a\na = 1\nb = 2\n",
       [](tomledit::Document& d) { d.remove_key({}, "a"); }, BOM + "b = 2\n"},
      {"header first, table added", BOM + "[t]\nb = 2\n", [](tomledit::Document& d) { d.set({"u", "c"}, 3); },
       BOM + "[t]\nb = 2\n\n[u]\nc = 3\n"},
      {"only the mark, a key added", BOM, [](tomledit::Document& d) { d.root().set("a", 1); }, BOM + "a = 1\n"},
      {"CRLF lines", BOM + "a = 1\r\n", [](tomledit::Document& d) { d.root().set("b", 2); },
       BOM + "a = 1\r\nb = 2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = tomledit::Document::parse(c.before);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_TRUE(doc->byte_order_mark());
    EXPECT_EQ(doc->to_string(), c.before);
    c.edit(*doc);
    EXPECT_EQ(doc->to_string(), c.after);
    EXPECT_EQ(tomledit_test::print_and_check(*doc), "");
  }
  EXPECT_FALSE(tomledit::Document::parse("a = 1\n")->byte_order_mark());
  // Columns count from after the mark, as an editor shows them.
  auto bad = tomledit::Document::parse(BOM + "= 1\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().line, 1u);
  EXPECT_EQ(bad.error().column, 1u);
  // A mark anywhere else is no mark.
  EXPECT_FALSE(tomledit::Document::parse("a = 1\n" + BOM + "b = 2\n").has_value());
}

}  // namespace

namespace {

// Every value key of a document, through tables, arrays of tables, inline tables and
// arrays of inline tables, in a fixed order.
void each_value_key(tomledit::TableLike& t, std::vector<std::pair<tomledit::TableLike*, std::string>>& out) {
  for (auto& e : t.entries()) {
    if (auto* sub = e.item.as_table()) {
      each_value_key(*sub, out);
    } else if (auto* arr = e.item.as_array_of_tables()) {
      for (auto& el : *arr) each_value_key(el, out);
    } else if (auto* v = e.item.as_value()) {
      out.emplace_back(&t, e.key.name());
      if (auto* it = v->as_inline_table()) each_value_key(*it, out);
      if (auto* a = v->as_array())
        for (auto& x : *a)
          if (auto* it = x.as_inline_table()) each_value_key(*it, out);
    }
  }
}

TEST(RoundTrip, EveryKeyOfTheCorpusCanBeReplacedAndRemoved) {
  std::size_t edits = 0;
  for (const auto& f : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    std::string text = read_file(f.path());
    auto original = tomledit::Document::parse(text);
    ASSERT_TRUE(original);
    std::vector<std::pair<tomledit::TableLike*, std::string>> keys;
    each_value_key(original->root(), keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(f.path().filename().string() + " key " + keys[i].second);
      for (int edit = 0; edit < 3; ++edit) {
        tomledit::Document doc = *original;
        std::vector<std::pair<tomledit::TableLike*, std::string>> mine;
        each_value_key(doc.root(), mine);
        auto [table, key] = mine[i];
        if (edit == 0) table->set(key, "new \"value\"\n[x]");
        if (edit == 1) table->set(key, tomledit::Value(tomledit::Array()));
        if (edit == 2) table->remove(key);
        table->set("added key", 42);
        EXPECT_EQ(tomledit_test::print_and_check(doc), "") << "edit " << edit;
        ++edits;
      }
    }
  }
  EXPECT_GT(edits, 300u);
}

// Every table and array of tables of the corpus, by its position in a depth-first walk.
void each_table_key(tomledit::TableLike& t, std::vector<std::pair<tomledit::TableLike*, std::string>>& out) {
  for (auto& e : t.entries()) {
    if (auto* sub = e.item.as_table()) {
      out.emplace_back(&t, e.key.name());
      each_table_key(*sub, out);
    } else if (auto* arr = e.item.as_array_of_tables()) {
      out.emplace_back(&t, e.key.name());
      for (auto& el : *arr) each_table_key(el, out);
    }
  }
}

TEST(RoundTrip, EveryTableOfTheCorpusCanBeRemovedOrGrown) {
  for (const auto& f : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    auto original = tomledit::Document::parse(read_file(f.path()));
    ASSERT_TRUE(original);
    std::vector<std::pair<tomledit::TableLike*, std::string>> tables;
    each_table_key(original->root(), tables);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      SCOPED_TRACE(f.path().filename().string() + " table " + tables[i].second);
      for (int edit = 0; edit < 2; ++edit) {
        tomledit::Document doc = *original;
        std::vector<std::pair<tomledit::TableLike*, std::string>> mine;
        each_table_key(doc.root(), mine);
        auto [parent, key] = mine[i];
        if (edit == 0) {
          parent->remove(key);
        } else {
          tomledit::Item* item = parent->get(key);
          tomledit::Table added;
          added.set("k", "v");
          if (auto* arr = item->as_array_of_tables()) arr->push(std::move(added));
          if (auto* t = item->as_table()) {
            t->set("new", 1);
            t->insert("sub", tomledit::Item(std::move(added)));
          }
        }
        EXPECT_EQ(tomledit_test::print_and_check(doc), "") << "edit " << edit;
      }
    }
  }
}

}  // namespace
