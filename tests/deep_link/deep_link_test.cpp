#include <velloran/deep_link.hpp>

#include <gtest/gtest.h>

#include <string>

namespace velloran::deep_link {
namespace {

using P = DeepLinkPane;

std::string outcome(const std::expected<DeepLink, DeepLinkError>& link) {
  return link ? link->canonical_url() : std::string("error: ") + std::string(message(link.error()));
}

TEST(DeepLinkTest, ParseUrlGivesCanonicalTextOrError) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::string max_host(64, 'a');
  const std::string longest = "velloran://settings#" + std::string(MAX_URL_BYTES - 20, 'x');
  const Case cases[] = {
      {"", "error: deep link is empty"},
      {longest, "velloran://settings"},
      {longest + "x", "error: deep link exceeds maximum length"},
      {"velloran://settings\t", "error: deep link contains disallowed characters"},
      {std::string("velloran://se\x7Ftings"), "error: deep link contains disallowed characters"},
      {"settings", "error: deep link must use the velloran:// scheme"},
      {"vellora://settings", "error: deep link must use the velloran:// scheme"},
      {"http://settings", "error: deep link must use the velloran:// scheme"},
      {"VeLLoRaN://Settings/LAYOUT/Gaps", "velloran://settings/layout/gaps"},
      {"velloran://", "error: deep link is missing a target host"},
      {"velloran:///layout", "error: deep link is missing a target host"},
      {"velloran://set_tings", "error: deep link host must use only [a-z0-9-]"},
      {"velloran://-settings", "error: deep link host must use only [a-z0-9-]"},
      {"velloran://" + max_host, "velloran://" + max_host},
      {"velloran://" + max_host + "a", "error: deep link host must use only [a-z0-9-]"},
      {"velloran://settings/layout-", "error: deep link path segment must use only [a-z0-9-]"},
      {"velloran://settings/" + max_host + "b", "error: deep link path segment must use only [a-z0-9-]"},
      {"velloran://settings//layout", "error: deep link path segment must use only [a-z0-9-]"},
      {"velloran://settings/layout/", "velloran://settings/layout"},
      {"velloran://settings/layout///", "velloran://settings/layout"},
      {"velloran://settings/layout?x=<bad>#frag/ment", "velloran://settings/layout"},
      {"velloran://settings#a?b", "velloran://settings"},
      {"velloran://settings/a/b/c", "error: deep link has too many path segments"},
      {"velloran://settings/what-s-new", "velloran://settings/whats-new"},
      {"velloran://settings/nowhere/x", "velloran://settings/nowhere/x"},
      {"velloran://features/hud", "velloran://features/hud"},
      {"velloran://features", "velloran://features"},
      {"velloran://features/a/b", "error: deep link has too many path segments"},
      {"velloran://labs", "velloran://labs"},
      {"velloran://labs/playground", "velloran://labs/playground"},
      {"velloran://labs/a/b", "error: deep link has too many path segments"},
      {"velloran://other/a/b", "velloran://other"},
      {"velloran://other/a/b/c", "error: deep link has too many path segments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80));
    EXPECT_EQ(outcome(parse_url(c.url)), c.expected);
  }
}

TEST(DeepLinkTest, ParsedLinksKeepTheirShape) {
  EXPECT_EQ(*parse_url("velloran://features"), DeepLink(DeepLink::UnknownHost{"features"}));
  EXPECT_EQ(*parse_url("velloran://settings/nowhere"), DeepLink(DeepLink::Settings{std::string("nowhere"), {}}));
  EXPECT_EQ(*parse_url("velloran://settings/layout/"), *parse_url("velloran://settings/layout"));
  EXPECT_EQ(*parse_url("velloran://labs/x"), DeepLink(DeepLink::Labs{"x"}));
}

TEST(DeepLinkTest, ParseInputAcceptsShortForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  layout  ", "velloran://settings/layout"},
      {"layout/gaps", "velloran://settings/layout/gaps"},
      {"Rules", "velloran://settings/rules"},
      {"labs", "velloran://labs"},
      {"labs/playground", "velloran://labs/playground"},
      {"settings/general", "velloran://settings/general"},
      {"features/doctor", "velloran://features/doctor"},
      {"hud", "velloran://hud"},
      {"velloran://features/gaps", "velloran://features/gaps"},
      {"", "error: deep link is empty"},
      {"   ", "error: deep link is empty"},
      {"settings:general", "error: deep link must use the velloran:// scheme"},
      {"lay\x01out", "error: deep link must use the velloran:// scheme"},
      {"what-s-new", "velloran://settings/whats-new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(parse_input(c.text)), c.expected);
  }
}

TEST(DeepLinkTest, ResolveOpensThePlaceOrFallsBackWithANote) {
  struct Case {
    std::string url;
    OpenTarget expected;
  };
  const Case cases[] = {
      {"velloran://settings", {}},
      {"velloran://settings/layout/gaps", {.pane = P::Layout, .section = "gaps"}},
      {"velloran://settings/general", {.pane = P::General}},
      {"velloran://settings/labs/scrolling-strip",
       {.pane = P::Labs, .section = "scrolling-strip", .lab = "scrolling-strip"}},
      {"velloran://settings/nowhere/sec",
       {.section = "sec", .note = "unknown settings pane 'nowhere'; opening default Settings"}},
      {"velloran://labs", {.pane = P::Labs}},
      {"velloran://labs/playground", {.pane = P::Labs, .section = "playground", .lab = "playground"}},
      {"velloran://hud", {.note = "unknown deep link host 'hud'; opening default Settings"}},
      {"velloran://features", {.note = "unknown deep link host 'features'; opening default Settings"}},
      {"velloran://features/workspace-hud", {.pane = P::General, .section = "hud"}},
      {"velloran://features/automatic-tiling", {.pane = P::General, .section = "tiling"}},
      {"velloran://features/onboarding", {.pane = P::General, .section = "setup-tour"}},
      {"velloran://features/update-channel", {.pane = P::General, .section = "updates"}},
      {"velloran://features/pause-on-builtin-display", {.pane = P::General, .section = "pause-on-builtin-display"}},
      {"velloran://features/rules", {.pane = P::Rules}},
      {"velloran://features/app-rules", {.pane = P::Rules, .section = "rules"}},
      {"velloran://features/displays", {.pane = P::Workspaces, .section = "displays"}},
      {"velloran://features/keybindings", {.pane = P::Shortcuts, .section = "keybindings"}},
      {"velloran://features/single-window-height", {.pane = P::Layout, .section = "single-window-height"}},
      {"velloran://features/journal", {.pane = P::Activity, .section = "journal"}},
      {"velloran://features/activity", {.pane = P::Activity}},
      {"velloran://features/playground", {.pane = P::Labs, .section = "playground", .lab = "playground"}},
      {"velloran://features/teleport",
       {.section = "teleport", .note = "unknown feature 'teleport'; opening default Settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto link = parse_url(c.url);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->resolve(), c.expected);
  }
}

TEST(DeepLinkTest, SlugsAndPanes) {
  EXPECT_EQ(normalize_slug("Ab-9"), "ab-9");
  EXPECT_EQ(normalize_slug(""), std::nullopt);
  EXPECT_EQ(normalize_slug("a-"), std::nullopt);
  EXPECT_EQ(normalize_slug("\xC3\xA9"), std::nullopt);
  EXPECT_EQ(parse_pane("what-s-new"), P::WhatsNew);
  EXPECT_EQ(parse_pane("Layout"), std::nullopt);
  EXPECT_EQ(settings_link("shortcuts", "x").canonical_url(), "velloran://settings/shortcuts/x");
  EXPECT_EQ(settings_link("zzz", std::nullopt).canonical_url(), "velloran://settings/zzz");
}

}  // namespace
}  // namespace velloran::deep_link
