// Window rules: reading entries, adding and placing rules, keeping an app's filtered
// entries first, and finding a rule again after the file changed.
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/rules/filters.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::doc_of;
using agent_test::run_cases;
using velloran_agent::rules::Doc;
using velloran_agent::rules::Place;
using velloran_agent::rules::Rule;
using velloran_agent::rules::WorkspaceId;

WorkspaceId ws(const char* text) { return WorkspaceId::parse(text).value(); }

TEST(Rules, EntriesThatDoNotReadAreSkippedButCounted) {
  Doc d = doc_of(
      "rules = [\n"
      "  { bundle_id = \"a\", action = \"Route\", workspace = 1 },\n"
      "  { bundle_id = \"b\", action = 3 },\n"
      "  { bundle_id = \"c\", action = \"route\", workspace = 0 },\n"
      "  { bundle_id = \"d\", action = \"route\", workspace = 11 },\n"
      "  { bundle_id = \"e\", action = \"route\", workspace = \"AB\" },\n"
      "  { bundle_id = \"f\", action = \"route\", workspace = \"b\" },\n"
      "  { bundle_id = \"g\", action = \"route\", workspace = 3 },\n"
      "  { bundle_id = \"h\", action = \"route\", workspace = \"3\" },\n"
      "  7,\n"
      "  { bundle_id = \"i\", title = \"Inbox\", action = \"float\" },\n"
      "]\n");
  const std::vector<Rule> rules = d.rules();
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].bundle_id, "f");
  EXPECT_EQ(rules[0].index, 5u);
  EXPECT_EQ(rules[0].place, Place::route(ws("B")));
  EXPECT_EQ(rules[1].place, Place::route(ws("3")));
  EXPECT_EQ(rules[2].place, Place::route(ws("3")));
  EXPECT_EQ(rules[3].index, 9u);
  EXPECT_EQ(rules[3].title, "Inbox");
  EXPECT_FALSE(d.rule_matching("i", std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(doc_of("rules = \"x\"\n").rules().size(), 0u);
}

TEST(Rules, AddingKeepsTheFormAndRewritesAMatch) {
  run_cases({
      {"a string becomes an array of tables", "rules = \"x\"\n",
       [](Doc& d) { d.add_rule("com.a", std::nullopt, Place::route(ws("2"))); },
       "[[rules]]\nbundle_id = \"com.a\"\naction = \"route\"\nworkspace = 2\n"},
      {"inline arrays stay inline", "rules = [\n  { bundle_id = \"a\", action = \"float\" },\n]\n",
       [](Doc& d) { d.add_rule("com.b", "Docs", Place::route(ws("C"))); },
       "rules = [\n  { bundle_id = \"a\", action = \"float\" },\n"
       "  { bundle_id = \"com.b\", title_contains = \"Docs\", action = \"route\", workspace = \"C\" },\n]\n"},
      {"a catch-all is rewritten, a route to float loses its extras",
       "[[rules]]\nbundle_id = \"a\"\naction = \"route\" # where\nworkspace = 4\nwindows = \"all\"\n",
       [](Doc& d) { d.add_rule("a", std::nullopt, Place::of(Place::Float)); },
       "[[rules]]\nbundle_id = \"a\"\naction = \"float\" # where\n"},
      {"the same filter in another case", "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"docs\"\naction = \"pin\"\n",
       [](Doc& d) { d.add_rule("a", "Docs", Place::of(Place::Tile)); },
       "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"docs\"\naction = \"tile\"\n"},
  });
}

TEST(Rules, FilteredEntriesComeFirst) {
  Doc d = doc_of(
      "[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n\n"
      "# second catch-all\n[[rules]]\nbundle_id = \"a\"\naction = \"pin\"\n\n"
      "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"F\"\naction = \"tile\"\n");
  d.settle_order("a");
  const auto rules = d.rules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].title_contains, "F");
  EXPECT_EQ(rules[1].place, Place::of(Place::Pin));
  EXPECT_EQ(rules[2].place, Place::of(Place::Float));
  EXPECT_NE(d.text().find("# second catch-all\n[[rules]]\nbundle_id = \"a\"\naction = \"pin\""), std::string::npos)
      << d.text();
  EXPECT_TRUE(Doc::parse(d.text()).rules() == rules);
}

TEST(Rules, TitleFiltersAreWrittenInKeyOrderAndStayOneString) {
  run_cases({
      {"inline keys sorted", "rules = [{ action = \"float\", bundle_id = \"a\" }]\n",
       [](Doc& d) { ASSERT_TRUE(d.set_title_contains_matching(d.rules()[0], "Work").has_value()); },
       "rules = [{ bundle_id = \"a\", title_contains = \"Work\", action = \"float\" }]\n"},
      {"cleared", "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"x\"\naction = \"float\"\n",
       [](Doc& d) { ASSERT_TRUE(d.set_title_contains_matching(d.rules()[0], std::nullopt).has_value()); },
       "[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n"},
  });
  Doc d = doc_of("version = 1\n");
  const std::string nasty = "a \"b\"\n[c]";
  d.add_rule("com.a", nasty, Place::of(Place::Float));
  Doc back = Doc::parse(d.text());
  ASSERT_FALSE(back.error.has_value()) << *back.error;
  ASSERT_EQ(back.rules().size(), 1u);
  EXPECT_EQ(back.rules()[0].title_contains, nasty);
}

TEST(Rules, ARuleIsFoundAgainOrTheEditRefused) {
  Doc d = doc_of("[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n\n[[rules]]\nbundle_id = \"b\"\naction = \"pin\"\n");
  const Rule b = d.rules()[1];
  Doc moved = doc_of("[[rules]]\nbundle_id = \"b\"\naction = \"pin\"\n");
  EXPECT_EQ(moved.resolve_rule_index(b), 0u);
  Doc gone = doc_of("[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n");
  EXPECT_EQ(gone.place_matching(b, Place::of(Place::Tile)).error(), velloran_agent::rules::RULE_CHANGED);
  EXPECT_EQ(gone.text(), "[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n");
  Doc twice = doc_of("[[rules]]\nbundle_id = \"b\"\naction = \"pin\"\n\n[[rules]]\nbundle_id = \"b\"\naction = \"pin\"\n\n"
                     "[[rules]]\nbundle_id = \"c\"\naction = \"pin\"\n");
  Rule elsewhere = b;
  elsewhere.index = 2;
  EXPECT_FALSE(twice.resolve_rule_index(elsewhere).has_value());
  EXPECT_TRUE(d.remove_matching(b).has_value());
  EXPECT_EQ(d.text(), "[[rules]]\nbundle_id = \"a\"\naction = \"float\"\n");
}

TEST(Rules, FilterComparisonLowerCasesUnicode) {
  using velloran_agent::rules::filters::same_filter;
  EXPECT_TRUE(same_filter(std::nullopt, std::nullopt));
  EXPECT_FALSE(same_filter(std::string("a"), std::nullopt));
  EXPECT_TRUE(same_filter(std::string("ÄRGER"), std::string("ärger")));
  EXPECT_FALSE(same_filter(std::string(" a"), std::string("a")));
}

}  // namespace
