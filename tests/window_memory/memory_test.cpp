#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/window_memory/memory.hpp>

#include <string>
#include <vector>

namespace {

using velloran::geometry::Rect;
using velloran::window_memory::RememberedApp;
using velloran::window_memory::RememberedWindow;
using velloran::window_memory::WindowMemory;
using velloran::workspace::WorkspaceId;
namespace wm = velloran::window_memory;

WorkspaceId ws(std::string_view text) { return WorkspaceId::parse(text).value(); }

RememberedWindow window(std::optional<std::string> title, Rect frame = {0, 25, 800, 600}, bool floating = false,
                        std::optional<std::string> document = std::nullopt) {
  return RememberedWindow{ws("2"), frame, floating, std::move(document), std::move(title)};
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::string app_id(std::size_t i) { return fmt::format("com.example.app{:03}", i); }

TEST(WindowMemoryText, NormalizeBounded) {
  struct Case {
    std::string text;
    std::size_t max;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  Report.pdf \t", 512, "Report.pdf"},
      {"", 512, std::nullopt},
      {" \t\n ", 512, std::nullopt},
      {"\u3000\u00A0\u2003", 512, std::nullopt},  // Unicode white space only
      {repeat("a", 600), 512, repeat("a", 512)},
      {repeat("a", 510) + "  b", 512, repeat("a", 510)},  // the cut's trailing blanks go
      {repeat("é", 600), 512, repeat("é", 512)},          // characters, not bytes
      {"abc", 3, "abc"},
      {"abcd", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(wm::normalize_bounded(c.text, c.max), c.expected);
  }
}

TEST(WindowMemoryText, UnreadCounters) {
  struct Case {
    std::string inner;
    bool counter;
  };
  const Case cases[] = {
      {"3", true},   {" 12 ", true}, {"99+", true},  {"999+", true}, {"", false},     {"+", false},
      {"1000", false}, {"ab", false}, {"1 2", true}, {"12++", false}, {"\u0663", false},  // Arabic-Indic three
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner);
    EXPECT_EQ(wm::is_unread_counter(c.inner), c.counter);
  }
}

TEST(WindowMemoryText, StripUnreadCounters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Inbox (3)", "inbox"},
      {"  Inbox  (12) \u2014 Mail ", "inbox \u2014 mail"},
      {"[99+] Chat", "chat"},
      {"a (3) [4] b", "a b"},
      {"Notes (draft)", "notes (draft)"},
      {"Year (1000)", "year (1000)"},
      {"open (3", "open (3"},
      {"((3))", "( )"},   // the first "(" finds "(3" inside, not a count
      {"x(3]", "x(3]"},   // closers do not mix
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"(3)", ""},
      {"\xFF" "ABC", "\uFFFD" "abc"},  // a stray byte does not stop the mapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wm::strip_unread_counters(c.text), c.expected);
  }
}

TEST(WindowMemoryRecord, LimitsAndNormalizing) {
  WindowMemory memory;
  std::vector<RememberedWindow> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(window(fmt::format("w{}", i), {i, 0, 100, 100}));
  EXPECT_TRUE(memory.record("com.example.mail", forty, 10));
  const auto& kept = memory.apps.at("com.example.mail").windows;
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.back().title, "w31");

  EXPECT_TRUE(memory.record("com.example.notes",
                            {window(" \t "), window(repeat("t", 600)),
                             window("x", {}, false, "  /Users/me/a.txt  ")},
                            10));
  const auto& notes = memory.apps.at("com.example.notes").windows;
  EXPECT_EQ(notes[0].title, std::nullopt);
  EXPECT_EQ(notes[1].title, repeat("t", 512));
  EXPECT_EQ(notes[2].document, "/Users/me/a.txt");
  EXPECT_TRUE(memory.validate().has_value());

  struct Refused {
    std::string id;
    std::size_t windows;
  };
  const Refused refused[] = {{"", 1}, {std::string(256, 'a'), 1}, {"com.example.empty", 0}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.id.size());
    WindowMemory before = memory;
    std::vector<RememberedWindow> list(r.windows, window("a"));
    EXPECT_FALSE(memory.record(r.id, list, 99));
    EXPECT_EQ(memory, before);
  }
  EXPECT_TRUE(memory.record(std::string(255, 'a'), {window("a")}, 99));
}

