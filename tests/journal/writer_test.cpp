#include "support.hpp"

#include <velloran/journal/read.hpp>
#include <velloran/journal/writer.hpp>

#include <base/clock.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>

namespace {

using namespace journal_test;
namespace fs = std::filesystem;

j::JournalLine line(std::uint64_t t, j::JournalEvent e) { return j::JournalLine{t, std::move(e)}; }

TEST(Encode, EachKindIsByteExact) {
  j::Arrangement arrangement;
  arrangement.displays = {j::Rect{0, 25, 1512, 957}};
  arrangement.active = {ws(10), ws(11)};
  j::ArrangedWindow parked = window(12, j::Rect{-5, 7, 800, 600}, 11, j::WindowRole::Floating);
  parked.parked = true;
  arrangement.windows = {window(3, std::nullopt, std::nullopt, j::WindowRole::Unowned), parked};

  j::event::Diff appeared;
  appeared.changes = {j::WindowChange{4, std::nullopt, window(4)}};
  j::event::Diff full;
  full.active = std::vector{ws(36)};
  full.displays = std::vector<j::Rect>{};
  full.changes = {j::WindowChange{4, window(4), std::nullopt}};

  j::Halvorn missing = halvorn(j::HalvornKind::Missing, 9);
  missing.workspace = ws(2);
  j::Halvorn misplaced = halvorn(j::HalvornKind::Misplaced, 9, "a\"b\\c\n\x01é");
  misplaced.frame = j::Rect{1, 2, 3, 4};
  misplaced.expected = j::Rect{5, 6, 7, 8};

  struct Case {
    const char* label;
    j::JournalLine line;
    std::string expected;
  };
  const Case cases[] = {
      {"start", line(1, j::event::Start{"0.1.0", 4242, true, 6, 2, 3}),
       R"({"t":1,"kind":"start","version":"0.1.0","pid":4242,"restored_state":true,"slots":6,"parked":2,"remembered_apps":3})"},
      {"snapshot", line(2, j::event::Snapshot{arrangement}),
       R"({"t":2,"kind":"snapshot","arrangement":{"displays":[{"x":0,"y":25,"width":1512,"height":957}],"active":[10,"A"],"windows":[{"window":3,"pid":100,"bundle_id":"com.example.app","role":"unowned"},{"window":12,"pid":100,"bundle_id":"com.example.app","frame":{"x":-5,"y":7,"width":800,"height":600},"owner":"A","role":"floating","parked":true}]}})"},
      {"diff with one appeared window", line(3, appeared),
       R"({"t":3,"kind":"diff","changes":[{"window":4,"after":{"window":4,"pid":100,"bundle_id":"com.example.app","frame":{"x":0,"y":0,"width":100,"height":100},"owner":1,"role":"tiled"}}]})"},
      {"diff with lists", line(4, full),
       R"({"t":4,"kind":"diff","active":["Z"],"displays":[],"changes":[{"window":4,"before":{"window":4,"pid":100,"bundle_id":"com.example.app","frame":{"x":0,"y":0,"width":100,"height":100},"owner":1,"role":"tiled"}}]})"},
      {"empty diff", line(5, j::event::Diff{}), R"({"t":5,"kind":"diff"})"},
      {"missing halvorn", line(6, j::event::Halvorn{j::HalvornState::Begin, missing, 3000}),
       R"({"t":6,"kind":"halvorn","state":"begin","halvorn":{"kind":"missing","window":9,"bundle_id":"com.example.app","workspace":2},"duration_ms":3000})"},
      {"misplaced halvorn, escapes, no duration",
       line(7, j::event::Halvorn{j::HalvornState::End, misplaced, std::nullopt}),
       "{\"t\":7,\"kind\":\"halvorn\",\"state\":\"end\",\"halvorn\":{\"kind\":\"misplaced\",\"window\":9,"
       "\"bundle_id\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\",\"frame\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},"
       "\"expected\":{\"x\":5,\"y\":6,\"width\":7,\"height\":8}}}"},
      {"recall", line(8, j::event::Recall{"com.a", 77, ws(11), true}),
       R"({"t":8,"kind":"recall","bundle_id":"com.a","window":77,"workspace":"A","floating":true})"},
      {"recall_expired", line(9, j::event::RecallExpired{"com.a", 2}),
       R"({"t":9,"kind":"recall_expired","bundle_id":"com.a","unclaimed":2})"},
      {"remembered", line(10, j::event::Remembered{"com.a", 5}),
       R"({"t":10,"kind":"remembered","bundle_id":"com.a","windows":5})"},
      {"restore", line(11, j::event::Restore{"restore all", 3, 1}),
       R"({"t":11,"kind":"restore","reason":"restore all","requested":3,"failed":1})"},
      {"wrong_placement", line(12, j::event::WrongPlacement{"com.a", 7, j::PlacementSource::Rule, ws(1), ws(36), 900}),
       R"({"t":12,"kind":"wrong_placement","bundle_id":"com.a","window":7,"source":"rule","placed":1,"moved_to":"Z","after_ms":900})"},
      {"marked_wrong", line(13, j::event::MarkedWrong{}), R"({"t":13,"kind":"marked_wrong"})"},
      {"stop", line(18446744073709551615u, j::event::Stop{}), R"({"t":18446744073709551615,"kind":"stop"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(j::encode(c.line), c.expected);
  }
}

TEST(Encode, InvalidUtf8InAStringBecomesReplacementCharacters) {
  j::JournalLine l{1, j::event::Remembered{std::string("ab\xff\xc3", 4), 1}};
  EXPECT_EQ(j::encode(l), "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"ab\xef\xbf\xbd\xef\xbf\xbd\",\"windows\":1}");
}

TEST(Clock, UnixMillisTruncatesAndClampsAtTheEpoch) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point at;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(1'999'900'000))), 1999},
      {system_clock::time_point(duration_cast<system_clock::duration>(seconds(-1))), 0},
      {system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(-1))), 0},
      {system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(1'700'000'000'123))),
       1'700'000'000'123},
  };
  for (const auto& c : cases) EXPECT_EQ(j::unix_millis_at(c.at), c.expected);

  base::VirtualClock clock(base::Instant{0}, 1'234);
  EXPECT_EQ(j::unix_millis(clock), 1'234u);
}

TEST(Paths, JournalFilesSitInTheDataFolder) {
  auto p = j::paths_in(fs::path("/data/v"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->current, fs::path("/data/v/journal.jsonl"));
  EXPECT_EQ(p->rotated, fs::path("/data/v/journal.jsonl.1"));
  EXPECT_FALSE(j::paths_in(std::nullopt));
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class Writer : public ::testing::Test {
 protected:
  TempFolder tmp;
  fs::path current() const { return tmp.path / "sub" / "dir" / "journal.jsonl"; }
  fs::path rotated() const { return tmp.path / "sub" / "dir" / "journal.jsonl.1"; }
  const j::JournalLine stop{5, j::event::Stop{}};
};

TEST_F(Writer, CreatesFolderAndOwnerOnlyFile) {
  ASSERT_TRUE(j::append(current(), rotated(), stop));
  ASSERT_TRUE(j::append(current(), rotated(), j::JournalLine{6, j::event::MarkedWrong{}}));
  EXPECT_EQ(slurp(current()), "{\"t\":5,\"kind\":\"stop\"}\n{\"t\":6,\"kind\":\"marked_wrong\"}\n");
  EXPECT_EQ(mode_of(current()), 0600u);
  EXPECT_FALSE(fs::exists(rotated()));
}

TEST_F(Writer, ExistingFileKeepsItsMode) {
  fs::create_directories(current().parent_path());
  spit(current(), "");
  ::chmod(current().c_str(), 0644);
  ASSERT_TRUE(j::append(current(), rotated(), stop));
  EXPECT_EQ(mode_of(current()), 0644u);
}

TEST_F(Writer, RotatesOnlyPastTheThreshold) {
  fs::create_directories(current().parent_path());
  spit(rotated(), "old generation\n");
  // Whole lines, so that the writer has no torn tail to end.
  spit(current(), std::string(j::ROTATE_BYTES - 1, 'x') + "\n");

  // Exactly 4 MiB is still appended to.
  ASSERT_TRUE(j::append(current(), rotated(), stop));
  EXPECT_EQ(fs::file_size(current()), j::ROTATE_BYTES + 22);
  EXPECT_EQ(slurp(rotated()), "old generation\n");

  // Now past it: the whole file becomes the rotated generation.
  ASSERT_TRUE(j::append(current(), rotated(), stop));
  EXPECT_EQ(slurp(current()), "{\"t\":5,\"kind\":\"stop\"}\n");
  EXPECT_EQ(mode_of(current()), 0600u);
  EXPECT_EQ(fs::file_size(rotated()), j::ROTATE_BYTES + 22);
}

TEST_F(Writer, FailuresNameTheirStep) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& dir)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"folder cannot be made",
       [](const fs::path& dir) {
         fs::create_directories(dir.parent_path());
         spit(dir, "a file where the folder goes");
       },
       "failed to create journal directory: "},
      {"rotation target is a folder",
       [](const fs::path& dir) {
         fs::create_directories(dir / "journal.jsonl.1" / "inside");
         spit(dir / "journal.jsonl", std::string(j::ROTATE_BYTES + 1, 'x'));
       },
       "failed to rotate journal: Is a directory (os error 21)"},
      {"journal path is a folder", [](const fs::path& dir) { fs::create_directories(dir / "journal.jsonl"); },
       "failed to write journal: Is a directory (os error 21)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path dir = tmp.path / std::to_string(n++) / "journal";
    c.arrange(dir);
    std::string before = fs::is_regular_file(dir / "journal.jsonl") ? slurp(dir / "journal.jsonl") : "";
    auto result = j::append(dir / "journal.jsonl", dir / "journal.jsonl.1", stop);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().substr(0, c.expected.size()), c.expected) << result.error();
    EXPECT_TRUE(result.error().ends_with(")")) << result.error();
    if (fs::is_regular_file(dir / "journal.jsonl")) {
      EXPECT_EQ(slurp(dir / "journal.jsonl"), before);
    }
  }
}

