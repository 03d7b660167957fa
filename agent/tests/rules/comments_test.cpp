// Removals keep the comments that describe the surroundings.
#include <velloran_agent/rules/comments.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::run_cases;
using velloran_agent::rules::Doc;
namespace comments = velloran_agent::rules::comments;

TEST(Comments, DetachedBlocksAreTheLinesAboveTheLastBlankLine) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"# attached\n", std::nullopt},
      {"\n\n  ", std::nullopt},
      {"# section\n\n# attached\n", "# section\n"},
      {"# a\n\n# b\n\n\n# attached\n", "# a\n\n# b\n"},
      {"# a\r\n\r\n", "# a\r\n"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(comments::detached_comments(text), want);
  }
  EXPECT_EQ(comments::join_comment_prefix("# c\n", "\r\nx"), "# c\n\r\nx");
  EXPECT_EQ(comments::merge_detached_comments("# a\n", "# b\n"), "# a\n\n# b\n");
  EXPECT_EQ(comments::merge_detached_comments(std::nullopt, "# b\n"), "# b\n");
}

TEST(Comments, KeyRemovalMovesDetachedCommentsOn) {
  run_cases({
      {"attached goes, detached moves to the next key",
       "[t]\n# section\n\n# about a\na = 1\nb = 2\n",
       [](Doc& d) { d.remove_key_in_table({"t"}, "a"); }, "[t]\n# section\n\nb = 2\n"},
      {"no next key: before the next header", "[t]\na = 1\n# section\n\nb = 2\n\n[u]\nx = 1\n",
       [](Doc& d) { d.remove_key_in_table({"t"}, "b"); }, "[t]\na = 1\n# section\n\n[u]\nx = 1\n"},
      {"in the last table: to the end", "[t]\na = 1\n# section\n\nb = 2\n",
       [](Doc& d) { d.remove_key_in_table({"t"}, "b"); }, "[t]\na = 1\n# section\n"},
      {"root value: before the next root value", "# file\n\na = 1\nb = 2\n\n[t]\n",
       [](Doc& d) { d.remove_table("a"); }, "# file\n\nb = 2\n\n[t]\n"},
      {"last root value: before the first header", "a = 1\n# file\n\nb = 2\n\n[t]\nx = 1\n",
       [](Doc& d) { d.remove_table("b"); }, "a = 1\n# file\n\n[t]\nx = 1\n"},
      {"inline table: no comment handling", "t = { a = 1, b = 2 }\n",
       [](Doc& d) { d.remove_key_in_table({"t"}, "a"); }, "t = { b = 2 }\n"},
      {"missing table", "a = 1\n", [](Doc& d) { d.remove_key_in_table({"t"}, "a"); }, "a = 1\n"},
  });
}

TEST(Comments, TableRemovalMovesEveryDetachedBlockInFileOrder) {
  run_cases({
      {"header, keys and sub-tables", 
       "a = 1\n\n# one\n\n# own\n[t]\n# two\n\nx = 1\n\n# three\n\n[t.s]\ny = 2\n\n[u]\nz = 3\n",
       [](Doc& d) { d.remove_table("t"); }, "a = 1\n\n# one\n\n# two\n\n# three\n\n[u]\nz = 3\n"},
      {"last table: to the end", "a = 1\n\n# one\n\n[t]\nx = 1\n",
       [](Doc& d) { d.remove_table("t"); }, "a = 1\n\n# one\n"},
      {"array of tables goes with its comments", "a = 1\n\n# one\n\n[[r]]\nx = 1\n\n[u]\n",
       [](Doc& d) { d.remove_table("r"); }, "a = 1\n\n[u]\n"},
      {"sub-table", "[t]\nx = 1\n\n# note\n\n[t.s]\ny = 2\n\n[u]\n",
       [](Doc& d) { d.remove_subtable("t", "s"); }, "[t]\nx = 1\n\n# note\n\n[u]\n"},
  });
}

TEST(Comments, EntryRemovalMovesTheBlockToTheNextElement) {
  run_cases({
      {"first of three tables", "[[rules]]\nx = 1\n\n# two\n\n[[rules]]\nx = 2\n\n[[rules]]\nx = 3\n",
       [](Doc& d) { d.remove_entry("rules", 1); }, "[[rules]]\nx = 1\n\n# two\n\n[[rules]]\nx = 3\n"},
      {"only table: key goes, comment to the next table", "# lone\n\n[[rules]]\nx = 1\n\n[u]\n",
       [](Doc& d) { d.remove_entry("rules", 0); }, "# lone\n\n[u]\n"},
      {"last inline element: into the closing text", "r = [\n  1,\n  # c\n\n  2,\n]\n",
       [](Doc& d) { d.remove_entry("r", 1); }, "r = [\n  1,\n  # c\n\n]\n"},
      {"only inline element: key, element and closing comments move on",
       "# key\n\nr = [\n  # el\n\n  1,\n  # end\n]\nb = 2\n", [](Doc& d) { d.remove_entry("r", 0); },
       "# key\n\n  # el\n\n  # end\n\nb = 2\n"},
      {"index past the end", "r = [1]\n", [](Doc& d) { d.remove_entry("r", 3); }, "r = [1]\n"},
  });
}

}  // namespace
