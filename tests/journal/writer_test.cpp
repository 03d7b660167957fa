#include "support.hpp"

#include <velloran/journal/writer.hpp>

#include <base/clock.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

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
  spit(current(), std::string(j::ROTATE_BYTES, 'x'));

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

}  // namespace
