#include <veda/host/platform/ready_signal.hpp>
#include <veda/host/platform/reopen.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace readiness_test_cases {

namespace fs = std::filesystem;
using namespace veda::platform;

struct ReadyFolder : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("veda-ready-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::remove_all(root); }
  void TearDown() override { fs::remove_all(root); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(ReadyFolder, NameAndContent) {
  EXPECT_EQ(ready_signal::marker_name("com/x", 42), "com_x.42");
  EXPECT_EQ(ready_signal::marker_name("a\\b/c", 7), "a_b_c.7");
  EXPECT_EQ(ready_signal::marker_json("com/x", 42, 150),
            "{\"pid\":42,\"bundle_id\":\"com/x\",\"ready_ms\":150,\"veda\":\"0.0.1\"}\n");
  EXPECT_EQ(ready_signal::marker_json("q\"\\\n", 1, 0),
            "{\"pid\":1,\"bundle_id\":\"q\\\"\\\\\\u000a\",\"ready_ms\":0,\"veda\":\"0.0.1\"}\n");
  EXPECT_EQ(ready_signal::marker_json("bad\xff", 1, 0), "{\"pid\":1,\"bundle_id\":\"\",\"ready_ms\":0,\"veda\":\"0.0.1\"}\n");

  const auto folder = root / "nested" / "ready";
  const auto written = ready_signal::write_marker(folder, "com_x.42", "{}\n");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, folder / "com_x.42");
  EXPECT_EQ(read(*written), "{}\n");
  struct stat st{};
  ASSERT_EQ(::stat(written->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(folder / ".com_x.42.tmp"));
}

TEST_F(ReadyFolder, RefusesLinksAndLeftoverTemporaries) {
  fs::create_directories(root / "real");
  fs::create_symlink(root / "real", root / "link");
  EXPECT_EQ(ready_signal::write_marker(root / "link", "m.1", "{}\n").error(), (root / "link").string() + " is not a folder");
  EXPECT_TRUE(fs::is_empty(root / "real"));

  // A planted temporary (say a link to another file) is never written through.
  std::ofstream(root / "victim") << "keep";
  fs::create_symlink(root / "victim", root / "real" / ".m.1.tmp");
  EXPECT_FALSE(ready_signal::write_marker(root / "real", "m.1", "{}\n"));
  EXPECT_EQ(read(root / "victim"), "keep");
}

TEST(Reopen, Targets) {
  using reopen::Candidate;
  const Candidate visible{std::nullopt, true, true, false, false};
  const Candidate minimized{std::nullopt, true, false, true, false};
  const auto hidden = [](std::uint64_t n) { return Candidate{n, true, false, false, false}; };
  const Candidate keeper{std::nullopt, true, false, false, true};
  const Candidate overlay{};
  const Candidate closed_minimized{std::nullopt, false, false, true, false};
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<std::size_t> target;
  };
  const Case cases[] = {
      {"one visible window", {hidden(4), visible}, std::nullopt},
      {"the minimised one before a hidden one", {hidden(9), minimized}, 1},
      {"the one hidden last", {hidden(2), hidden(5), hidden(3)}, 1},
      {"equal hide numbers: the later", {hidden(5), hidden(5)}, 1},
      {"else the first that keeps the loop", {overlay, keeper, keeper}, 1},
      {"closed windows never come back", {closed_minimized, overlay}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reopen::target(c.candidates), c.target);
  }
}

}  // namespace readiness_test_cases
