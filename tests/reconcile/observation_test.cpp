#include <velloran/observation.hpp>

#include <gtest/gtest.h>

namespace velloran::observation {
namespace {

TEST(ObservedWindow, TextsCompareByContent) {
  ObservedWindow a{{{412, 5000}, 8816}, {0, 25, 800, 600}, share_text("Inbox"), nullptr, true};
  ObservedWindow b = a;
  b.title = share_text("Inbox");
  EXPECT_EQ(a, b);
  b.title = share_text("Outbox");
  EXPECT_NE(a, b);
  b.title = nullptr;
  EXPECT_NE(a, b);
  a.title = nullptr;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace velloran::observation
