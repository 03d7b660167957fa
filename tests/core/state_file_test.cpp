#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/pair_map.hpp>
#include <velloran/state_file.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace sf = velloran::state_file;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velloran-state-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(TempDir, CreatesMissingFoldersOwnerOnly) {
  fs::path target = dir / "a" / "b" / "state.json";
  ASSERT_TRUE(sf::write_atomic_as(target, "{}", false));
  EXPECT_EQ(read(target), "{}");
  EXPECT_EQ(mode(dir / "a"), 0700u);
  EXPECT_EQ(mode(dir / "a" / "b"), 0700u);
}

TEST_F(TempDir, PermissionsKeptOrOwnerOnly) {
  fs::path target = dir / "state.json";
  ::umask(022);
  ASSERT_TRUE(sf::write_atomic_as(target, "one", false));
  EXPECT_EQ(mode(target), 0644u);  // 0666 less the mask
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(sf::write_atomic_as(target, "two", false));
  EXPECT_EQ(mode(target), 0640u);
  ASSERT_TRUE(sf::write_atomic_owner_only(target, "three"));
  EXPECT_EQ(mode(target), 0600u);
  EXPECT_EQ(read(target), "three");
  EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});
}

TEST_F(TempDir, TemporaryNamesDifferOnlyInTheCounter) {
  auto a = sf::temporary_path_for(dir / "workspace-state.json");
  auto b = sf::temporary_path_for(dir / "workspace-state.json");
  std::string prefix = ".workspace-state.json." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(a.filename().string().starts_with(prefix));
  auto counter = [&](const fs::path& p) {
    std::string n = p.filename().string().substr(prefix.size());
    return std::stoull(n.substr(0, n.size() - 4));
  };
  EXPECT_EQ(counter(b), counter(a) + 1);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_EQ(sf::temporary_path_for("plain.json").parent_path(), ".");
  // An invalid UTF-8 byte in the name becomes U+FFFD.
  EXPECT_TRUE(sf::temporary_path_for(dir / "a\xff.json").filename().string().starts_with(".a\xef\xbf\xbd.json."));
}

// Real file calls with one step made to fail.
class FailingOps : public sf::FileOps {
 public:
  enum class Step { None, Write, Sync, Rename, SyncDir };
  explicit FailingOps(Step s) : fail(s) {}
  Step fail;
  sf::FileOps& real = sf::system_file_ops();

  std::error_code create_directories(const fs::path& d) override { return real.create_directories(d); }
  std::expected<int, std::error_code> create_exclusive(const fs::path& p, unsigned m) override {
    return real.create_exclusive(p, m);
  }
  std::expected<unsigned, std::error_code> permissions(const fs::path& p) override { return real.permissions(p); }
  std::error_code set_permissions(int fd, unsigned m) override { return real.set_permissions(fd, m); }
  std::error_code write_all(int fd, std::string_view c) override {
    if (fail == Step::Write) {
      real.write_all(fd, c.substr(0, c.size() / 2));  // a partial write, then the disk is full
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real.write_all(fd, c);
  }
  std::error_code sync(int fd) override {
    return fail == Step::Sync ? std::make_error_code(std::errc::io_error) : real.sync(fd);
  }
  void close(int fd) override { real.close(fd); }
  std::error_code rename(const fs::path& a, const fs::path& b) override {
    return fail == Step::Rename ? std::make_error_code(std::errc::permission_denied) : real.rename(a, b);
  }
  void remove(const fs::path& p) override { real.remove(p); }
  std::error_code sync_directory(const fs::path& d) override {
    return fail == Step::SyncDir ? std::make_error_code(std::errc::io_error) : real.sync_directory(d);
  }
};

TEST_F(TempDir, FailuresKeepTheOldTargetAndLeaveNoTemporary) {
  struct Case {
    FailingOps::Step step;
    std::errc error;
    const char* content_after;
  };
  const Case cases[] = {
      {FailingOps::Step::Write, std::errc::no_space_on_device, "old content"},
      {FailingOps::Step::Sync, std::errc::io_error, "old content"},
      {FailingOps::Step::Rename, std::errc::permission_denied, "old content"},
      {FailingOps::Step::SyncDir, std::errc::io_error, "new content"},  // reported, though already in place
  };
  fs::path target = dir / "state.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ASSERT_TRUE(sf::write_atomic_as(target, "old content", false));
    FailingOps ops(c.step);
    auto r = sf::write_atomic_as(target, "new content", false, ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::make_error_code(c.error));
    EXPECT_EQ(read(target), c.content_after);
    EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});
  }
}

TEST_F(TempDir, SweepsTemporariesOfDeadProcesses) {
  // A pid far beyond pid_max belongs to no process.
  std::ofstream(dir / ".state.json.99999999.3.tmp") << "stale";
  std::string own = ".state.json." + std::to_string(::getpid()) + ".0.tmp";
  std::ofstream(dir / own) << "ours";
  std::ofstream(dir / ".notes.tmp") << "not ours";
  sf::sweep_stale_temporaries(dir);
  EXPECT_EQ(entries(), (std::vector<std::string>{".notes.tmp", own}));
}

namespace pm = velloran::pair_map;
using velloran::geometry::Rect;
using velloran::model::AppInstanceId;
using velloran::model::PhysicalWindowId;

TEST(PairMap, SortedPairs) {
  EXPECT_EQ(base::json::dump(pm::serialize({})), "[]");
  pm::WindowFrames map{{{AppInstanceId{7, 1}, 20}, Rect{1, 2, 3, 4}}, {{AppInstanceId{7, 1}, 10}, Rect{5, 6, 7, 8}}};
  std::string text = base::json::dump(pm::serialize(map));
  EXPECT_EQ(text,
            R"([[{"app":{"pid":7,"launched_at":1},"window_id":10},{"x":5,"y":6,"width":7,"height":8}],)"
            R"([{"app":{"pid":7,"launched_at":1},"window_id":20},{"x":1,"y":2,"width":3,"height":4}]])");
  EXPECT_EQ(pm::deserialize(base::json::parse(text).value()).value(), map);
}

TEST(PairMap, RefusesDuplicatesAndWrongShapes) {
  std::string pair = R"([{"app":{"pid":7,"launched_at":1},"window_id":10},{"x":5,"y":6,"width":7,"height":8}])";
  auto dup = pm::deserialize(base::json::parse("[" + pair + "," + pair + "]").value());
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate map key");
  EXPECT_FALSE(pm::deserialize(base::json::parse("{}").value()));
  EXPECT_FALSE(pm::deserialize(base::json::parse("[[1]]").value()));
}

}  // namespace
