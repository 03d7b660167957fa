// The telemetry gate's rule on its two texts, and the loopback endpoints it accepts.
#include <veda/runtime/interaction/gate.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace gate = veda::tooling::interaction::gate;
using Text = std::optional<std::string_view>;

TEST(TelemetryGate, TheRuleOfTheTwoVariables) {
  struct Case {
    Text perf;
    Text endpoint;
    const char* posts_to;  // null: off
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {std::nullopt, "http://localhost:4318/v1/traces", "127.0.0.1:4318"},
      {std::nullopt, "https://127.0.0.1:4318", nullptr},
      {"1", "https://127.0.0.1:4318", "127.0.0.1:27686"},
      {std::nullopt, "http://collector.example.com:4318", nullptr},
      {std::nullopt, "http://10.0.0.5:4318", nullptr},
      {"1", "http://10.0.0.5:4318", "127.0.0.1:27686"},
      {"0", "http://127.0.0.1:4318", nullptr},
      {" 1 ", std::nullopt, "127.0.0.1:27686"},
      {"10", std::nullopt, nullptr},
      {"10", "127.0.0.1:9000", "127.0.0.1:9000"},
      {std::nullopt, "http://127.0.0.1", nullptr},
      {std::nullopt, " [::1]:4318 ", "[::1]:4318"},
      {std::nullopt, "[::2]:4318", nullptr},
      {std::nullopt, "127.8.9.10:65535", "127.8.9.10:65535"},
      {std::nullopt, "127.0.0.1:65536", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.perf.value_or("(unset)")) + " / " + std::string(c.endpoint.value_or("(unset)")));
    const auto got = gate::rule(c.perf, c.endpoint);
    if (c.posts_to == nullptr) {
      EXPECT_FALSE(got) << got->text();
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->text(), c.posts_to);
    }
  }
}

}  // namespace
