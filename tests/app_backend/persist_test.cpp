#include <velloran/app/backend.hpp>

#include "support.hpp"

#include <velloran/config/config.hpp>
#include <velloran/config/write_back.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <base/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include "names.hpp"

namespace velloran::app::backend {
namespace {

using namespace testing;
using model::PhysicalWindowId;
using workspace::WorkspaceId;
using workspace::WorkspaceState;

using testing_names::WINDOW;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::size_t count(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class PersistTest : public DataFolderTest {
 protected:
  PersistTest() : desktop(clock), services(desktop.services()) {}

  MacWorkspaceBackend& backend() {
    if (!backend_) backend_ = std::make_unique<MacWorkspaceBackend>(services, clock);
    return *backend_;
  }

  base::VirtualClock clock;
  platform::sim::Desktop desktop;
  platform::Services services;
  std::unique_ptr<MacWorkspaceBackend> backend_;
};

TEST_F(PersistTest, QueuedStateReachesDiskOnFlush) {
  WorkspaceState state;
  state.floating.emplace_back(WINDOW, *WorkspaceId::make(2));
  window_memory::WindowMemory memory;
  memory.mark_returning("com.example.Notes");
  write_file(data / "workspace-state.json", "{}");
  fs::permissions(data / "workspace-state.json", static_cast<fs::perms>(0640));

  ASSERT_TRUE(backend().persist_workspace_state(state).has_value());
  ASSERT_TRUE(backend().persist_window_memory(memory).has_value());
  ::testing::internal::CaptureStderr();
  backend().flush_state();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(read_file(data / "workspace-state.json"), base::json::encode(state));
  EXPECT_EQ(read_file(data / "window-memory.json"), base::json::encode(memory));
  EXPECT_EQ(mode_of(data / "workspace-state.json"), 0640u);  // an existing file keeps its permissions
  EXPECT_EQ(mode_of(data / "window-memory.json"), 0600u);
}

// The state's text is written into a buffer sized from the previous write: a smaller state
// after a larger one, or bytes that are not UTF-8, must still land as the plain encoding.
TEST_F(PersistTest, SuccessiveStatesReachDiskAsTheirEncoding) {
  auto with_windows = [](std::uint32_t count, std::string front) {
    WorkspaceState state;
    for (std::uint32_t n = 0; n < count; ++n)
      state.floating.emplace_back(PhysicalWindowId{WINDOW.app, 5000 + n}, *WorkspaceId::make(1 + n % 9));
    state.fronts.emplace_back(std::move(front), workspace::DisplaySelector::main());
    return state;
  };
  struct Case {
    const char* name;
    WorkspaceState state;
  };
  const Case cases[] = {
      {"large", with_windows(2000, "com.example.Large")},
      {"small after large", with_windows(1, "com.example.Small")},
      {"invalid UTF-8 replaced", with_windows(3, std::string("bad\xff\xfeid"))},
      {"large again", with_windows(2500, "com.example.Larger")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(backend().persist_workspace_state(c.state).has_value());
    backend().flush_state();
    EXPECT_EQ(read_file(data / "workspace-state.json"), base::json::encode(c.state));
  }
}

TEST_F(PersistTest, ParkedFramesAreWrittenAtOnce) {
  ParkedFrames frames{{WINDOW, geometry::Rect{-2000, 40, 640, 480}}};
  ASSERT_TRUE(backend().persist_parked(frames).has_value());
  EXPECT_EQ(read_file(data / "parked-windows.json"), base::json::dump(pair_map::serialize(frames)));
  EXPECT_EQ(load_parked(), frames);

  block_data_folder();
  auto failed = backend().persist_parked(frames);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("failed to write parked-window state: ")) << failed.error();
}

// Every reading is `step` later than the one before.
class SteppingClock final : public base::Clock {
 public:
  explicit SteppingClock(base::Duration step) : step_(step) {}
  base::Instant now() const override { return at_ = at_ + step_; }
  std::uint64_t unix_millis() const override { return 1'700'000'000'000; }
  void sleep_for(base::Duration d) override { at_ = at_ + d; }

 private:
  base::Duration step_;
  mutable base::Instant at_{1'000'000'000};
};

TEST_F(PersistTest, SlowParkedWritesAreReported) {
  using namespace std::chrono_literals;
  struct Case {
    base::Duration took;
    std::string logged;
  };
  const Case cases[] = {{499ms, ""}, {500ms, "] slow parked-window state write: 500ms\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took.count());
    SteppingClock stepping(c.took);
    MacWorkspaceBackend timed(services, stepping);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(timed.persist_parked({}).has_value());
    std::string log = ::testing::internal::GetCapturedStderr();
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(count(log, c.logged), 1u) << log;
    }
  }
}

TEST_F(PersistTest, FlushWhileTheDiskRefusesLogsThePendingWrites) {
  block_data_folder();
  ASSERT_TRUE(backend().persist_workspace_state(WorkspaceState{}).has_value());  // queued is success
  ::testing::internal::CaptureStderr();
  backend().flush_state();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "] state writes still pending after 5s\n"), 1u) << log;
  EXPECT_GE(count(log, "failed to write workspace state: "), 1u) << log;
}

TEST_F(PersistTest, JournalFailuresAreLoggedOncePerRun) {
  block_data_folder();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) backend().journal(journal::event::MarkedWrong{});
  unblock_data_folder();
  backend().journal(journal::event::MarkedWrong{});
  block_data_folder();
  backend().journal(journal::event::Stop{});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "arrangement journal unavailable: "), 2u) << log;
}

