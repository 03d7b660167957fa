#include <veda/el/input/time.hpp>
#include <veda/runtime/input/action.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace action = veda::runtime::input::action;
using action::Action;
using action::ActionQueue;
using action::FinishedDragOut;
using action::Queued;
using veda::drag_out::DragOutcome;

namespace {

// Sets the current input time for one scope, as a host event does, and restores it.
class ActionHostEvent {
 public:
  explicit ActionHostEvent(std::int64_t nanos) : saved_(veda::input::time::current()) {
    veda::input::time::current() = base::Instant{nanos};
  }
  ~ActionHostEvent() { veda::input::time::current() = saved_; }

 private:
  std::optional<base::Instant> saved_;
};

template <std::size_t... I>
std::vector<Action> action_every_variant(std::index_sequence<I...>) {
  return {Action{decltype(Action::v){std::in_place_index<I>}}...};
}

// "Tag path" for comparing queues; "-" for a variant without a path.
std::string action_describe(const Queued& q) {
  const std::string* path = q.action.path();
  std::string out = std::to_string(q.action.tag()) + " " + (path ? *path : "-");
  if (const auto* end = std::get_if<action::DragEnd>(&q.action.v)) {
    out += std::string(" ") + std::string(veda::drag_out::name(end->outcome));
  }
  return out;
}

std::vector<std::string> action_describe(const std::vector<Queued>& items) {
  std::vector<std::string> out;
  for (const Queued& q : items) out.push_back(action_describe(q));
  return out;
}

TEST(ActionTag, CountsAsInputInsideAndOutsideHostEvents) {
  const std::vector<Action> all = action_every_variant(std::make_index_sequence<action::ACTION_VARIANTS>());
  // Outside a host event only these report tags stop counting (tag 1 is a key observation here).
  const std::vector<int> reports = {0, 8, 9, 10, 11, 12, 13, 14, 15, 32, 34};
  for (std::size_t tag = 0; tag < all.size(); ++tag) {
    SCOPED_TRACE(tag);
    const Action& a = all[tag];
    EXPECT_EQ(a.tag(), tag);
    const bool report = std::find(reports.begin(), reports.end(), static_cast<int>(tag)) != reports.end();
    EXPECT_TRUE(action::counts_as_input(a, true));
    EXPECT_EQ(action::counts_as_input(a, false), !report);

    ActionQueue queue;
    queue.push(a);
    {
      ActionHostEvent event(42);
      queue.push(a);
    }
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.items()[0].arrival, std::nullopt);
    EXPECT_EQ(queue.items()[0].counts_as_input, !report);
    EXPECT_EQ(queue.items()[1].arrival, base::Instant{42});
    EXPECT_TRUE(queue.items()[1].counts_as_input);
  }
}

