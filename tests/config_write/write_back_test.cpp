// The monitor write-back edits only the entry it is about, keeps comments where a person
// left them, never writes a file that would not load, and serialises every writer on one lock.
#include <velloran/config/configure_workspaces.hpp>
#include <velloran/config/write_back.hpp>

#include <base/clock.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace velloran::config;
using namespace velloran::config::write;
namespace fs = std::filesystem;

WorkspaceId ws(const char* text) { return *WorkspaceId::parse(text); }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-write-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using Golden = TempDir;

TEST_F(Golden, EachEditMatchesItsFixture) {
  struct Case {
    const char* name;  // data/<name>.in.toml (absent: no file), data/<name>.out.toml
    const char* workspace;
    DisplaySelector monitor;
  };
  const Case cases[] = {
      {"tables_add", "3", DisplaySelector::secondary()},
      {"tables_remove_only", "3", DisplaySelector::main()},
      {"tables_seven_secondary", "7", DisplaySelector::secondary()},
      {"tables_two_main", "2", DisplaySelector::main()},
      {"tables_seven_main", "7", DisplaySelector::main()},
      {"lettered_no_rule", "A", DisplaySelector::main()},
      {"lettered_with_rule", "A", DisplaySelector::main()},
      {"inline_rules_lettered", "B", DisplaySelector::main()},
      {"display_name", "4", DisplaySelector::preferred("Studio Display")},
      {"inline_append", "5", DisplaySelector::secondary()},
      {"inline_append_one_line", "B", DisplaySelector::main()},
      {"inline_replace", "4", DisplaySelector::preferred("Studio Display")},
      {"tables_replace_comment", "3", DisplaySelector::preferred("Studio Display")},
      {"tables_remove_comments", "3", DisplaySelector::main()},
      {"tables_remove_comments_end", "3", DisplaySelector::main()},
      {"inline_remove_closing_comment", "3", DisplaySelector::main()},
      {"inline_remove_closing_comment_table", "3", DisplaySelector::main()},
      {"inline_remove_middle_comment", "3", DisplaySelector::main()},
      {"inline_remove_last_comment", "3", DisplaySelector::main()},
      {"missing_set", "3", DisplaySelector::secondary()},
      {"missing_remove", "3", DisplaySelector::main()},
  };
  const fs::path data = TEST_DATA_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path config = dir_ / c.name / "config.toml";
    fs::create_directories(config.parent_path());
    fs::path input = data / (std::string(c.name) + ".in.toml");
    if (fs::exists(input)) fs::copy_file(input, config);
    auto saved = save_workspace_monitor_at(config, ws(c.workspace), c.monitor);
    ASSERT_TRUE(saved) << saved.error();
    std::string written = slurp(config);
    EXPECT_EQ(written, slurp(data / (std::string(c.name) + ".out.toml")));
    // What was written is what was returned.
    EXPECT_EQ(*saved, *Config::parse(written));
  }
}

TEST_F(Golden, ReturnedConfigAgreesWithTheInMemoryChange) {
  struct Case {
    const char* before;
    const char* workspace;
    DisplaySelector monitor;
  };
  const Case cases[] = {
      {"version = 1\n", "7", DisplaySelector::main()},
      {"version = 1\n[[workspaces]]\nworkspace = 7\nmonitor = \"main\"\n", "7", DisplaySelector::secondary()},
      {"version = 1\n", "Q", DisplaySelector::main()},
      {"version = 1\n[[rules]]\nbundle_id = \"x\"\naction = \"route\"\nworkspace = \"Q\"\n"
       "[[workspaces]]\nworkspace = \"Q\"\nmonitor = \"secondary\"\n",
       "Q", DisplaySelector::main()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    fs::path config = dir_ / "config.toml";
    put(config, c.before);
    Config expected = *Config::parse(c.before);
    set_workspace_monitor(expected, ws(c.workspace), c.monitor);
    auto saved = save_workspace_monitor_at(config, ws(c.workspace), c.monitor);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->workspaces, expected.workspaces);
  }
}

