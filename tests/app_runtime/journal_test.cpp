#include <velloran/app/runtime/runtime.hpp>

#include <velloran/journal/record.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include "recording_backend.hpp"

#include <algorithm>

namespace velloran::app::runtime {
namespace {

namespace jr = velloran::journal;
namespace sim = platform::sim;
using testing_support::RecordingBackend;

constexpr std::int32_t PID = 40;

PhysicalWindowId window(std::uint32_t number) { return {{PID, 1000}, number}; }
using testing_support::ws;

class JournalCheckTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  RecordingBackend* backend = nullptr;
  std::unique_ptr<WorkspaceRuntime> rt;
  DisplayOutputs outputs =
      *DisplayOutputs::with_bounds({{"main-uuid", "Built-in", {0, 0, 1000, 800}, true}}, {{0, 0, 1000, 800}});

  void SetUp() override {
    auto fake = std::make_unique<RecordingBackend>();
    backend = fake.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(fake), ManagedDisplays::Both, {}, {},
                                                     std::nullopt);
    sim::AppSpec app;
    app.pid = PID;
    app.launch_date = 1.0;
    app.name = "Editor";
    app.bundle_id = "com.example.Editor";
    desktop.launch(app);
  }

  sim::WindowKey open(std::uint32_t number, sim::Frame frame) {
    sim::WindowSpec spec;
    spec.number = number;
    spec.frame = frame;
    return desktop.open_window(PID, spec);
  }

  void tile(WorkspaceId w, std::uint32_t number) {
    rt->workspaces.adopt_tile(window(number), w, false, Rect{0, 0, 1000, 800}, std::nullopt);
  }

  // Opens the window where its tile on the shown workspace expects it, moved by `dx`.
  sim::WindowKey open_at_tile(std::uint32_t number, std::int32_t dx = 0) {
    for (const auto& t : rt->navigation_tiles_for(rt->visible_workspaces(outputs))) {
      if (t.window != window(number)) continue;
      return open(number, {double(t.frame.x + dx), double(t.frame.y), double(t.frame.width), double(t.frame.height)});
    }
    ADD_FAILURE() << "no tile for window " << number;
    return 0;
  }

  std::vector<jr::JournalKind> kinds() const {
    std::vector<jr::JournalKind> out;
    for (const auto& e : backend->journaled) out.push_back(jr::kind_of(e));
    return out;
  }

  // The halvorn kinds that began, in journal order.
  std::vector<jr::HalvornKind> begun() const {
    std::vector<jr::HalvornKind> out;
    for (const auto& e : backend->journaled) {
      if (const auto* h = std::get_if<jr::event::Halvorn>(&e); h && h->state == jr::HalvornState::Begin) {
        out.push_back(h->halvorn.kind);
      }
    }
    return out;
  }
};

TEST_F(JournalCheckTest, SnapshotsPaceAndUnchangedChecksWriteNothing) {
  tile(ws(1), 1);
  open_at_tile(1);
  rt->check_arrangement(outputs);
  ASSERT_EQ(kinds(), std::vector{jr::JournalKind::Snapshot});
  const auto& snapshot = std::get<jr::event::Snapshot>(backend->journaled[0]).arrangement;
  ASSERT_EQ(snapshot.windows.size(), 1u);
  EXPECT_EQ(snapshot.windows[0].owner, ws(1));
  EXPECT_EQ(snapshot.active, std::vector{ws(1)});

  clock.advance(std::chrono::milliseconds(500));
  rt->check_arrangement(outputs);  // paced out
  clock.advance(std::chrono::seconds(29 * 60));
  rt->check_arrangement(outputs);  // unchanged
  EXPECT_EQ(backend->journaled.size(), 1u);

  clock.advance(std::chrono::seconds(60));
  rt->check_arrangement(outputs);
  EXPECT_EQ(kinds(), (std::vector{jr::JournalKind::Snapshot, jr::JournalKind::Snapshot}));
}