TEST(ActionTag, PhysicalObservationCountsUnlessFocusLostOutsideHostEvent) {
  namespace pi = veda::input::physical_input;
  struct Case {
    const char* name;
    veda::input::PhysicalInput input;
    bool outside;
  };
  const Case cases[] = {
      {"key", {pi::Key{7, {}, true, false}}, true},
      {"modifiers", {pi::Modifiers{}}, true},
      {"focus lost", {pi::FocusLost{}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Action a{action::Physical{std::nullopt, std::nullopt, c.input}};
    EXPECT_EQ(action::counts_as_input(a, false), c.outside);
    EXPECT_TRUE(action::counts_as_input(a, true));
  }
}

TEST(ActionTag, PathOfEachShape) {
  const Action press{action::Press{"a/b", {}, false}};
  const Action focus{action::Focus{"f"}};
  const Action blur_focus{action::Focus{}};
  const Action blur{action::Blur{}};
  const Action wheel{action::Wheel{{"inner", "outer"}, {}, 0, false}};
  EXPECT_EQ(*press.path(), "a/b");
  EXPECT_EQ(*focus.path(), "f");
  EXPECT_EQ(blur_focus.path(), nullptr);
  EXPECT_EQ(blur.path(), nullptr);
  EXPECT_EQ(wheel.path(), nullptr);
}

TEST(ActionQueue, ExtendStampsEachAndPrependKeepsStamps) {
  ActionQueue queue;
  {
    ActionHostEvent event(5);
    queue.extend({Action{action::Press{"p1", {}, false}}, Action{action::Layout{"l", {}}}});
  }
  queue.push(Action{action::Press{"p2", {}, false}});
  std::vector<Queued> held;
  held.push_back(Queued{Action{action::Files{}}, base::Instant{1}, true});
  held.push_back(Queued{Action{action::Files{}}, std::nullopt, false});
  queue.prepend(std::move(held));

  EXPECT_EQ(action_describe(queue.items()),
            (std::vector<std::string>{"26 -", "26 -", "16 p1", "13 l", "16 p2"}));
  const std::vector<Queued>& items = queue.items();
  EXPECT_EQ(items[0].arrival, base::Instant{1});
  EXPECT_TRUE(items[0].counts_as_input);
  EXPECT_EQ(items[1].arrival, std::nullopt);
  EXPECT_FALSE(items[1].counts_as_input);
  EXPECT_EQ(items[2].arrival, base::Instant{5});
  EXPECT_TRUE(items[3].counts_as_input);  // a report queued during a host event counts
  EXPECT_EQ(items[4].arrival, std::nullopt);
  EXPECT_TRUE(items[4].counts_as_input);  // a press from a script still counts

  const std::vector<Queued> taken = queue.take();
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_TRUE(queue.empty());
}

TEST(ActionQueue, CoalescingReportsKeepOnePerElementAndKind) {
  // What the visibility report does: drop the element's queued Visible, then push.
  const auto report_visible = [](ActionQueue& queue, const std::string& path, bool visible) {
    queue.retain([&](const Queued& q) {
      return !(std::holds_alternative<action::Visible>(q.action.v) && *q.action.path() == path);
    });
    queue.push(Action{action::Visible{path, visible}});
  };
  ActionQueue queue;
  queue.push(Action{action::Visible{"other", true}});
  report_visible(queue, "row", true);
  queue.push(Action{action::LayoutTx{"row", {0, 0, 1, 1}}});
  report_visible(queue, "row", false);
  queue.push(Action{action::LayoutTx{"row", {0, 0, 2, 2}}});

  EXPECT_EQ(action_describe(queue.items()), (std::vector<std::string>{"15 other", "12 row", "15 row", "12 row"}));
  EXPECT_FALSE(std::get<action::Visible>(queue.items()[2].action.v).visible);  // the latest stays
}

TEST(ActionQueue, PartitionFilesKeepsBothOrders) {
  std::vector<Queued> items;
  items.push_back(Queued::stamped(Action{action::Press{"a", {}, false}}));
  items.push_back(Queued::stamped(Action{action::Files{{veda::runtime::input::drop::FileEvent::Move{}}}}));
  items.push_back(Queued::stamped(Action{action::Blur{}}));
  items.push_back(Queued::stamped(Action{action::Files{{veda::runtime::input::drop::FileEvent::Leave{}}}}));
  auto [files, others] = action::partition_files(std::move(items));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::get<action::Files>(files[0].action.v).event.tag(), 1);
  EXPECT_EQ(std::get<action::Files>(files[1].action.v).event.tag(), 3);
  EXPECT_EQ(action_describe(others), (std::vector<std::string>{"16 a", "38 -"}));
}

TEST(ActionQueue, OrderDragEnds) {
  struct Item {
    std::uint8_t tag;  // 16 Press, 24 DragStart, 25 DragEnd
    const char* path;
  };
  struct Case {
    const char* name;
    std::vector<Item> queue;
    std::vector<FinishedDragOut> finished;
    std::size_t in_flight;
    std::vector<std::string> want;
    std::size_t want_in_flight;
  };
  const Case cases[] = {
      {"an end goes before the next start",
       {{16, "p"}, {24, "B"}},
       {{"A", DragOutcome::Copied}},
       1,
       {"16 p", "25 A Copied", "24 B"},
       1},
      {"an end with no later start goes last", {{16, "p"}}, {{"A", DragOutcome::Copied}}, 1, {"16 p", "25 A Copied"}, 0},
      {"a queued end with nothing in flight stays at zero", {{25, "x"}}, {}, 0, {"25 x Cancelled"}, 0},
      {"a start with nothing in flight", {{24, "B"}}, {}, 0, {"24 B"}, 1},
      {"ends ran out: the open drags stay open", {{24, "C"}}, {{"A", DragOutcome::Moved}}, 2, {"25 A Moved", "24 C"}, 2},
      {"more ends than open drags: the rest go last",
       {{24, "C"}, {16, "p"}},
       {{"A", DragOutcome::Moved}, {"B", DragOutcome::Linked}},
       1,
       {"25 A Moved", "24 C", "16 p", "25 B Linked"},
       0},
      {"leftover ends never take the count below zero",
       {},
       {{"A", DragOutcome::Cancelled}, {"B", DragOutcome::Cancelled}},
       1,
       {"25 A Cancelled", "25 B Cancelled"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Queued> items;
    for (const Item& it : c.queue) {
      Action a;
      if (it.tag == 16) a = Action{action::Press{it.path, {}, false}};
      if (it.tag == 24) a = Action{action::DragStart{it.path}};
      if (it.tag == 25) a = Action{action::DragEnd{it.path, DragOutcome::Cancelled}};
      items.push_back(Queued{std::move(a), base::Instant{9}, true});
    }
    std::size_t in_flight = c.in_flight;
    const std::vector<Queued> out = action::order_drag_ends(std::move(items), c.finished, in_flight);
    EXPECT_EQ(action_describe(out), c.want);
    EXPECT_EQ(in_flight, c.want_in_flight);
    for (const Queued& q : out) {
      // Ends made from finished drag-outs carry no arrival and count as input.
      const bool made = q.arrival == std::nullopt;
      if (made) {
        EXPECT_EQ(q.action.tag(), 25);
      }
      EXPECT_TRUE(q.counts_as_input);
    }
  }
}

TEST(ActionPhysical, FallbackCallbackRunsOnceAcrossCopies) {
  int calls = 0;
  const auto fallback = veda::runtime::input::physical::Unhandled::callback([&] { ++calls; });
  const auto copy = fallback;
  const Action a{action::Physical{copy, std::nullopt, {}}};
  const Action b = a;
  std::get<2>(fallback.v).call();
  std::get<2>(std::get<action::Physical>(b.v).fallback->v).call();
  std::get<2>(copy.v).call();
  EXPECT_EQ(calls, 1);
}

TEST(ActionDragOut, OutcomeNamesAndEmptyItems) {
  EXPECT_EQ(veda::drag_out::name(DragOutcome::Copied), "Copied");
  EXPECT_EQ(veda::drag_out::name(DragOutcome::Moved), "Moved");
  EXPECT_EQ(veda::drag_out::name(DragOutcome::Linked), "Linked");
  EXPECT_EQ(veda::drag_out::name(DragOutcome::Cancelled), "Cancelled");

  veda::drag_out::DragItem item;
  EXPECT_TRUE(item.empty());
  item.image = veda::drag_out::DragImage{};  // a picture alone hands nothing over
  item.matte = zevo_zovi::color::Color{1, 1, 1, 1};
  EXPECT_TRUE(item.empty());
  item.text = "";
  EXPECT_FALSE(item.empty());
}

}  // namespace
