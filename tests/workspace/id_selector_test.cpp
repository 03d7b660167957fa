#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/workspace/display_map.hpp>
#include <velloran/workspace/id.hpp>
#include "names.hpp"

namespace {

using velloran::workspace::DisplayMap;
using velloran::workspace::DisplaySelector;
using velloran::workspace::WorkspaceId;

using namespace workspace_tests;

const std::string MESSAGE = "workspace must be 1 through 10 or A through Z, got ";

TEST(WorkspaceId, FromIndex) {
  EXPECT_EQ(WorkspaceId::from_index(0).text(), "1");
  EXPECT_EQ(WorkspaceId::from_index(9).text(), "10");
  EXPECT_EQ(WorkspaceId::from_index(10).text(), "A");
  EXPECT_EQ(WorkspaceId::from_index(35).text(), "Z");
  EXPECT_EQ(WorkspaceId::from_index(1000).text(), "Z");
  EXPECT_EQ(WorkspaceId::from_index(20).value(), 21);  // K
}

TEST(WorkspaceId, Parse) {
  struct Case {
    std::string text;
    std::string result;  // the workspace, or the end of the message
    bool ok;
  };
  const Case cases[] = {
      {"10", "10", true},   {"+10", "10", true},   {"010", "10", true},     {"0010", "10", true},
      {"+7", "7", true},    {"07", "7", true},     {"k", "K", true},        {"K", "K", true},
      {"", "\"\"", false},  {"0", "0", false},     {"11", "11", false},     {"+11", "11", false},
      {"011", "11", false}, {"255", "255", false}, {"256", "\"256\"", false}, {"-1", "\"-1\"", false},
      {"+", "'+'", false},  {"-", "'-'", false},   {"!", "'!'", false},     {"é", "'é'", false},
      {"AB", "\"AB\"", false}, {"A1", "\"A1\"", false}, {" 1", "\" 1\"", false}, {"'", "'\\''", false},
      {"\"", "'\"'", false}, {"a\"b", "\"a\\\"b\"", false}, {"\t", "'\\t'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = WorkspaceId::parse(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->text(), c.result);
    } else {
      EXPECT_EQ(r.error(), MESSAGE + c.result);
    }
  }
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    auto w = WorkspaceId::from_index(i);
    EXPECT_EQ(WorkspaceId::parse(w.text()).value(), w);
  }
  EXPECT_EQ(WorkspaceId::named(U'ä').error(), MESSAGE + "'ä'");
}

TEST(WorkspaceId, Json) {
  struct Case {
    const char* json;
    std::optional<std::string> workspace;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"7", "7", {}},
      {"\"7\"", "7", {}},
      {"\"z\"", "Z", {}},
      {"\"+3\"", "3", {}},
      {"11", {}, MESSAGE + "11"},
      {"\"11\"", {}, MESSAGE + "11"},
      {"0", {}, MESSAGE + "0"},
      {"7.0", {}, {}},
      {"true", {}, {}},
      {"-1", {}, {}},
      {"300", {}, {}},
      {"null", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = base::json::decode<WorkspaceId>(c.json);
    ASSERT_EQ(r.has_value(), c.workspace.has_value());
    if (c.workspace) {
      EXPECT_EQ(r->text(), *c.workspace);
    }
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
    }
  }
  EXPECT_EQ(base::json::encode(ws("10")), "10");
  EXPECT_EQ(base::json::encode(ws("A")), "\"A\"");
}

TEST(WorkspaceId, Order) {
  std::vector<WorkspaceId> v{ws("B"), ws("10"), ws("2"), ws("A")};
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<WorkspaceId>{ws("2"), ws("10"), ws("A"), ws("B")}));
}

TEST(DisplaySelector, JsonForms) {
  struct Case {
    const char* json;
    std::optional<DisplaySelector> selector;
  };
  const Case cases[] = {
      {R"("Main")", DisplaySelector::main()},
      {R"({"Main":null})", DisplaySelector::main()},
      {R"({"Secondary":null})", DisplaySelector::secondary()},
      {R"({"Preferred":"DELL U2720Q"})", DisplaySelector::preferred("DELL U2720Q")},
      {R"("main")", std::nullopt},
      {R"("Preferred")", std::nullopt},
      {R"({"Other":"x"})", std::nullopt},
      {R"({"Main":1})", std::nullopt},
      {R"(3)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = base::json::decode<DisplaySelector>(c.json);
    ASSERT_EQ(r.has_value(), c.selector.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.selector);
    }
  }
  EXPECT_EQ(base::json::encode(DisplaySelector::preferred("a\"b")), R"({"Preferred":"a\"b"})");
  EXPECT_EQ(base::json::encode(DisplaySelector::secondary()), R"("Secondary")");
}

TEST(DisplaySelector, OrderAndCase) {
  EXPECT_NE(DisplaySelector::preferred("Dell"), DisplaySelector::preferred("dell"));
  std::vector<DisplaySelector> v{DisplaySelector::preferred("b"), DisplaySelector::secondary(),
                                 DisplaySelector::preferred("B"), DisplaySelector::main()};
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<DisplaySelector>{DisplaySelector::main(), DisplaySelector::secondary(),
                                             DisplaySelector::preferred("B"), DisplaySelector::preferred("b")}));
}

TEST(DisplayMap, Fronts) {
  auto map = DisplayMap::with_lanes({{DisplaySelector::main(), ws("1")}, {DisplaySelector::secondary(), ws("6")}});
  EXPECT_EQ(map.lane(DisplaySelector::main()), ws("1"));
  EXPECT_EQ(map.lane(DisplaySelector::preferred("x")), std::nullopt);
  map.restore_fronts({{"d2", DisplaySelector::secondary()},
                      {"d9", DisplaySelector::preferred("gone")},
                      {"d1", DisplaySelector::main()}});
  using Pairs = std::vector<velloran::workspace::FrontPair>;
  EXPECT_EQ(map.fronts_in_order(), (Pairs{{"d2", DisplaySelector::secondary()}, {"d1", DisplaySelector::main()}}));
  map.bring_forward("d2", DisplaySelector::main());
  EXPECT_EQ(map.fronts_in_order(), (Pairs{{"d1", DisplaySelector::main()}, {"d2", DisplaySelector::main()}}));
  map.rename_front_lanes(DisplaySelector::main(), DisplaySelector::preferred("Dell"));
  EXPECT_EQ(map.fronts_in_order(),
            (Pairs{{"d1", DisplaySelector::preferred("Dell")}, {"d2", DisplaySelector::preferred("Dell")}}));
  std::uint64_t counter = map.counter;
  map.forget_front("d1");
  EXPECT_EQ(map.counter, counter);
  EXPECT_EQ(map.fronts.size(), 1u);
  EXPECT_EQ(map.lanes().front().first, DisplaySelector::main());
}

}  // namespace