// A file an editor saved with a byte-order mark loads, so it can be written back: the
// same edit as without the mark, the mark kept in front.
TEST_F(Golden, AByteOrderMarkIsKeptInFront) {
  const std::string BOM = "\xEF\xBB\xBF";
  const std::string text = "# my settings\nversion = 1\n[[workspaces]]\nworkspace = 3\nmonitor = \"main\"\n";
  fs::path plain = dir_ / "plain" / "config.toml";
  fs::path marked = dir_ / "marked" / "config.toml";
  fs::create_directories(plain.parent_path());
  fs::create_directories(marked.parent_path());
  put(plain, text);
  put(marked, BOM + text);
  ASSERT_TRUE(save_workspace_monitor_at(plain, ws("3"), DisplaySelector::secondary()));
  auto saved = save_workspace_monitor_at(marked, ws("3"), DisplaySelector::secondary());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(slurp(marked), BOM + slurp(plain));
  EXPECT_NE(slurp(plain), text);
  EXPECT_EQ(*saved, *Config::parse(slurp(plain)));
}

using Refusal = TempDir;

TEST_F(Refusal, InvalidTextIsNeverWritten) {
  struct Case {
    const char* before;
    DisplaySelector monitor;
    std::string expected;  // "{path}" stands for the configuration path
  };
  const Case cases[] = {
      {"version = 2\n", DisplaySelector::secondary(), "{path}: unsupported config version 2; expected 1"},
      {"version = \n", DisplaySelector::secondary(), "{path}: "},
      {"version = 1\n", DisplaySelector::preferred("   "),
       "refusing to write invalid config.toml: workspace 3 monitor cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    fs::path config = dir_ / "config.toml";
    put(config, c.before);
    auto saved = save_workspace_monitor_at(config, ws("3"), c.monitor);
    ASSERT_FALSE(saved);
    std::string expected = c.expected;
    if (expected.starts_with("{path}")) expected.replace(0, 6, config.string());
    EXPECT_TRUE(saved.error().starts_with(expected)) << saved.error();
    EXPECT_EQ(slurp(config), c.before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

TEST_F(Refusal, UnreadableFileIsReported) {
  fs::path config = dir_ / "config.toml";
  fs::create_directory(config);  // a folder where the file should be
  auto saved = save_workspace_monitor_at(config, ws("3"), DisplaySelector::secondary());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("failed to read " + config.string() + ": ")) << saved.error();
}

using Links = TempDir;

TEST_F(Links, LinkIsKeptAndItsTargetReplaced) {
  fs::create_directories(dir_ / "real" / "inner");
  fs::create_directories(dir_ / "home");
  fs::path real = dir_ / "real" / "inner" / "config.toml";
  put(real, "version = 1\n");
  ::chmod(real.c_str(), 0640);
  fs::path link = dir_ / "home" / "config.toml";
  fs::create_symlink("../real/inner/config.toml", link);

  auto lock = lock_config(link);
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_EQ(lock->folder(), fs::canonical(dir_ / "real" / "inner"));
  lock->release();

  auto saved = save_workspace_monitor_at(link, ws("3"), DisplaySelector::secondary());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(slurp(real).find("monitor = \"secondary\""), std::string::npos);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask, fs::perms(0640));
}

TEST_F(Links, DanglingLinkCreatesItsTarget) {
  fs::path link = dir_ / "config.toml";
  fs::create_symlink(dir_ / "elsewhere" / "config.toml", link);
  auto saved = save_workspace_monitor_at(link, ws("3"), DisplaySelector::secondary());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "elsewhere" / "config.toml"));
}

TEST_F(Links, DanglingChainBudgetIsFortyLinks) {
  struct Case {
    int links;
    bool resolves;
  };
  const Case cases[] = {{1, true}, {39, true}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links);
    fs::path folder = dir_ / std::to_string(c.links);
    fs::create_directories(folder);
    // link0 -> link1 -> ... -> link{n-1} -> missing; link{i} is relative to its folder.
    for (int i = 0; i < c.links; ++i) {
      std::string next = i + 1 == c.links ? "missing.toml" : "link" + std::to_string(i + 1);
      fs::create_symlink(next, folder / ("link" + std::to_string(i)));
    }
    fs::path start = folder / "link0";
    auto target = resolve_write_target(start);
    auto saved = save_workspace_monitor_at(start, ws("3"), DisplaySelector::secondary());
    if (c.resolves) {
      ASSERT_TRUE(target) << target.error().message();
      EXPECT_EQ(*target, fs::canonical(folder) / "missing.toml");
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_TRUE(fs::is_regular_file(folder / "missing.toml"));
    } else {
      ASSERT_FALSE(target);
      std::string why = "too many levels of symbolic links while resolving " + start.string();
      EXPECT_EQ(target.error().message(), why);
      EXPECT_EQ(target.error().code(), std::errc::invalid_argument);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "failed to lock " + start.string() + ": " + why);
      EXPECT_FALSE(fs::exists(folder / "missing.toml"));
    }
  }
}

