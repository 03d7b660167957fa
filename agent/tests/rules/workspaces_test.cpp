// App places and workspace display roles.
#include <velloran_agent/rules/doc.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::doc_of;
using agent_test::run_cases;
using velloran_agent::rules::Doc;
using velloran_agent::rules::Place;
using velloran_agent::rules::WorkspaceId;

WorkspaceId wid(const char* text) { return WorkspaceId::parse(text).value(); }

TEST(AppPlace, OnlyTheCatchAllEntryCounts) {
  const char* filtered_only = "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"x\"\naction = \"float\"\n";
  EXPECT_FALSE(doc_of(filtered_only).app_place("a").has_value());
  run_cases({
      {"clearing without a catch-all", filtered_only, [](Doc& d) { d.set_app_place("a", std::nullopt); },
       filtered_only},
      {"a place appends a catch-all", filtered_only, [](Doc& d) { d.set_app_place("a", Place::route(wid("2"))); },
       "[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"x\"\naction = \"float\"\n\n"
       "[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = 2\n"},
      {"clearing removes the catch-all only",
       "[[rules]]\nbundle_id = \"a\"\naction = \"pin\"\n\n[[rules]]\nbundle_id = \"a\"\ntitle = \"t\"\naction = \"float\"\n",
       [](Doc& d) { d.set_app_place("a", std::nullopt); },
       "\n[[rules]]\nbundle_id = \"a\"\ntitle = \"t\"\naction = \"float\"\n"},
  });
}

TEST(Monitor, SetAndClearDisplayRoles) {
  run_cases({
      {"a numbered workspace's entry goes with its key",
       "version = 1\n\n[[workspaces]]\nworkspace = 3\nmonitor = \"secondary\"\n",
       [](Doc& d) { d.set_monitor(wid("3"), std::nullopt); }, "version = 1\n"},
      {"an unrouted letter keeps its entry as main", "[[workspaces]]\nworkspace = \"B\"\nmonitor = \"secondary\"\n",
       [](Doc& d) { d.set_monitor(wid("B"), std::nullopt); }, "[[workspaces]]\nworkspace = \"B\"\nmonitor = \"main\"\n"},
      {"a routed letter loses it",
       "[[workspaces]]\nworkspace = \"B\"\nmonitor = \"secondary\"\n\n[[rules]]\nbundle_id = \"a\"\naction = \"route\"\n"
       "workspace = \"B\"\n",
       [](Doc& d) { d.set_monitor(wid("B"), std::nullopt); },
       "\n[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = \"B\"\n"},
      {"no entry, nothing to clear", "version = 1\n", [](Doc& d) { d.set_monitor(wid("4"), std::nullopt); },
       "version = 1\n"},
      {"a new entry", "version = 1\n", [](Doc& d) { d.set_monitor(wid("9"), "DELL U2720Q"); },
       "version = 1\n\n[[workspaces]]\nworkspace = 9\nmonitor = \"DELL U2720Q\"\n"},
      {"inline arrays stay inline", "workspaces = [{ workspace = 2, monitor = \"main\" }]\n",
       [](Doc& d) {
         d.set_monitor(wid("2"), "secondary");
         d.set_monitor(wid("A"), "main");
       },
       "workspaces = [{ workspace = 2, monitor = \"secondary\" }, { workspace = \"A\", monitor = \"main\" }]\n"},
  });
  Doc d = doc_of("[[workspaces]]\nworkspace = 4\nmonitor = 3\n\n[[workspaces]]\nworkspace = 4\nmonitor = \"main\"\n");
  EXPECT_FALSE(d.monitor(wid("4")).has_value());
}

TEST(Monitor, ReferencedWorkspacesFollowTheBase) {
  Doc d = doc_of(
      "[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = \"C\"\n\n"
      "[[rules]]\nbundle_id = \"b\"\naction = \"route\"\nworkspace = 4\n\n"
      "[[workspaces]]\nworkspace = \"A\"\nmonitor = \"main\"\n");
  std::vector<WorkspaceId> base;
  for (std::size_t i = 0; i < 10; ++i) base.push_back(WorkspaceId::from_index(i));
  std::vector<WorkspaceId> want = base;
  want.push_back(wid("A"));
  want.push_back(wid("C"));
  EXPECT_EQ(d.workspaces_with_referenced(base), want);
  EXPECT_EQ(d.named_workspaces(), (std::vector<WorkspaceId>{wid("A"), wid("C")}));
}

}  // namespace
