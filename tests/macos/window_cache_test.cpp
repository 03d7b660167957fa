#include <velloran/macos/window_cache.hpp>

#include "sim_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velloran::macos::apply {
namespace {

using model::AppInstanceId;
using model::PhysicalWindowId;

class ElementStub final : public platform::ax::ElementObject {};

platform::ax::Element stub() { return std::make_shared<ElementStub>(); }

// Every test runs on a thread of its own, so it starts with an empty map.
template <class F>
void on_fresh_thread(F&& f) {
  std::thread t(std::forward<F>(f));
  t.join();
}

TEST(WindowCache, ReplacingReleasesTheOldElementOnce) {
  on_fresh_thread([] {
    PhysicalWindowId w{{10, 5}, 1};
    auto first = stub();
    auto second = stub();
    cache_managed_window(w, first);
    EXPECT_EQ(first.use_count(), 2);
    cache_managed_window(w, second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    EXPECT_EQ(managed_window_count(), 1u);
    evict_managed_window(w);
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(managed_window_count(), 0u);
  });
}

TEST(WindowCache, PruneRules) {
  const AppInstanceId older{10, 100}, app{10, 200}, later{10, 300}, other{11, 200};
  const PhysicalWindowId entries[] = {{older, 1}, {app, 2}, {app, 3}, {later, 4}, {other, 5}};
  struct Case {
    const char* name;
    std::unordered_set<PhysicalWindowId> live;
    std::vector<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"no live windows", {}, {4, 5}},
      {"one live window", {{app, 3}}, {3, 4, 5}},
      {"every window live", {{app, 2}, {app, 3}}, {2, 3, 4, 5}},
      {"live set of another incarnation only", {{later, 4}}, {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      for (const auto& e : entries) cache_managed_window(e, stub());
      prune_managed_app(app, c.live);
      std::vector<std::uint32_t> kept;
      for (const auto& e : entries)
        if (with_managed_window_result(e, [](const platform::ax::Element&) { return 0; })) kept.push_back(e.window_id);
      EXPECT_EQ(kept, c.kept);
    });
  }
}

TEST(WindowCache, EvictingAnAppDropsOnlyThatIncarnation) {
  on_fresh_thread([] {
    cache_managed_window({{10, 1}, 1}, stub());
    cache_managed_window({{10, 2}, 2}, stub());
    evict_managed_app({10, 1});
    EXPECT_EQ(managed_window_count(), 1u);
    EXPECT_TRUE(with_managed_window_result(PhysicalWindowId{{10, 2}, 2}, [](const auto&) { return true; }));
  });
}

TEST(WindowCache, LookupsWithoutAnEntryMakeNoAccessibilityCall) {
  on_fresh_thread([] {
    base::VirtualClock clock;
    platform::sim::Desktop desktop(clock);
    desktop.launch(testing::app_spec(10, 1.0));
    auto key = desktop.open_window(10, testing::window_spec(1, {0, 0, 10, 10}));
    PhysicalWindowId cached{{10, 1000}, 1};
    cache_managed_window(cached, desktop.window_element(key));
    std::uint64_t before = desktop.ax_call_count();
    auto read = [&](const platform::ax::Element& e) { return desktop.copy_attribute_value(e, "AXRole").has_value(); };
    EXPECT_EQ(with_managed_window_result(PhysicalWindowId{{10, 1000}, 2}, read), std::nullopt);
    EXPECT_EQ(desktop.ax_call_count(), before);
    EXPECT_EQ(with_managed_window_result(cached, read), true);
    EXPECT_EQ(desktop.ax_call_count(), before + 1);
  });
}

TEST(WindowCache, EachThreadHasItsOwnMap) {
  on_fresh_thread([] {
    cache_managed_window({{1, 1}, 1}, stub());
    on_fresh_thread([] { EXPECT_EQ(managed_window_count(), 0u); });
    EXPECT_EQ(managed_window_count(), 1u);
  });
}

TEST(WindowCacheDeathTest, UseFromInsideAnOperationStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto reenter = [] {
    const PhysicalWindowId w{AppInstanceId{1, 1}, 1};
    cache_managed_window(w, stub());
    with_managed_window_result(w, [&](const platform::ax::Element&) {
      evict_managed_window(w);
      return 0;
    });
  };
  EXPECT_DEATH(reenter(), "MANAGED_WINDOWS is already in use");
}

}  // namespace
}  // namespace velloran::macos::apply
