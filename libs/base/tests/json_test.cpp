#include <base/json.hpp>
#include <gtest/gtest.h>

namespace {

using base::json::decode;
using base::json::Json;

TEST(Json, ParseRefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"x":{"a":1,"a":1}})", false},
      {R"([{"a":1},{"a":2}])", true},  // same key in sibling objects is fine
      {R"({"a":{"a":1}})", true},
      {R"({"x":{"a":1},"a":2})", true},  // an inner object's keys are its own
      {R"({"a":{"b":[1,{"a":3}]},"a":2})", false},
      {R"([[{"b":1,"a":1,"a":2}]])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = base::json::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), "duplicate field `a`");
    }
  }
}

// The strict tree is the library's own, in order and type, and a refused document
// leaves nothing behind for the next.
TEST(Json, ParseGivesTheLibrarysTree) {
  const char* const cases[] = {
      R"({})",
      R"([])",
      R"(7)",
      R"("only")",
      R"(null)",
      R"({"z":1,"a":[true,false,null,-2,3.5,18446744073709551615],"m":{"q":{},"r":[]}})",
      R"([[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]],{"k":"a long string past the small-string size"}])",
      R"({"b":{"c":{"d":[1,{"e":[2,3]},4]}},"a":"x"})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base::json::parse(R"({"x":[1,{"y":2,"y":3}]})").has_value());
    auto parsed = base::json::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, Json::parse(text));
    EXPECT_EQ(base::json::dump(*parsed), Json::parse(text).dump());
  }
}

TEST(Json, ParseRefusesTrailingCharacters) {
  EXPECT_TRUE(base::json::parse("  {}  \n").has_value());
  EXPECT_FALSE(base::json::parse("{} x").has_value());
  EXPECT_FALSE(base::json::parse("{}{}").has_value());
}

// The library underneath stops reading at a NUL byte; what follows one must not be taken
// for the end of the text.
TEST(Json, ParseRefusesANulAndWhateverFollowsIt) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* error;  // empty: parses
  };
  const Case cases[] = {
      {"123\0"s, "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
                 "last read: '123<U+0000>'; expected end of input"},
      {"123\0garbage"s, "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
                        "last read: '123<U+0000>'; expected end of input"},
      {"\"a\"\0garbage"s, "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
                          "last read: '\"a\"<U+0000>'; expected end of input"},
      {"{}\n \0{}"s, "parse error at line 2, column 2: syntax error while parsing value - invalid literal; "
                     "last read: '{}<U+000A> <U+0000>'; expected end of input"},
      {"\"a\0b\""s, "parse error at line 1, column 3: syntax error while parsing value - invalid string: control "
                    "character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
      {"[1,\0]"s, "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; "
                 "expected '[', '{', or a literal"},
      {"\"a\\u0000b\""s, ""},  // an escaped NUL is a character like any other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    auto parsed = base::json::parse(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  EXPECT_EQ(base::json::parse("\"a\\u0000b\"").value().get<std::string>(), "a\0b"s);
}

TEST(Json, IntegerRangesAreExact) {
  struct Case {
    const char* text;
    bool i32, u32, u64;
  };
  const Case cases[] = {
      {"0", true, true, true},
      {"-1", true, false, false},
      {"2147483647", true, true, true},
      {"2147483648", false, true, true},
      {"-2147483648", true, false, false},
      {"-2147483649", false, false, false},
      {"4294967295", false, true, true},
      {"4294967296", false, false, true},
      {"18446744073709551615", false, false, true},
      {"18446744073709551616", false, false, false},  // parsed as a float
      {"1.0", false, false, false},
      {"\"1\"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode<std::int32_t>(c.text).has_value(), c.i32);
    EXPECT_EQ(decode<std::uint32_t>(c.text).has_value(), c.u32);
    EXPECT_EQ(decode<std::uint64_t>(c.text).has_value(), c.u64);
  }
  EXPECT_EQ(decode<std::uint32_t>("-1").error(), "invalid value: integer `-1`, expected u32");
}

TEST(Json, ContainersAndErrorsNameTheirPlace) {
  EXPECT_EQ(decode<std::vector<std::uint32_t>>("[1,2,3]").value(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(decode<std::optional<std::int32_t>>("null").value(), std::nullopt);
  auto bad = decode<std::vector<std::uint32_t>>("[1,-2]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "[1]: invalid value: integer `-2`, expected u32");
  auto pair = decode<std::pair<std::int32_t, std::string>>(R"([5,"x"])");
  EXPECT_EQ(pair.value(), std::pair(5, std::string("x")));
  EXPECT_FALSE((decode<std::pair<std::int32_t, std::string>>(R"([5])")));
}

TEST(Json, DumpIsCompactInInsertionOrder) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = Json::array({1, 2});
  j["m"] = "é";
  EXPECT_EQ(base::json::dump(j), R"({"z":1,"a":[1,2],"m":"é"})");
}

TEST(Json, Tags) {
  auto j = base::json::parse(R"({"Leaf":3})").value();
  auto [name, payload] = base::json::external_tag(j);
  EXPECT_EQ(name, "Leaf");
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(base::json::get_u64(*payload), 3u);
  auto unit = base::json::parse(R"("Unit")").value();
  EXPECT_EQ(base::json::external_tag(unit).first, "Unit");
  EXPECT_EQ(base::json::external_tag(unit).second, nullptr);
}

}  // namespace
