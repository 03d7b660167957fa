#include <velloran/macos/log_redirect.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velloran::macos {
namespace {

namespace fs = std::filesystem;

class LogRedirectTest : public ::testing::Test {
 protected:
  LogRedirectTest() {
    char pattern[] = "/tmp/velloran-log-XXXXXX";
    dir = ::mkdtemp(pattern);
    log = dir / "data" / "deep" / "agent.log";
    target = ::open("/dev/null", O_WRONLY);
  }
  ~LogRedirectTest() override {
    ::close(target);
    fs::remove_all(dir);
  }
  void write_bytes(const fs::path& path, std::uintmax_t n) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
  }
  static unsigned mode(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir;
  fs::path log;
  int target = -1;
};

TEST_F(LogRedirectTest, MovesAsideOnlyPastFiveMebibytes) {
  struct Case {
    std::uintmax_t size;
    bool moved;
  };
  const Case cases[] = {{5242880, false}, {5242881, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(dir / "data");
    write_bytes(log, c.size);
    auto redirect = LogRedirect::open(log, target);
    ASSERT_TRUE(redirect.has_value());
    ASSERT_EQ(::write(target, "line\n", 5), 5);
    fs::path prev = dir / "data" / "deep" / "agent.log.prev";
    EXPECT_EQ(fs::exists(prev), c.moved);
    EXPECT_EQ(fs::file_size(log), c.moved ? 5u : c.size + 5);
    if (c.moved) {
      EXPECT_EQ(fs::file_size(prev), c.size);
      EXPECT_EQ(mode(prev), 0600u);
    }
    EXPECT_EQ(mode(log), 0600u);
  }
}

TEST_F(LogRedirectTest, CreatesPrivateFoldersAndRotatesWhileRunning) {
  auto redirect = LogRedirect::open(log, target);
  ASSERT_TRUE(redirect.has_value());
  EXPECT_EQ(mode(dir / "data"), 0700u);
  EXPECT_EQ(mode(dir / "data" / "deep"), 0700u);

  std::string chunk(1024 * 1024, 'y');
  for (int i = 0; i < 5; ++i) ASSERT_EQ(::write(target, chunk.data(), chunk.size()), ssize_t(chunk.size()));
  EXPECT_FALSE(redirect->rotate_if_needed());  // exactly 5 MiB
  ASSERT_EQ(::write(target, "z", 1), 1);
  EXPECT_TRUE(redirect->rotate_if_needed());
  EXPECT_EQ(fs::file_size(dir / "data" / "deep" / "agent.log.prev"), 5242881u);
  ASSERT_EQ(::write(target, "after\n", 6), 6);
  EXPECT_EQ(fs::file_size(log), 6u);  // later lines go to the fresh log
  EXPECT_FALSE(redirect->rotate_if_needed());
}

TEST_F(LogRedirectTest, UnopenableLogLeavesTargetAlone) {
  fs::create_directories(log);  // a folder where the file should be
  EXPECT_FALSE(LogRedirect::open(log, target).has_value());
  EXPECT_EQ(previous_log_path(fs::path("/x/agent.log")), fs::path("/x/agent.log.prev"));
}

}  // namespace
}  // namespace velloran::macos
