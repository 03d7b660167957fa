#include <gtest/gtest.h>
#include <velloran/window_memory/matching.hpp>

#include <string>
#include <vector>

namespace {

using velloran::geometry::Rect;
using velloran::model::PhysicalWindowId;
using velloran::window_memory::RememberedWindow;
using velloran::window_memory::Segments;
using velloran::window_memory::WindowCandidate;
using velloran::workspace::WorkspaceId;
namespace wm = velloran::window_memory;

using Opt = std::optional<std::string>;

RememberedWindow remembered(Opt title, Rect frame, Opt document = std::nullopt) {
  return RememberedWindow{WorkspaceId::parse("3").value(), frame, false, std::move(document), std::move(title)};
}

WindowCandidate<> candidate(std::uint32_t id, Opt title, Rect frame, Opt document = std::nullopt) {
  return WindowCandidate<>{PhysicalWindowId{{321, 5}, id}, frame, std::move(document), std::move(title)};
}

// "w00 w01 ...": n distinct words.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{}w{:02}", i ? " " : "", i);
  return out;
}

const Rect A{0, 25, 800, 600};
const Rect B{800, 25, 640, 600};
const Rect FAR{3000, 900, 300, 200};

TEST(WindowMemoryMatching, TitleSegments) {
  struct Case {
    std::string title;
    std::optional<Segments> segments;
  };
  const Case cases[] = {
      {"a-b", Segments{"a-b"}},
      {"a - b", Segments{"a", "b"}},
      {"a -b", Segments{"a -b"}},
      {"-a-", Segments{"-a-"}},
      {"Inbox (3) \u2014 Mail", Segments{"inbox", "mail"}},
      {"x \u00B7 y | z \u2013 w", Segments{"x", "y", "z", "w"}},
      {"| Only |", Segments{"only"}},
      {"(3)", std::nullopt},
      {"  ", std::nullopt},
      {"| \u2014 |", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(wm::clean_title_segments(c.title), c.segments);
  }
}

TEST(WindowMemoryMatching, Words) {
  EXPECT_EQ(wm::tokenize_str("\u00FCber-stra\u00DFe 2024 a x1"),
            (wm::Words{"2024", "stra\u00DFe", "x1", "\u00FCber"}));
  EXPECT_EQ(wm::tokenize_str("\u65E5\u672C\u8A9E"), (wm::Words{"\u65E5\u672C\u8A9E"}));
  EXPECT_EQ(wm::tokenize_segments({"new tab", "tab two"}), (wm::Words{"new", "tab", "two"}));
  struct Case {
    std::string word;
    bool non_generic;
  };
  const Case cases[] = {{"untitled", false}, {"window", false}, {"2024", false}, {"", false},
                        {"windows", true},   {"x1", true},      {"Untitled", true}, {"\u0663\u0664", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(wm::is_non_generic_token(c.word), c.non_generic);
  }
}

TEST(WindowMemoryMatching, FuzzyScore) {
  struct Case {
    const char* name;
    Segments a, b;
    bool accepted;
    std::uint32_t score;
  };
  const Case cases[] = {
      {"an empty side", {}, {"inbox"}, false, 0},
      {"no words", {"a"}, {"inbox"}, false, 1000},
      {"equal with a real word", {"inbox"}, {"inbox"}, true, 1000},
      {"equal but generic", {"untitled"}, {"untitled"}, false, 1000},
      {"only generic words shared", {"new tab"}, {"new window"}, false, 1000},
      {"dice two of six", {"quarterly report draft"}, {"quarterly report final"}, true, 666},
      {"dice one of six", {"alpha beta gamma"}, {"alpha delta epsilon"}, false, 0},
      {"dice at 550", {words(11)}, {words(29)}, true, 550},
      {"dice just below 550", {words(11)}, {words(30)}, false, 0},
      {"shared first segment", {"project x", "readme.md"}, {"project x", "main.cpp"}, true, 666},
      {"shared last segment", {"readme.md", "project"}, {"main.cpp", "project"}, true, 666},
      {"shared segment needs more than one each", {"project"}, {"project", "main.cpp"}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [accepted, score] = wm::fuzzy_segments_score(c.a, c.b);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(score, c.score);
  }
}

TEST(WindowMemoryMatching, CommonChrome) {
  using List = std::vector<std::optional<Segments>>;
  struct Case {
    const char* name;
    List a, b;
    List a_after, b_after;
  };
  const Case cases[] = {
      {"three share the last",
       {Segments{"one", "editor"}, Segments{"two", "editor"}}, {Segments{"three", "editor"}, std::nullopt},
       {Segments{"one"}, Segments{"two"}}, {Segments{"three"}, std::nullopt}},
      {"two do not", {Segments{"one", "editor"}}, {Segments{"two", "editor"}, Segments{"single"}},
       {Segments{"one", "editor"}}, {Segments{"two", "editor"}, Segments{"single"}}},
      {"first when the last differs", {Segments{"app", "a", "x"}, Segments{"app", "b", "y"}},
       {Segments{"app", "c", "z"}}, {Segments{"a", "x"}, Segments{"b", "y"}}, {Segments{"c", "z"}}},
      {"last then first, never below one",
       {Segments{"app", "a", "tail"}, Segments{"app", "b", "tail"}}, {Segments{"app", "c", "tail"}},
       {Segments{"a"}, Segments{"b"}}, {Segments{"c"}}},
      {"an ineligible single segment is left alone",
       {Segments{"one", "editor"}, Segments{"editor"}}, {Segments{"two", "editor"}, Segments{"three", "editor"}},
       {Segments{"one"}, Segments{"editor"}}, {Segments{"two"}, Segments{"three"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List a = c.a, b = c.b;
    wm::strip_common_chrome_segments(a, b);
    EXPECT_EQ(a, c.a_after);
    EXPECT_EQ(b, c.b_after);
  }
}

TEST(WindowMemoryMatching, Assign) {
  using Result = std::vector<std::pair<std::uint32_t, std::size_t>>;
  struct Case {
    const char* name;
    std::vector<RememberedWindow> memory;
    std::vector<WindowCandidate<>> live;
    Result expected;  // (window number, remembered index)
  };
  const Case cases[] = {
      {"same document: the nearer frame",
       {remembered("a", A, "/doc"), remembered("b", B, "/doc")}, {candidate(1, "c", {790, 25, 640, 600}, "/doc")},
       {{1, 1}}},
      {"same document at equal distance: the lower index",
       {remembered("a", {0, 0, 10, 10}, "/doc"), remembered("b", {20, 0, 10, 10}, "/doc")},
       {candidate(1, "c", {10, 0, 10, 10}, " /doc ")}, {{1, 0}}},
      {"document beats title", {remembered("Report", A), remembered("x", B, "/r")},
       {candidate(1, "Report", B, "/r")}, {{1, 1}}},
      {"exact title beats place", {remembered("Inbox", A), remembered("Sent", B)},
       {candidate(1, " inbox ", B)}, {{1, 0}}},
      {"Inbox (12) is Inbox (3)", {remembered("Sent", B), remembered("Inbox (3)", A)},
       {candidate(1, "Inbox (12)", B)}, {{1, 1}}},
      {"generic titles match only exactly", {remembered("Untitled", A), remembered("Untitled 2", B)},
       {candidate(1, "untitled", B)}, {{1, 0}}},
      {"generic titles never match loosely", {remembered("Untitled 3", A), remembered("Report", B)},
       {candidate(1, "Untitled 4", B)}, {{1, 1}}},
      {"numbers never match loosely", {remembered("2024 (1)", A), remembered("Plan", B)},
       {candidate(1, "2024", B)}, {{1, 1}}},
      // With three titles ending in editor, the chrome goes and nothing is similar.
      {"common chrome stripped",
       {remembered("Alpha \u2014 Editor", FAR), remembered("Beta \u2014 Editor", A)},
       {candidate(1, "Gamma \u2014 Editor", A)}, {{1, 1}}},
      {"chrome of two titles stays",
       {remembered("Alpha \u2014 Editor", FAR), remembered(std::nullopt, A)},
       {candidate(1, "Gamma \u2014 Editor", A)}, {{1, 0}}},
      {"same place within 8", {remembered("x", FAR), remembered("y", {0, 0, 100, 100})},
       {candidate(1, "z", {8, -8, 108, 92})}, {{1, 1}}},
      {"9 off in size is no place nor size", {remembered("x", FAR), remembered("y", {0, 0, 100, 100})},
       {candidate(1, "z", {0, 0, 109, 100})}, {{1, 0}}},
      {"9 off in place is still the same size", {remembered("x", FAR), remembered("y", {0, 0, 100, 100})},
       {candidate(1, "z", {9, 0, 100, 100})}, {{1, 1}}},
      {"moved to another display", {remembered("x", FAR), remembered("y", A)},
       {candidate(1, "z", {2560, 0, 800, 600})}, {{1, 1}}},
      {"the rest in window order", {remembered("x", {0, 0, 1, 1}), remembered("y", {50, 50, 2, 2})},
       {candidate(30, "p", A), candidate(10, "q", B), candidate(20, "r", FAR)}, {{10, 0}, {20, 1}}},
      {"no candidates", {remembered("x", A)}, {}, {}},
      {"nothing remembered", {}, {candidate(1, "x", A)}, {}},
      {"one each way", {remembered("Mail", A), remembered("Calendar", B)},
       {candidate(2, "calendar", A), candidate(1, "Mail (2)", B)}, {{1, 0}, {2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pairs = wm::assign(c.memory, c.live);
    Result got;
    for (const auto& [id, index] : pairs) got.emplace_back(id.window_id, index);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(WindowMemoryMatching, ClaimBestPairs) {
  std::vector<wm::ScoredPair> pairs = {
      {1, 5, 0, 0}, {2, 9, 1, 0}, {2, 3, 0, 1}, {2, 3, 1, 1}, {1, 0, 1, 2},
  };
  std::vector<bool> candidates(2, false), memory(3, false);
  std::vector<std::pair<std::size_t, std::size_t>> result;
  wm::claim_best_pairs(pairs, candidates, memory, result);
  // Score first, then distance, then candidate position.
  EXPECT_EQ(result, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(memory, (std::vector<bool>{true, true, false}));
}

}  // namespace
