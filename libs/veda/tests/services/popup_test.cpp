#include <veda/el/file_dialog/presenter.hpp>
#include <veda/el/popup_menu/presenter.hpp>

#include <gtest/gtest.h>

#include <deque>

namespace popup_test_cases {

using namespace veda::popup_menu;

PopupMenu sample() {
  PopupMenu menu = with_item(PopupMenu{}, make_item("cut", "Cut"));
  menu = with_separator(std::move(menu));
  menu = with_item(std::move(menu), with_symbol(make_item("copy", "Copy"), "doc.on.doc"));
  menu = with_items(std::move(menu), {make_item("paste", "Paste"), make_item("more-anchor", "x")});
  return with_separator(std::move(menu));
}

TEST(PopupMenus, ValidationFindAndIds) {
  auto menu = sample();
  menu.entries.push_back(Entry{Entry::Submenu{true, "More", {Entry{make_item("deep", "Deep")}}, std::nullopt}});
  std::vector<std::string> seen;
  EXPECT_TRUE(validate(menu, seen));
  EXPECT_EQ(find(menu, "deep")->title, "Deep");
  EXPECT_EQ(find(menu, "nope"), nullptr);
  EXPECT_EQ(collect_ids(menu), (std::vector<std::string>{"cut", "copy", "paste", "more-anchor", "deep"}));

  struct Case {
    const char* name;
    PopupMenu menu;
    std::string error;
  };
  PopupMenu nested_duplicate = with_item(PopupMenu{}, make_item("a", "A"));
  nested_duplicate.entries.push_back(Entry{Entry::Submenu{true, "Sub", {Entry{make_item("a", "Again")}}, std::nullopt}});
  const Case cases[] = {
      {"a duplicate inside a submenu", nested_duplicate, "duplicate item id \"a\""},
      {"an empty id", with_item(PopupMenu{}, make_item("", "Blank")), "an item has an empty id"},
      {"a quote in the id", with_items(PopupMenu{}, {make_item("q\"", "Q"), make_item("q\"", "Q")}),
       "duplicate item id \"q\\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r{c.menu, std::nullopt, {}, {}};
    EXPECT_EQ(validate(r).error(), c.error);
  }
}

TEST(PopupMenus, WherePickersOpen) {
  const std::pair<std::string, std::string> sizes[] = {{"1", "Small"}, {"2", "Large"}};
  const auto sizes_menu = picker(sizes, "2");
  EXPECT_TRUE(std::get<PopupItem>(sizes_menu.entries[1].v).checked);
  EXPECT_FALSE(std::get<PopupItem>(sizes_menu.entries[0].v).checked);

  const auto over = Show::make(sizes_menu, true, {10, 20, 80, 24});
  EXPECT_EQ(over.selected_id, "2");
  EXPECT_EQ(over.y, 20);  // the checked item sits over the anchor
  EXPECT_EQ(over.anchor_width, 80);
  const auto below = Show::make(picker(sizes, "9"), true, {10, 20, 80, 24});
  EXPECT_EQ(below.selected_id, std::nullopt);
  EXPECT_EQ(below.y, 44);  // an unknown current id opens below the element
  const auto at_point = Show::make(sample(), false, {5, 6, 0, 0});
  EXPECT_EQ(at_point.y, 6);
  EXPECT_EQ(at_point.anchor_width, 0);
}

// A runtime whose callbacks record their answers.
struct FakeRuntime final : PopupRuntime {
  std::deque<Request> queue;
  std::vector<std::string> answers;  // "cancel" or the id
  bool refuse_next = false;
  std::variant<Empty, Invalid, Show> take_popup() override {
    if (queue.empty()) return Empty{};
    Request r = std::move(queue.front());
    queue.pop_front();
    if (!validate(r)) return Invalid{};  // reported by the runtime; the presenter cancels it
    return Show::make(std::move(r.menu), r.anchor_key.has_value(), {r.anchor_point[0], r.anchor_point[1], 0, 0});
  }
  std::expected<void, PopupMenuError> resolve_popup(std::optional<std::string> picked) override {
    if (picked && std::exchange(refuse_next, false))
      return std::unexpected(PopupMenuError{PopupMenuError::Kind::Disabled, *picked});
    answers.push_back(picked.value_or("cancel"));
    return {};
  }
  bool popup_open() const override { return false; }
  bool uncommitted() const override { return false; }
  bool front_anchors_element() const override { return false; }
};

// A tracker scripted like a person at the menu.
struct ScriptedShower final : PopupShower {
  std::vector<std::pair<Show, std::shared_ptr<Session>>> scheduled;
  bool can_show = true;
  int cancels = 0;
  bool show(const Show& s, std::shared_ptr<Session> session, Waker) override {
    if (!can_show) return false;
    scheduled.emplace_back(s, std::move(session));
    return true;
  }
  void cancel_tracking() override { ++cancels; }
  void run(bool visible, Tracked tracked) {
    auto [s, session] = scheduled.back();
    run_scheduled(*session, collect_ids(s.menu), visible, [&] { return tracked; }, nullptr);
  }
};

TEST(PopupPresenter, EveryCallbackHearsOnce) {
  FakeRuntime runtime;
  ScriptedShower shower;
  Presenter presenter;

  runtime.queue.push_back(Request{sample(), std::nullopt, {1, 2}, {}});
  ASSERT_TRUE(presenter.open_core(runtime, &shower, false));
  shower.run(true, Tracked{2, true});  // "paste"
  EXPECT_TRUE(presenter.answer_core(runtime));
  EXPECT_FALSE(presenter.answer_core(runtime));

  runtime.queue.push_back(Request{sample(), std::nullopt, {}, {}});
  presenter.open_core(runtime, &shower, false);
  testing::internal::CaptureStderr();
  shower.run(true, Tracked{std::nullopt, true});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: pop-up menu reported a pick without its action\n");
  presenter.answer_core(runtime);

  runtime.queue.push_back(Request{sample(), std::nullopt, {}, {}});
  presenter.open_core(runtime, &shower, false);
  shower.run(false, Tracked{0, true});  // the window was hidden before the block ran
  presenter.answer_core(runtime);

  auto duplicate = with_item(sample(), make_item("cut", "Again"));
  runtime.queue.push_back(Request{duplicate, std::nullopt, {}, {}});
  presenter.open_core(runtime, &shower, false);

  runtime.queue.push_back(Request{sample(), std::nullopt, {}, {}});
  presenter.open_core(runtime, nullptr, false);  // no window

  runtime.queue.push_back(Request{sample(), std::nullopt, {}, {}});
  presenter.open_core(runtime, &shower, false);
  runtime.refuse_next = true;
  shower.run(true, Tracked{0, true});
  testing::internal::CaptureStderr();
  presenter.answer_core(runtime);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: pop-up menu item \"cut\" is disabled\n");

  EXPECT_EQ(runtime.answers, (std::vector<std::string>{"paste", "cancel", "cancel", "cancel", "cancel", "cancel"}));
}

TEST(PopupPresenter, StopEndsTrackingWithoutAnAnswer) {
  FakeRuntime runtime;
  ScriptedShower shower;
  Presenter presenter;
  runtime.queue.push_back(Request{sample(), std::nullopt, {}, {}});
  presenter.open_core(runtime, &shower, false);
  auto session = shower.scheduled.back().second;
  run_scheduled(*session, {"cut"}, true, [&] {
    presenter.stop();  // while AppKit tracks the menu
    return Tracked{0, true};
  }, nullptr);
  EXPECT_EQ(shower.cancels, 1);
  EXPECT_EQ(session->state(), Session::State::Taken);
  EXPECT_FALSE(presenter.answer_core(runtime));
  EXPECT_TRUE(runtime.answers.empty());
}

struct FakeDialogs final : veda::file_dialog::DialogRuntime {
  std::deque<std::uint64_t> queued;
  std::vector<std::pair<std::uint64_t, std::string>> results;
  std::vector<std::uint64_t> cleared;
  std::optional<std::pair<std::uint64_t, veda::file_dialog::FileDialogOptions>> take_file_dialog() override {
    if (queued.empty()) return std::nullopt;
    const auto id = queued.front();
    queued.pop_front();
    return std::pair{id, veda::file_dialog::FileDialogOptions{}};
  }
  void clear_open_dialog(std::uint64_t id) override { cleared.push_back(id); }
  void queue_result(std::uint64_t id, veda::file_dialog::FileDialogResult result) override {
    results.emplace_back(id, std::get<veda::file_dialog::FileDialogError>(result).message);
  }
};

TEST(FileDialogPresenter, EachRequestIsAnsweredOnceWithTheError) {
  FakeDialogs runtime;
  veda::file_dialog::Presenter presenter;
  runtime.queued = {4, 5};
  EXPECT_FALSE(presenter.open_core(false, runtime));  // no window
  EXPECT_TRUE(presenter.open_core(true, runtime));
  EXPECT_TRUE(presenter.open_core(true, runtime));
  EXPECT_FALSE(presenter.open_core(true, runtime));
  EXPECT_FALSE(presenter.answer_core(runtime));
  const std::string error = "file dialogs need Veda's native-file-dialog feature";
  EXPECT_EQ(runtime.results, (std::vector<std::pair<std::uint64_t, std::string>>{{4, error}, {5, error}}));
  EXPECT_EQ(runtime.cleared, (std::vector<std::uint64_t>{4, 5}));
}

}  // namespace popup_test_cases