TEST_F(Writer, OnlyTheFirstFailureOfARunIsLogged) {
  j::append_failure::FAILED = false;
  fs::path bad = tmp.path / "blocked";
  fs::create_directories(bad / "journal.jsonl");
  std::optional<j::JournalPaths> broken = j::JournalPaths{bad / "journal.jsonl", bad / "journal.jsonl.1"};
  std::optional<j::JournalPaths> good = j::JournalPaths{current(), rotated()};

  auto logged = [](auto&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
  };

  std::string first = logged([&] { j::append_logged(broken, stop); });
  EXPECT_NE(first.find("] arrangement journal unavailable: failed to write journal: Is a directory"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.front(), '[');
  EXPECT_EQ(logged([&] { j::append_logged(broken, stop); }), "");
  EXPECT_EQ(logged([&] { j::append_logged(std::nullopt, stop); }), "");

  // A success ends the run; the next failure is reported again.
  EXPECT_EQ(logged([&] { j::append_logged(good, stop); }), "");
  EXPECT_EQ(slurp(current()), "{\"t\":5,\"kind\":\"stop\"}\n");
  std::string again = logged([&] { j::append_logged(std::nullopt, stop); });
  EXPECT_NE(again.find("arrangement journal unavailable: HOME is unavailable\n"), std::string::npos) << again;
  j::append_failure::FAILED = false;
}

// A line cut short by a full disk is taken back out, and a tail left without its line feed
// (a crash mid-write) is ended before the next line, so no record is glued to another.
TEST_F(Writer, ATornTailIsEndedBeforeTheNextLine) {
  fs::create_directories(current().parent_path());
  spit(current(), "{\"t\":5,\"kind\":\"stop\"}\n{\"t\":6,\"ki");
  ASSERT_TRUE(j::append(current(), rotated(), stop));
  EXPECT_EQ(slurp(current()), "{\"t\":5,\"kind\":\"stop\"}\n{\"t\":6,\"ki\n{\"t\":5,\"kind\":\"stop\"}\n");
  const fs::path paths[] = {current()};
  auto read = j::read(paths);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->records.size(), 2u);
  EXPECT_EQ(read->skipped, 1u);
}

