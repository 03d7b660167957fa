// Display choices: the built-in pair, further displays, namesakes, long names and lookups.
#include <velloran_agent/panes/workspaces/displays.hpp>

#include <velloran/macos/displays.hpp>

#include <gtest/gtest.h>

namespace {

namespace d = velloran_agent::panes::workspaces::displays;
using d::Choice;
using d::ConnectedDisplay;

std::vector<std::string> labels(const std::vector<Choice>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.label);
  return out;
}

TEST(DisplayChoices, NoDisplayGivesTheTwoRolesUnconnected) {
  const auto cs = d::choices({});
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].selector, "main");
  EXPECT_EQ(cs[0].label, "Main");
  EXPECT_EQ(cs[0].title, "Main display");
  EXPECT_EQ(cs[0].description, "Default for 1–5");
  EXPECT_FALSE(cs[0].connected);
  EXPECT_EQ(cs[0].connected_index, std::nullopt);
  EXPECT_EQ(cs[1].selector, "secondary");
  EXPECT_EQ(cs[1].short_name, "Secondary");
  EXPECT_EQ(cs[1].description, "Default for 6–10 · main when unplugged");
  EXPECT_FALSE(cs[1].connected);
  EXPECT_EQ(d::index_of(cs, "secondary"), 1u);
  EXPECT_EQ(d::index_of(cs, "Studio Display"), std::nullopt);
}

TEST(DisplayChoices, PairNamesTheConnectedDisplays) {
  const auto displays = d::fixture_pair();
  const auto cs = d::choices(displays);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].description, "Built-in Retina Display · Default for 1–5");
  EXPECT_EQ(cs[0].connected_index, 0u);
  EXPECT_EQ(cs[0].uuid, "37D8832A-2D66-02CA-B9F7-8F30A301B230");
  EXPECT_EQ(cs[1].label, "Studio Display");
  EXPECT_EQ(cs[1].title, "Studio Display");
  EXPECT_EQ(cs[1].short_name, "Studio Display");
  EXPECT_EQ(cs[1].description, "Secondary · Default for 6–10");
  EXPECT_EQ(cs[1].connected_index, 1u);
  EXPECT_TRUE(cs[1].connected);
  // By UUID and by name as well as by selector.
  EXPECT_EQ(d::index_of(cs, "4A1B2C3D-5E6F-7081-92A3-B4C5D6E7F801"), 1u);
  EXPECT_EQ(d::index_of(cs, "Built-in Retina Display"), 0u);
}

TEST(DisplayChoices, NamesakesAreNumberedInScreenOrder) {
  const auto displays = d::fixture_three();
  const auto cs = d::choices(displays);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[1].title, "Studio Display 1");
  EXPECT_EQ(cs[1].description, "Secondary · Default for 6–10");
  EXPECT_EQ(cs[2].title, "Studio Display 2");
  EXPECT_EQ(cs[2].label, "Studio Display 2");
  EXPECT_EQ(cs[2].description, "Display 3");
  EXPECT_EQ(cs[2].selector, "8F14E45F-EA61-4B2A-9C3D-1B2C3D4E5F60");
  EXPECT_EQ(cs[2].connected_index, 2u);
  // A shared name finds the display earliest in the connected list.
  EXPECT_EQ(d::index_of(cs, "Studio Display"), 1u);
}

TEST(DisplayChoices, LongNamesAndCrowdsGetNumberedLabels) {
  const auto long_name = d::fixture_long_name();
  const auto cs = d::choices(long_name);
  // "Built-in Retina Display" has 23 characters.
  EXPECT_EQ(labels(cs), (std::vector<std::string>{"Main", "LG UltraFine 5K", "Display 3"}));
  EXPECT_EQ(cs[2].title, "Built-in Retina Display");
  EXPECT_EQ(cs[0].description, "Studio Display · Default for 1–5");

  const auto quad = d::fixture_quad();
  const auto cq = d::choices(quad);
  EXPECT_EQ(labels(cq), (std::vector<std::string>{"Main", "Display 2", "Display 3", "Display 4"}));
  EXPECT_EQ(cq[1].description, "Display 2 · Default for 6–10");
  EXPECT_EQ(cq[1].title, "Studio Display 1");
  EXPECT_EQ(cq[3].title, "LG UltraFine 5K");
}

TEST(DisplayChoices, NameRules) {
  std::vector<ConnectedDisplay> displays = d::fixture_pair();
  displays.push_back({"X", "X", " \t ", {9000, 0, 100, 100}, false, false});
  displays.push_back({"Y", "Y", "  Écran large  ", {9100, 0, 100, 100}, false, false});
  const auto cs = d::choices(displays);
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_EQ(cs[2].title, "Display 3");
  EXPECT_EQ(cs[3].title, "Écran large");
  // Characters, not bytes: 16 characters with two-byte letters still fit.
  EXPECT_EQ(d::extra_label(3, "éééééééééééééééé", 3), "éééééééééééééééé");
  EXPECT_EQ(d::extra_label(3, "ééééééééééééééééé", 3), "Display 3");
  EXPECT_EQ(d::extra_label(3, "Short", 4), "Display 3");
}

TEST(DisplayChoices, SortIsByRoleThenPosition) {
  // Input order differs from screen order; connected indices keep the input positions.
  std::vector<ConnectedDisplay> displays = {
      {"B", "B", "Right", {5000, 0, 100, 100}, false, false},
      {"secondary", "S", "Side", {2000, 0, 100, 100}, false, true},
      {"A", "A", "Left", {-900, 0, 100, 100}, false, false},
      {"main", "M", "Desk", {0, 0, 100, 100}, true, false},
  };
  const auto cs = d::choices(displays);
  EXPECT_EQ(labels(cs), (std::vector<std::string>{"Main", "Display 2", "Display 3", "Display 4"}));
  EXPECT_EQ(cs[0].connected_index, 3u);
  EXPECT_EQ(cs[1].connected_index, 1u);
  EXPECT_EQ(cs[2].selector, "A");
  EXPECT_EQ(cs[2].connected_index, 2u);
  EXPECT_EQ(cs[3].selector, "B");
}

TEST(DisplayChoices, ConnectedFromEngineOutputs) {
  namespace md = velloran::macos::displays;
  auto outputs = md::DisplayOutputs::with_bounds(
      {{"UUID-MAIN", "Built-in", {0, 25, 1440, 875}, true},
       {"UUID-2", "Studio", {1440, 0, 2560, 1440}, false},
       {"UUID-3", "Third", {-1920, 0, 1920, 1080}, false}},
      {{0, 0, 1440, 900}, {1440, 0, 2560, 1440}, {-1920, 0, 1920, 1080}});
  ASSERT_TRUE(outputs.has_value());
  const auto list = d::connected(*outputs);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (ConnectedDisplay{"main", "UUID-MAIN", "Built-in", {0, 25, 1440, 875}, true, false}));
  EXPECT_EQ(list[1].selector, "secondary");
  EXPECT_TRUE(list[1].secondary);
  EXPECT_EQ(list[2].selector, "UUID-3");
  EXPECT_FALSE(list[2].main || list[2].secondary);
}

}  // namespace
