#include <veda/render/instance.hpp>
#include <veda/window/host.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using veda::render::instance::Instance;
using veda::render::instance::Kind;

TEST(Instance, KindReadsTheLaneExactly) {
  struct Case {
    float lane;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {0, Kind::Rect},         {-0.0f, Kind::Rect}, {8, Kind::Layer},     {13, Kind::BackdropBlur},
      {14, std::nullopt},      {0.5f, std::nullopt}, {-1, std::nullopt},  {NAN, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lane);
    Instance i;
    i.params[1] = c.lane;
    EXPECT_EQ(i.kind(), c.kind);
  }
  EXPECT_EQ(Instance{}.clip, veda::render::instance::UNBOUNDED);
}

TEST(WakeEvent, NamesItsHostExceptReopenAndQuit) {
  using veda::window::WakeEvent;
  EXPECT_EQ(WakeEvent::app(3).host(), 3u);
  EXPECT_EQ(WakeEvent::a11y(4).tag(), 11);
  EXPECT_EQ((WakeEvent{WakeEvent::SetPosition{5, -1, 2}}).host(), 5u);
  EXPECT_FALSE((WakeEvent{WakeEvent::Reopen{}}).host().has_value());
  EXPECT_FALSE((WakeEvent{WakeEvent::Quit{1}}).host().has_value());
}

}  // namespace