TEST(WindowMemoryRecord, SameIdentityKeepsTheEntry) {
  const RememberedWindow base = window("Inbox (3)", {0, 25, 800, 600}, false, "/mail");
  struct Case {
    const char* name;
    RememberedWindow again;
    bool changed;
  };
  const Case cases[] = {
      {"counter and case only", window("inbox (4)", {0, 25, 800, 600}, false, "/mail"), false},
      {"blank around the title", window("  Inbox   [12+] ", {0, 25, 800, 600}, false, "/mail"), false},
      {"moved frame", window("Inbox (3)", {1, 25, 800, 600}, false, "/mail"), true},
      {"floating now", window("Inbox (3)", {0, 25, 800, 600}, true, "/mail"), true},
      {"another document", window("Inbox (3)", {0, 25, 800, 600}, false, "/mail2"), true},
      {"document gone", window("Inbox (3)", {0, 25, 800, 600}), true},
      {"another title", window("Outbox (3)", {0, 25, 800, 600}, false, "/mail"), true},
      {"title gone", window(std::nullopt, {0, 25, 800, 600}, false, "/mail"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMemory memory;
    ASSERT_TRUE(memory.record("com.example.mail", {base}, 100));
    EXPECT_EQ(memory.record("com.example.mail", {c.again}, 200), c.changed);
    const RememberedApp& app = memory.apps.at("com.example.mail");
    EXPECT_EQ(app.updated_at, c.changed ? 200u : 100u);
    EXPECT_EQ(app.windows[0], c.changed ? c.again : base);
  }
  // A title of only a counter counts as no title.
  EXPECT_TRUE(window("(3)").same_identity(window(std::nullopt)));
  // One more or one fewer window is a change.
  WindowMemory memory;
  memory.record("com.example.mail", {base}, 100);
  EXPECT_TRUE(memory.record("com.example.mail", {base, base}, 200));
}

TEST(WindowMemoryRecord, EvictsTheOldestOther) {
  WindowMemory memory;
  for (std::size_t i = 0; i < 128; ++i) memory.record(app_id(i), {window("a")}, 1000 + i);
  // app 5 and app 6 share the oldest time; the first identifier goes.
  memory.apps.at(app_id(6)).updated_at = 1;
  memory.apps.at(app_id(5)).updated_at = 1;
  memory.returning = {app_id(5), app_id(6)};
  // Recorded with the oldest time of all, the new entry still stays.
  EXPECT_TRUE(memory.record("org.new", {window("a")}, 0));
  EXPECT_EQ(memory.apps.size(), 128u);
  EXPECT_TRUE(memory.apps.contains("org.new"));
  EXPECT_FALSE(memory.apps.contains(app_id(5)));
  EXPECT_TRUE(memory.apps.contains(app_id(6)));
  EXPECT_EQ(memory.returning, (std::set<std::string, std::less<>>{app_id(6)}));
  // Re-recording an existing app adds nothing to evict.
  EXPECT_TRUE(memory.record(app_id(7), {window("b")}, 5000));
  EXPECT_EQ(memory.apps.size(), 128u);
}

TEST(WindowMemoryReturning, MarkReturning) {
  WindowMemory memory;
  EXPECT_FALSE(memory.mark_returning(""));
  EXPECT_FALSE(memory.mark_returning(std::string(256, 'r')));
  EXPECT_TRUE(memory.mark_returning("com.example.a"));
  EXPECT_FALSE(memory.mark_returning("com.example.a"));

  memory = WindowMemory{};
  for (std::size_t i = 0; i < 128; ++i) {
    memory.record(app_id(i), {window("a")}, 1);
    memory.returning.insert(app_id(i));
  }
  WindowMemory full = memory;
  EXPECT_FALSE(memory.mark_returning("org.new"));
  EXPECT_EQ(memory, full);

  memory.apps.erase(app_id(40));
  memory.apps.erase(app_id(20));
  EXPECT_TRUE(memory.mark_returning("org.new"));
  EXPECT_EQ(memory.returning.size(), 128u);
  EXPECT_FALSE(memory.returning.contains(app_id(20)));  // the first without placements
  EXPECT_TRUE(memory.returning.contains(app_id(40)));
  EXPECT_TRUE(memory.returning.contains("org.new"));
}

TEST(WindowMemoryValidate, Messages) {
  auto with_app = [](std::string id, std::vector<RememberedWindow> windows) {
    WindowMemory m;
    m.apps[std::move(id)] = RememberedApp{1, std::move(windows)};
    return m;
  };
  WindowMemory too_many;
  for (std::size_t i = 0; i < 129; ++i) too_many.apps[app_id(i)] = RememberedApp{1, {window("a")}};
  WindowMemory too_many_returning;
  for (std::size_t i = 0; i < 129; ++i) too_many_returning.returning.insert(app_id(i));
  WindowMemory bad_returning;
  bad_returning.returning.insert("");
  WindowMemory ordered = with_app("b.first", {window(" ")});
  ordered.apps["a.second"] = RememberedApp{1, {}};

  struct Case {
    const char* name;
    WindowMemory memory;
    std::string message;  // empty: valid
  };
  const Case cases[] = {
      {"empty", WindowMemory{}, ""},
      {"129 applications", too_many, "window memory holds more than 128 applications"},
      {"empty identifier", with_app("", {window("a")}), "window memory has an invalid bundle identifier"},
      {"long identifier", with_app(std::string(256, 'x'), {window("a")}),
       "window memory has an invalid bundle identifier"},
      {"no windows", with_app("com.example.a", {}), "window memory for com.example.a must hold 1 through 32 windows"},
      {"33 windows", with_app("com.example.a", std::vector<RememberedWindow>(33, window("a"))),
       "window memory for com.example.a must hold 1 through 32 windows"},
      {"blank document", with_app("com.example.a", {window("a", {}, false, " ")}),
       "window memory for com.example.a has an invalid document entry"},
      {"long document", with_app("com.example.a", {window("a", {}, false, repeat("d", 1025))}),
       "window memory for com.example.a has an invalid document entry"},
      {"document checked before title", with_app("com.example.a", {window("", {}, false, "")}),
       "window memory for com.example.a has an invalid document entry"},
      {"blank title", with_app("com.example.a", {window("\u2003")}),
       "window memory for com.example.a has an invalid title entry"},
      {"long title", with_app("com.example.a", {window(repeat("ü", 513))}),
       "window memory for com.example.a has an invalid title entry"},
      {"untrimmed but in bounds", with_app("com.example.a", {window(" " + repeat("t", 511))}), ""},
      {"applications in identifier order", ordered, "window memory for a.second must hold 1 through 32 windows"},
      {"129 returning", too_many_returning, "window memory marks more than 128 applications as returning"},
      {"empty returning identifier", bad_returning, "window memory has an invalid returning bundle identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.memory.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

TEST(WindowMemoryJson, WritesCompactSortedAndEscaped) {
  WindowMemory memory;
  memory.record("org.zeta", {window("Say \"hi\"\n\\ <b>", {0, 25, 800, 600}, true, "/tmp/a b")}, 7);
  memory.record("com.alpha", {RememberedWindow{ws("K"), {-5, 0, 10, 20}, false, std::nullopt, std::nullopt}}, 9);
  EXPECT_EQ(base::json::encode(memory),
            R"({"apps":{"com.alpha":{"updated_at":9,"windows":[{"workspace":"K","frame":{"x":-5,"y":0,"width":10,)"
            R"("height":20}}]},"org.zeta":{"updated_at":7,"windows":[{"workspace":2,"frame":{"x":0,"y":25,)"
            R"("width":800,"height":600},"floating":true,"document":"/tmp/a b","title":"Say \"hi\"\n\\ <b>"}]}}})");
  memory.mark_returning("org.zeta");
  memory.mark_returning("com.alpha");
  std::string text = base::json::encode(memory);
  EXPECT_NE(text.find(R"(,"returning":["com.alpha","org.zeta"]})"), std::string::npos);
  EXPECT_EQ(base::json::decode<WindowMemory>(text).value(), memory);
}

