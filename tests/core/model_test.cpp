#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/model.hpp>

namespace {

using namespace velloran::model;

PhysicalWindowId win(std::uint32_t id, std::int32_t pid = 412, std::uint64_t launched = 5000) {
  return PhysicalWindowId{AppInstanceId{pid, launched}, id};
}

Slot bound(SlotId id, PhysicalWindowId w) { return Slot{id, Bound{w}}; }
Slot unresolved(SlotId id, PhysicalWindowId prev, std::vector<PhysicalWindowId> cands) {
  return Slot{id, Unresolved{prev, std::move(cands), 7}};
}

TEST(ModelValidate, Messages) {
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    SlotId next;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"empty model is valid whatever next_slot_id holds", {}, 0, std::nullopt},
      {"windows differing only in launched_at are distinct",
       {bound(1, win(8816, 412, 5000)), bound(2, win(8816, 412, 5001))}, 3, std::nullopt},
      {"bound and unresolved owning one window", {bound(1, win(8816)), unresolved(2, win(8816), {})}, 3,
       "window 8816 is owned more than once"},
      {"candidate bound elsewhere is fine", {bound(1, win(10)), unresolved(2, win(11), {win(10)})}, 3, std::nullopt},
      {"empty candidates pass", {unresolved(1, win(11), {})}, 2, std::nullopt},
      {"cross-application candidate", {unresolved(4, win(11), {win(12, 413)})}, 5,
       "slot 4 has cross-application candidates"},
      {"candidate of another launch of the same pid", {unresolved(4, win(11), {win(12, 412, 9)})}, 5,
       "slot 4 has cross-application candidates"},
      {"duplicate ids win over a wrong next_slot_id", {bound(3, win(1)), bound(3, win(2))}, 0,
       "duplicate slot ID 3"},
      {"next_slot_id equal to the largest id", {bound(3, win(1))}, 3,
       "next_slot_id does not exceed every existing slot ID"},
      {"next_slot_id one more than the largest id", {bound(3, win(1))}, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.slots = c.slots;
    m.next_slot_id = c.next;
    EXPECT_EQ(m.validate(), c.error);
  }
}

TEST(ModelJson, BindingStateForms) {
  auto read = base::json::decode<BindingState>(
      R"({"window_id":8816,"state":"bound","app":{"launched_at":5000,"pid":412}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, BindingState(Bound{win(8816)}));
  EXPECT_EQ(base::json::encode(*read), R"({"state":"bound","app":{"pid":412,"launched_at":5000},"window_id":8816})");

  BindingState u = Unresolved{win(1), {win(2)}, 42};
  std::string text = base::json::encode(u);
  EXPECT_EQ(text,
            R"({"state":"unresolved","previous":{"app":{"pid":412,"launched_at":5000},"window_id":1},)"
            R"("candidates":[{"app":{"pid":412,"launched_at":5000},"window_id":2}],"since":42})");
  EXPECT_EQ(base::json::decode<BindingState>(text).value(), u);
}

TEST(ModelJson, ReadingFailures) {
  const char* prev = R"({"app":{"pid":1,"launched_at":2},"window_id":3})";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {std::string(R"({"state":"unresolved","previous":)") + prev + R"(,"candidates":[]})", false},  // no since
      {R"({"state":"floating","app":{"pid":1,"launched_at":2},"window_id":3})", false},
      {R"({"state":"bound","app":{"pid":-5,"launched_at":2},"window_id":3})", true},
      {R"({"state":"bound","app":{"pid":1,"launched_at":-2},"window_id":3})", false},
      {R"({"state":"bound","app":{"pid":1,"launched_at":2},"window_id":-3})", false},
      {R"({"state":"bound","app":{"pid":1,"launched_at":2},"window_id":3,"window_id":3})", false},
      {R"({"state":"bound","app":{"pid":1,"launched_at":2},"window_id":3,"extra":true})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::json::decode<BindingState>(c.text).has_value(), c.ok);
  }
}

TEST(ModelOrder, PidThenLaunchThenWindow) {
  std::vector<PhysicalWindowId> ids{win(1, 5, 9), win(2, -1, 100), win(0, 5, 3), win(7, 5, 3)};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<PhysicalWindowId>{win(2, -1, 100), win(0, 5, 3), win(7, 5, 3), win(1, 5, 9)}));
}

TEST(ModelDebug, LogForms) {
  EXPECT_EQ(fmt::format("{}", win(8816)),
            "PhysicalWindowId { app: AppInstanceId { pid: 412, launched_at: 5000 }, window_id: 8816 }");
  EXPECT_EQ(fmt::format("{}", BindingState(Unresolved{win(1, 2, 3), {}, 4})),
            "Unresolved { previous: PhysicalWindowId { app: AppInstanceId { pid: 2, launched_at: 3 }, window_id: 1 }, "
            "candidates: [], since: 4 }");
}

}  // namespace