using Lock = TempDir;

// A child process takes the lock and holds it until told to let go.
class Holder {
 public:
  explicit Holder(const fs::path& config) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      auto lock = lock_config(config);
      char ok = lock ? 'y' : 'n';
      if (::write(up[1], &ok, 1) != 1) ::_exit(2);
      char bye;
      (void)::read(down[0], &bye, 1);
      ::_exit(lock ? 0 : 1);
    }
    ::close(up[1]);
    ::close(down[0]);
    to_child_ = down[1];
    char ok = 0;
    held_ = ::read(up[0], &ok, 1) == 1 && ok == 'y';
    ::close(up[0]);
  }
  bool held() const { return held_; }
  // Closes the pipe; the child exits and its lock goes with it.
  int finish() {
    if (to_child_ >= 0) ::close(std::exchange(to_child_, -1));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }
  ~Holder() {
    if (to_child_ >= 0) finish();
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool held_ = false;
};

TEST_F(Lock, AnotherProcessHoldingItBoundsTheWait) {
  fs::path config = dir_ / "config.toml";
  put(config, "version = 1\n");
  Holder holder(config);
  ASSERT_TRUE(holder.held());

  base::VirtualClock clock;
  base::Instant start = clock.now();
  auto lock = lock_config(config, std::chrono::seconds(2), clock);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().code(), std::errc::timed_out);
  EXPECT_EQ(clock.now().saturating_since(start), std::chrono::seconds(2));

  auto saved = save_workspace_monitor_at(config, ws("3"), DisplaySelector::secondary(),
                                         std::chrono::milliseconds(250), clock);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to lock " + config.string() + ": timed out after 250 ms waiting for the lock on " +
                               dir_.string());
  EXPECT_EQ(slurp(config), "version = 1\n");

  EXPECT_EQ(holder.finish(), 0);
  EXPECT_TRUE(lock_config(config, std::chrono::seconds(0), clock));
  EXPECT_TRUE(save_workspace_monitor_at(config, ws("3"), DisplaySelector::secondary(),
                                        std::chrono::milliseconds(250), clock));
}

TEST_F(Lock, TwoHandlesInOneProcessExcludeEachOther) {
  fs::path config = dir_ / "sub" / "folder" / "config.toml";
  base::VirtualClock clock;
  auto first = lock_config(config, std::chrono::seconds(0), clock);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(fs::is_directory(dir_ / "sub" / "folder"));  // created for the lock
  EXPECT_FALSE(lock_config(config, std::chrono::milliseconds(100), clock));
  first->release();
  EXPECT_TRUE(lock_config(config, std::chrono::seconds(0), clock));
}

TEST_F(Lock, WriteUnderTheLockGoesToTheTargetItResolved) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  fs::path link = dir_ / "config.toml";
  fs::create_symlink(dir_ / "a" / "config.toml", link);
  auto lock = lock_config(link);
  ASSERT_TRUE(lock) << lock.error().message();
  // Someone repoints the link while the lock is held; the holder still writes the file whose
  // folder it locked.
  fs::remove(link);
  fs::create_symlink(dir_ / "b" / "config.toml", link);
  ASSERT_TRUE(write_config_atomic(*lock, "version = 1\n"));
  EXPECT_TRUE(fs::exists(dir_ / "a" / "config.toml"));
  EXPECT_FALSE(fs::exists(dir_ / "b" / "config.toml"));
  lock->release();
  // Without a lock the path is resolved afresh.
  ASSERT_TRUE(write_config_atomic(link, "version = 1\n"));
  EXPECT_TRUE(fs::exists(dir_ / "b" / "config.toml"));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