// What a child process found, or why it could not look; the child never returns.
struct ChildReport {
  bool skipped = false;
  std::string text;
};

template <class Fn>
ChildReport in_child(Fn&& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {false, "pipe failed"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ChildReport report = body();
    std::string out = (report.skipped ? "S" : "R") + report.text;
    (void)!::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got.empty()) return {false, "the child reported nothing"};
  return {got[0] == 'S', got.substr(1)};
}

// Fills the journal until an append fails, checks that every failure left the file as it
// was, makes room and appends again; "ok" or what went wrong.
std::string fill_then_recover(const fs::path& dir, const std::function<void()>& make_room,
                              std::string_view error) {
  const fs::path current = dir / "journal.jsonl", rotated = dir / "journal.jsonl.1";
  // Lines of a length that does not divide a page, so some write is cut part-way.
  auto record = [](std::uint64_t n) { return j::JournalLine{n, j::event::Remembered{std::string(333, 'b'), n}}; };
  std::size_t written = 0;
  std::optional<std::string> failure;
  std::string before;
  for (std::uint64_t n = 0; n < 10000 && !failure; ++n) {
    auto r = j::append(current, rotated, record(n));
    if (r) {
      ++written;
      before += j::encode(record(n)) + "\n";
    } else {
      failure = r.error();
    }
  }
  if (!failure) return "the journal never filled";
  if (slurp(current) != before) return "the failed append left part of its line";
  if (*failure != fmt::format("failed to write journal: {}", error)) return "unexpected failure: " + *failure;
  const std::string full = slurp(current);
  for (std::uint64_t n = 0; n < 3; ++n) {
    if (j::append(current, rotated, record(100000 + n))) return "an append past the limit succeeded";
    if (slurp(current) != full) return "a failed append changed the file";
  }
  make_room();
  for (std::uint64_t n = 0; n < 3; ++n) {
    auto r = j::append(current, rotated, record(200000 + n));
    if (!r) return "after making room: " + r.error();
  }
  const std::string text = slurp(current);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return "the file ends without a line feed";
    if (!j::decode_line(std::string_view(text).substr(at, nl - at))) return "line " + std::to_string(lines) + " does not parse";
    ++lines;
    at = nl + 1;
  }
  if (lines != written + 3) return fmt::format("{} lines for {} appends", lines, written + 3);
  return "ok";
}