TEST(WindowMemoryJson, Reads) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"empty object", "{}", ""},
      {"lenient about absence",
       R"({"apps":{"a":{"updated_at":1,"windows":[{"workspace":"3","frame":{"x":1,"y":2,"width":3,"height":4},)"
       R"("document":null,"title":null,"extra":[1]}],"more":0}},"other":true})",
       ""},
      {"positional records",
       R"([{"a":[1,[[3,[1,2,3,4]],[3,{"x":1,"y":2,"width":3,"height":4},false,null,null]]]},["a"]])", ""},
      {"positional memory without fields", "[]", ""},
      {"trailing blanks", "{} \n", ""},
      {"missing frame", R"({"apps":{"a":{"updated_at":1,"windows":[{"workspace":1}]}}})", "missing field `frame`"},
      {"missing updated_at", R"({"apps":{"a":{"windows":[]}}})", "missing field `updated_at`"},
      {"repeated key", R"({"apps":{},"apps":{}})", "duplicate field `apps`"},
      {"wrong type", R"({"apps":{"a":{"updated_at":"1","windows":[]}}})", "expected u64"},
      {"floating null", R"({"apps":{"a":{"updated_at":1,"windows":[{"workspace":1,"frame":[0,0,1,1],)"
                        R"("floating":null}]}}})",
       "expected a boolean"},
      {"bad workspace", R"({"apps":{"a":{"updated_at":1,"windows":[{"workspace":11,"frame":[0,0,1,1]}]}}})",
       "workspace"},
      {"trailing text", "{} x", "parse error"},
      {"too long a positional window", R"({"apps":{"a":[1,[[1,[0,0,1,1],false,null,null,5]]]}})",
       "invalid length 6"},
      {"too short a positional app", R"({"apps":{"a":[1]}})", "invalid length 1"},
      {"returning not strings", R"({"returning":[1]})", "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = base::json::decode<WindowMemory>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
  auto positional = base::json::decode<WindowMemory>(cases[2].text).value();
  auto object = base::json::decode<WindowMemory>(cases[1].text).value();
  EXPECT_EQ(positional.apps.at("a").windows.size(), 2u);
  EXPECT_EQ(positional.apps.at("a").windows[1], object.apps.at("a").windows[0]);
  EXPECT_EQ(positional.returning, (std::set<std::string, std::less<>>{"a"}));
  // No "returning" reads as none, and none is not written back.
  EXPECT_TRUE(object.returning.empty());
  EXPECT_EQ(base::json::encode(object).find("returning"), std::string::npos);
}

TEST(WindowMemoryJson, EmptyWindowsFailValidation) {
  auto read = base::json::decode<WindowMemory>(R"({"apps":{"com.example.a":{"updated_at":1,"windows":[]}}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->validate().error(), "window memory for com.example.a must hold 1 through 32 windows");
}

}  // namespace