TEST_F(JournalCheckTest, DiffsMeasureDriftFromTheLastWrittenArrangement) {
  tile(ws(1), 1);
  auto key = open_at_tile(1);
  rt->check_arrangement(outputs);
  for (int step = 1; step <= 2; ++step) {
    clock.advance(std::chrono::seconds(1));
    desktop.set_window_frame(key, {3.0 * step, 0, 1000, 800});
    rt->check_arrangement(outputs);
  }
  // 3 points is jitter; 6 from the snapshot is a change.
  EXPECT_EQ(kinds(), (std::vector{jr::JournalKind::Snapshot, jr::JournalKind::Diff}));
}

TEST_F(JournalCheckTest, HalvornsOfTheMoment) {
  open(2, {100, 100, 400, 400});   // tiled on hidden workspace 2, on screen: leaked
  open(3, {999, 799, 400, 400});   // parked on workspace 2 with 1 point showing: nothing
  open(4, {5000, 0, 400, 400});    // tiled on the shown workspace, on no display: stranded
  open(5, {998, 100, 400, 400});   // parked on workspace 2 with 2 points showing: parked_visible
  tile(ws(1), 1);
  tile(ws(2), 2);
  tile(ws(2), 3);
  tile(ws(1), 4);
  tile(ws(2), 5);
  open_at_tile(1);  // tiled on the shown workspace where its tile is: fine
  rt->parked = parking::table::ParkTable::from({{window(3), Rect{0, 0, 400, 400}}, {window(5), Rect{0, 0, 400, 400}}});
  rt->check_arrangement(outputs);
  EXPECT_TRUE(begun().empty());  // a halvorn must last 3 s before it begins
  clock.advance(std::chrono::seconds(3));
  rt->check_arrangement(outputs);
  auto kinds = begun();
  std::ranges::sort(kinds);
  // The stranded window is also far from its tile.
  EXPECT_EQ(kinds, (std::vector{jr::HalvornKind::Leaked, jr::HalvornKind::Stranded, jr::HalvornKind::ParkedVisible,
                                 jr::HalvornKind::Misplaced}));
}

TEST_F(JournalCheckTest, MisplacedTilesNeedSeventeenPoints) {
  tile(ws(1), 1);
  tile(ws(1), 2);
  open_at_tile(1, 16);
  open_at_tile(2, 17);
  rt->check_arrangement(outputs);
  clock.advance(std::chrono::seconds(3));
  rt->check_arrangement(outputs);
  std::vector<std::uint32_t> misplaced;
  for (const auto& e : backend->journaled) {
    if (const auto* h = std::get_if<jr::event::Halvorn>(&e)) misplaced.push_back(h->halvorn.window);
  }
  EXPECT_EQ(misplaced, std::vector<std::uint32_t>{2});
}

TEST_F(JournalCheckTest, UnreadableWindowListSkipsTheCheck) {
  desktop.set_window_list_available(false);
  rt->check_arrangement(outputs);
  EXPECT_TRUE(backend->journaled.empty());
  EXPECT_FALSE(rt->journal_state.last_check.has_value());
}

TEST_F(JournalCheckTest, StartAndRestoreEvents) {
  rt->journal_start(false);
  rt->journal_restore("startup without saved workspaces", 3, 1);
  ASSERT_EQ(kinds(), (std::vector{jr::JournalKind::Start, jr::JournalKind::Restore}));
  const auto& start = std::get<jr::event::Start>(backend->journaled[0]);
  EXPECT_FALSE(start.restored_state);
  EXPECT_EQ(start.pid, static_cast<std::uint32_t>(getpid()));
  const auto& restore = std::get<jr::event::Restore>(backend->journaled[1]);
  EXPECT_EQ(restore.reason, "startup without saved workspaces");
  EXPECT_EQ(restore.requested, 3u);
  EXPECT_EQ(restore.failed, 1u);
}

}  // namespace
}  // namespace velloran::app::runtime