// A journal on a full filesystem and past a file-size limit: every failed append leaves the
// file as it was, and once there is room again every line parses.
TEST_F(Writer, AFullDiskLeavesNoPartOfALine) {
  struct Case {
    const char* label;
    std::string error;
    // Prepares `dir` (in the child) and returns how to make room, or why it cannot.
    std::function<std::expected<std::function<void()>, std::string>(const fs::path& dir)> arrange;
  };
  const Case cases[] = {
      {"a 16 KiB tmpfs", "No space left on device (os error 28)",
       [](const fs::path& dir) -> std::expected<std::function<void()>, std::string> {
         // A mount namespace of our own: as root directly, otherwise inside a user namespace.
         if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
           return std::unexpected(fmt::format("no mount namespace: {}", std::strerror(errno)));
         if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
           return std::unexpected(fmt::format("cannot mount a tmpfs: {}", std::strerror(errno)));
         // Space to give back later.
         spit(dir / "filler", std::string(4096, 'f'));
         if (fs::file_size(dir / "filler") != 4096) return std::unexpected(std::string("the filler did not fit"));
         return [dir] { fs::remove(dir / "filler"); };
       }},
      {"a file-size limit", "File too large (os error 27)",
       [](const fs::path&) -> std::expected<std::function<void()>, std::string> {
         // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit old{};
         ::getrlimit(RLIMIT_FSIZE, &old);
         rlimit small = old;
         small.rlim_cur = 10000;
         if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::unexpected(std::string("cannot limit file sizes"));
         return [old] { ::setrlimit(RLIMIT_FSIZE, &old); };
       }},
  };
  int n = 0;
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path dir = tmp.path / ("full" + std::to_string(n++));
    fs::create_directories(dir);
    ChildReport report = in_child([&]() -> ChildReport {
      auto make_room = c.arrange(dir);
      if (!make_room) return {true, make_room.error()};
      return {false, fill_then_recover(dir, *make_room, c.error)};
    });
    if (report.skipped) {
      skipped += fmt::format("{}: {}; ", c.label, report.text);
      continue;
    }
    EXPECT_EQ(report.text, "ok");
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
