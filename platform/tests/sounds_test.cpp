#include <platform/sounds.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::sounds {
namespace {

TEST(ThemeSounds, NamesMapToTheFreedesktopTheme) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> event;
  };
  const Case cases[] = {
      {"Tink", "message"}, {"Glass", "complete"}, {"Basso", "dialog-error"}, {"tink", std::nullopt},
      {"", std::nullopt},  {"Nope", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(event_id(c.name), c.event);
  }
}

// Whatever the machine's audio, playing never fails loudly: a missing device is said once.
TEST(ThemeSounds, PlayingWithoutADeviceIsSilentAndSaidOnce) {
  std::vector<std::string> lines;
  auto sounds = open_theme_sounds([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_NE(sounds, nullptr);
  EXPECT_EQ(sounds->find("Nope"), nullptr);
  Sound* tink = sounds->find("Tink");
  ASSERT_NE(tink, nullptr);
  EXPECT_EQ(sounds->find("Tink"), tink);  // one sound per name
  Sound* glass = sounds->find("Glass");
  ASSERT_NE(glass, nullptr);
  EXPECT_NE(glass, tink);
  for (Sound* s : {tink, glass, tink}) {
    if (s->playing()) s->stop();
    s->set_volume(0.3f);
    s->play();
  }
  tink->stop();
  EXPECT_FALSE(tink->playing());
  EXPECT_LE(lines.size(), 1u);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].rfind("sounds: \"Tink\" cannot play (", 0), 0u) << lines[0];
  }
}

}  // namespace
}  // namespace platform::sounds
