// Gap settings read with the engine's limits and written back without leftovers.
#include <velloran_agent/rules/doc.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::doc_of;
using agent_test::run_cases;
using velloran::spacing::Spacing;
using velloran_agent::rules::Doc;

Spacing with(Spacing s, std::int32_t Spacing::*field, std::int32_t value) {
  s.*field = value;
  return s;
}

TEST(Spacing, ReadsTheEngineLimitsAndTheOuterGap) {
  const std::pair<const char*, Spacing> cases[] = {
      {"", Spacing{}},
      {"[settings]\nlayout = \"columns\"\n", Spacing{}},
      {"[settings.gaps]\nouter = 10\n", Spacing{0, 10, 10, 10, 10, 0, 0}},
      {"[settings.gaps]\nouter = 200\n", Spacing{}},
      {"[settings.gaps]\nouter = 10\ntop = 4\ninner = 60\n", Spacing{0, 4, 10, 10, 10, 0, 0}},
      {"[settings]\nsingle_window_max_width = 100\nsingle_window_max_height = 900\n", Spacing{0, 0, 0, 0, 0, 0, 900}},
      {"settings = { gaps = { inner = 6, left = 2.5 } }\n", Spacing{6, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(doc_of(text).spacing(), want);
  }
}

TEST(Spacing, WritesOnlyWhatChangedAndDropsDefaults) {
  run_cases({
      {"a zero side gap under an outer gap is written", "[settings.gaps]\nouter = 10\ninner = 4\n",
       [](Doc& d) { d.set_spacing(with(with(d.spacing(), &Spacing::top, 0), &Spacing::inner, 0)); },
       "[settings.gaps]\nouter = 10\ntop = 0\n"},
      {"equal to the outer gap and missing: nothing", "[settings.gaps]\nouter = 10\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::top, 10)); }, "[settings.gaps]\nouter = 10\n"},
      {"equal to the outer gap but present: written", "[settings.gaps]\nouter = 10\ntop = 12 # mine\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::top, 10)); },
       "[settings.gaps]\nouter = 10\ntop = 10 # mine\n"},
      {"an unusable value stays until changed", "[settings.gaps]\ninner = 60\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::inner, 0)); }, "[settings.gaps]\ninner = 60\n"},
      {"a new gap makes one dotted section", "version = 1\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::inner, 4)); },
       "version = 1\n\n[settings.gaps]\ninner = 4\n"},
      {"a new gaps section follows settings", "[settings]\nlayout = \"columns\"\n\n[labs]\nactivity = true\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::inner, 4)); },
       "[settings]\nlayout = \"columns\"\n\n[settings.gaps]\ninner = 4\n\n[labs]\nactivity = true\n"},
      {"the only gap back to default takes its tables", "version = 1\n\n[settings.gaps]\ninner = 4\n",
       [](Doc& d) { d.set_spacing(Spacing{}); }, "version = 1\n"},
      {"inline tables stay inline", "settings = { gaps = { inner = 6 } }\n",
       [](Doc& d) { d.set_spacing(with(d.spacing(), &Spacing::inner, 8)); },
       "settings = { gaps = { inner = 8 } }\n"},
      {"single-window caps", "[settings]\nsingle_window_max_width = 1000\n",
       [](Doc& d) {
         d.set_spacing(with(with(d.spacing(), &Spacing::single_window_max_width, 0),
                            &Spacing::single_window_max_height, 100));
       },
       "[settings]\nsingle_window_max_height = 100\n"},
  });
}

}  // namespace