TEST_F(PersistTest, JournalLinesCarryTheClocksTime) {
  clock.set_unix_millis(1'750'000'000'123);
  backend().journal(journal::event::MarkedWrong{});
  std::string text = read_file(data / "journal.jsonl");
  EXPECT_EQ(text, journal::encode(journal::JournalLine{1'750'000'000'123, journal::event::MarkedWrong{}}) + "\n");
}

TEST_F(PersistTest, WorkspaceMonitorGoesToTheNamedConfigFile) {
  const std::string original = "version = 1\n# kept\n";
  write_file(data / "config.toml", original);
  fs::path named = root / "elsewhere" / "mine.toml";
  write_file(named, original);
  ::setenv("VELLORAN_CONFIG", named.c_str(), 1);

  auto saved = backend().persist_workspace_monitor(*WorkspaceId::make(2), workspace::DisplaySelector::secondary());
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(read_file(data / "config.toml"), original);
  std::string edited = read_file(named);
  EXPECT_NE(edited.find("# kept"), std::string::npos);
  auto config = config::Config::parse(edited);
  ASSERT_TRUE(config.has_value()) << config.error();
  ASSERT_EQ(config->workspaces.size(), 1u);
  EXPECT_EQ(config->workspaces[0].first, *WorkspaceId::make(2));
  EXPECT_TRUE(config->workspaces[0].second.is_secondary());

  // The editor's own errors pass through unchanged.
  write_file(named, "version = [\n");
  auto refused = backend().persist_workspace_monitor(*WorkspaceId::make(2), workspace::DisplaySelector::main());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            config::write::save_workspace_monitor_at(named, *WorkspaceId::make(2), workspace::DisplaySelector::main())
                .error());
}

TEST_F(PersistTest, WithoutADataFolderEveryWriteFails) {
  config::Env none{[](const char*) -> std::optional<std::string> { return std::nullopt; }};
  MacWorkspaceBackend homeless(services, clock, none);
  const std::string NO_HOME = "HOME is unavailable";
  EXPECT_EQ(homeless.persist_parked({}).error(), NO_HOME);
  EXPECT_EQ(homeless.persist_workspace_state(WorkspaceState{}).error(), NO_HOME);
  EXPECT_EQ(homeless.persist_window_memory(window_memory::WindowMemory{}).error(), NO_HOME);
  EXPECT_EQ(homeless.persist_workspace_monitor(WorkspaceId(), workspace::DisplaySelector::main()).error(), NO_HOME);
  ::testing::internal::CaptureStderr();
  homeless.journal(journal::event::MarkedWrong{});
  homeless.journal(journal::event::MarkedWrong{});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "] arrangement journal unavailable: HOME is unavailable\n"), 1u) << log;
}

}  // namespace
}  // namespace velloran::app::backend
