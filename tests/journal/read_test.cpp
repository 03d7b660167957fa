#include "support.hpp"

#include <velloran/journal/read.hpp>
#include <velloran/journal/writer.hpp>

#include <gtest/gtest.h>

namespace {

using namespace journal_test;
namespace fs = std::filesystem;

const fs::path DATA = TEST_DATA_DIR;

// A valid window and an arrangement holding it, to vary one piece at a time.
const std::string WINDOW =
    R"({"window":3,"pid":-7,"bundle_id":"b","frame":{"x":1,"y":2,"width":3,"height":4},"owner":2,"role":"tiled"})";

std::string snapshot_with(const std::string& window) {
  return R"({"t":1,"kind":"snapshot","arrangement":{"displays":[],"active":[],"windows":[)" + window + "]}}";
}
std::string recall_with(const std::string& workspace) {
  return R"({"t":1,"kind":"recall","bundle_id":"b","window":1,"workspace":)" + workspace + R"(,"floating":true})";
}
std::string halvorn_with(const std::string& state, const std::string& record) {
  return R"({"t":1,"kind":"halvorn","state":)" + state + R"(,"halvorn":)" + record + "}";
}

TEST(DecodeLine, AcceptedForms) {
  struct Case {
    const char* label;
    std::string line;
    std::string canonical;  // the record written back
  };
  const std::string stop = R"({"t":5,"kind":"stop"})";
  const std::string plain_window = R"({"t":1,"kind":"snapshot","arrangement":{"displays":[],"active":[],"windows":[)"
                                   R"({"window":3,"pid":-7,"bundle_id":"b","frame":{"x":1,"y":2,"width":3,"height":4},)"
                                   R"("owner":2,"role":"tiled"}]}})";
  const Case cases[] = {
      {"stop with an extra key", R"({"t":5,"kind":"stop","extra":[1,{"a":null}]})", stop},
      {"keys in any order", R"({"kind":"stop","t":5})", stop},
      {"kind by position", R"({"t":5,"kind":10})", stop},
      {"escaped key names", R"({"\u0074":5,"kin\u0064":"stop"})", stop},
      {"JSON blanks around", " \t{ \"t\" : 5 ,\r\"kind\":\"stop\" } \t\r", stop},
      {"largest t", R"({"t":18446744073709551615,"kind":"stop"})", R"({"t":18446744073709551615,"kind":"stop"})"},
      {"diff without changes", R"({"t":1,"kind":"diff"})", R"({"t":1,"kind":"diff"})"},
      {"diff with null lists", R"({"t":1,"kind":"diff","active":null,"displays":null})", R"({"t":1,"kind":"diff"})"},
      {"window as written", snapshot_with(WINDOW), plain_window},
      {"window with unknown keys",
       snapshot_with(R"({"zz":1,"window":3,"pid":-7,"bundle_id":"b","frame":{"height":4,"q":0,"x":1,"y":2,"width":3},)"
                     R"("owner":"2","role":"tiled","parked":false})"),
       plain_window},
      {"window and rectangle as arrays", snapshot_with(R"([3,-7,"b",[1,2,3,4],2,"tiled"])"), plain_window},
      {"window role as a one-key object", snapshot_with(R"([3,-7,"b",[1,2,3,4],2,{"tiled":{}},false])"),
       plain_window},
      {"window frame and owner null",
       snapshot_with(R"({"window":3,"pid":-2147483648,"bundle_id":"","frame":null,"owner":null,"role":"ignored","parked":true})"),
       R"({"t":1,"kind":"snapshot","arrangement":{"displays":[],"active":[],"windows":[{"window":3,"pid":-2147483648,"bundle_id":"","role":"ignored","parked":true}]}})"},
      {"arrangement as an array",
       R"({"t":1,"kind":"snapshot","arrangement":[[[0,0,10,10]],[10,"A","z"],[]]})",
       R"({"t":1,"kind":"snapshot","arrangement":{"displays":[{"x":0,"y":0,"width":10,"height":10}],"active":[10,"A","Z"],"windows":[]}})"},
      {"workspace written with a plus", recall_with(R"("+7")"),
       R"({"t":1,"kind":"recall","bundle_id":"b","window":1,"workspace":7,"floating":true})"},
      {"halvorn as a short array", halvorn_with(R"({"end":null})", R"(["missing",9,"b"])"),
       R"({"t":1,"kind":"halvorn","state":"end","halvorn":{"kind":"missing","window":9,"bundle_id":"b"}})"},
      {"halvorn with nulls", halvorn_with(R"("begin")", R"(["misplaced",9,"b",null,null,[1,2,3,4]])"),
       R"({"t":1,"kind":"halvorn","state":"begin","halvorn":{"kind":"misplaced","window":9,"bundle_id":"b","expected":{"x":1,"y":2,"width":3,"height":4}}})"},
      {"change as an array", R"({"t":1,"kind":"diff","changes":[[4]]})",
       R"({"t":1,"kind":"diff","changes":[{"window":4}]})"},
      {"string escapes", R"({"t":1,"kind":"remembered","bundle_id":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","windows":1})",
       "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"a\\\"\\\\/\\b\\f\\n\\r\\t\xc3\xa9\xf0\x9f\x98\x80\",\"windows\":1}"},
      {"deep nesting in an ignored key", R"({"t":5,"kind":"stop","x":)" + std::string(100, '[') + std::string(100, ']') + "}",
       stop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto record = j::decode_line(c.line);
    ASSERT_TRUE(record) << c.line;
    EXPECT_EQ(j::encode(*record), c.canonical);
    // What the writer writes reads back as the same record.
    auto again = j::decode_line(j::encode(*record));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *record);
  }
}

TEST(DecodeLine, RefusedLines) {
  struct Case {
    const char* label;
    std::string line;
  };
  const Case cases[] = {
      {"empty object", "{}"},
      {"not an object", R"([5,"stop"])"},
      {"no kind", R"({"t":5})"},
      {"no t", R"({"kind":"stop"})"},
      {"fractional t", R"({"t":1.5,"kind":"stop"})"},
      {"t with an exponent", R"({"t":1e3,"kind":"stop"})"},
      {"negative t", R"({"t":-1,"kind":"stop"})"},
      {"t as a string", R"({"t":"5","kind":"stop"})"},
      {"t past 64 bits", R"({"t":18446744073709551616,"kind":"stop"})"},
      {"kind past the last position", R"({"t":5,"kind":11})"},
      {"kind with a capital", R"({"t":5,"kind":"Stop"})"},
      {"kind as an object", R"({"t":5,"kind":{"stop":null}})"},
      {"two kinds", R"({"t":5,"kind":"stop","kind":"stop"})"},
      {"two t", R"({"t":5,"t":6,"kind":"stop"})"},
      {"a repeated unknown key", R"({"t":5,"kind":"stop","x":1,"x":1})"},
      {"a repeated nested key", snapshot_with(R"({"window":3,"window":3,"pid":1,"bundle_id":"b","role":"tiled"})")},
      {"second value after the record", R"({"t":5,"kind":"stop"} {"t":6,"kind":"stop"})"},
      {"trailing character", R"({"t":5,"kind":"stop"}x)"},
      {"torn", R"({"t":5,"kind":"st)"},
      {"changes null", R"({"t":1,"kind":"diff","changes":null})"},
      {"parked null", snapshot_with(R"({"window":3,"pid":1,"bundle_id":"b","role":"tiled","parked":null})")},
      {"window without role", snapshot_with(R"({"window":3,"pid":1,"bundle_id":"b"})")},
      {"window array without role", snapshot_with(R"([3,1,"b",null,null])")},
      {"window array too long", snapshot_with(R"([3,1,"b",null,null,"tiled",false,0])")},
      {"arrangement array too short", R"({"t":1,"kind":"snapshot","arrangement":[[],[]]})"},
      {"rectangle of three", snapshot_with(R"([3,1,"b",[1,2,3],null,"tiled"])")},
      {"rectangle of five", snapshot_with(R"([3,1,"b",[1,2,3,4,5],null,"tiled"])")},
      {"rectangle without height", snapshot_with(R"([3,1,"b",{"x":1,"y":2,"width":3},null,"tiled"])")},
      {"rectangle past 32 bits", snapshot_with(R"([3,1,"b",[2147483648,2,3,4],null,"tiled"])")},
      {"rectangle below 32 bits", snapshot_with(R"([3,1,"b",[-2147483649,2,3,4],null,"tiled"])")},
      {"rectangle with a fraction", snapshot_with(R"([3,1,"b",[1.0,2,3,4],null,"tiled"])")},
      {"window number negative", snapshot_with(R"([-3,1,"b",null,null,"tiled"])")},
      {"window number past 32 bits", snapshot_with(R"([4294967296,1,"b",null,null,"tiled"])")},
      {"pid past signed 32 bits", snapshot_with(R"([3,2147483648,"b",null,null,"tiled"])")},
      {"start pid negative",
       R"({"t":1,"kind":"start","version":"v","pid":-1,"restored_state":true,"slots":0,"parked":0,"remembered_apps":0})"},
      {"start without a count", R"({"t":1,"kind":"start","version":"v","pid":1,"restored_state":true,"slots":0,"parked":0})"},
      {"flag as a number", R"({"t":1,"kind":"recall","bundle_id":"b","window":1,"workspace":1,"floating":1})"},
      {"workspace 11 as a number", recall_with("11")},
      {"workspace 0", recall_with("0")},
      {"workspace 11 as text", recall_with(R"("11")")},
      {"workspace null where required", recall_with("null")},
      {"workspace negative", recall_with("-1")},
      {"unknown role", snapshot_with(R"([3,1,"b",null,null,"Tiled"])")},
      {"enumeration object with a payload", halvorn_with(R"({"begin":1})", R"(["missing",9,"b"])")},
      {"enumeration object with two keys", halvorn_with(R"({"begin":null,"end":null})", R"(["missing",9,"b"])")},
      {"halvorn without bundle", halvorn_with(R"("begin")", R"({"kind":"missing","window":9})")},
      {"lone surrogate", R"({"t":1,"kind":"remembered","bundle_id":"\ud800","windows":1})"},
      {"trailing surrogate alone", R"({"t":1,"kind":"remembered","bundle_id":"\udc00","windows":1})"},
      {"raw control character", "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"a\tb\",\"windows\":1}"},
      {"bad escape", R"({"t":1,"kind":"remembered","bundle_id":"\x41","windows":1})"},
      {"leading zero", R"({"t":05,"kind":"stop"})"},
      {"nesting too deep", R"({"t":5,"kind":"stop","x":)" + std::string(200, '[') + std::string(200, ']') + "}"},
      {"not UTF-8", "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"\xc3\",\"windows\":1}"},
      {"overlong UTF-8", "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"\xc0\xaf\",\"windows\":1}"},
      {"encoded surrogate", "{\"t\":1,\"kind\":\"remembered\",\"bundle_id\":\"\xed\xa0\x80\",\"windows\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(j::decode_line(c.line)) << c.line;
  }
}

TEST(Read, FixtureJournalInBothGenerations) {
  const fs::path paths[] = {DATA / "journal.jsonl.1", DATA / "journal.jsonl"};
  auto result = j::read(paths);
  ASSERT_TRUE(result) << result.error();
  // The duplicate-key line, the line torn mid-write and the tail torn inside a character.
  EXPECT_EQ(result->skipped, 3u);
  ASSERT_EQ(result->records.size(), 22u);

  std::string kinds;
  for (const auto& r : result->records) kinds += std::string(j::name(r.kind())) + " ";
  EXPECT_EQ(kinds,
            "start restore snapshot halvorn recall diff "
            "halvorn halvorn halvorn halvorn wrong_placement marked_wrong recall_expired remembered wrong_placement "
            "diff restore stop start halvorn halvorn recall ");
  // File order, not time order; the CRLF line kept its record.
  EXPECT_EQ(result->records.front().t, 1'700'000'000'000u);
  EXPECT_EQ(result->records.back().t, 1'700'000'037'000u);
  const auto& recall = std::get<j::event::Recall>(result->records[4].event);
  EXPECT_EQ(recall.workspace, ws(11));
  EXPECT_EQ(std::get<j::event::Recall>(result->records.back().event).workspace, ws(12));
  const auto& arrayed = std::get<j::event::Halvorn>(result->records[20].event);
  EXPECT_EQ(arrayed.halvorn.bundle_id, "com.example.\xc3\x9cn\xc3\xaf" "code");
  EXPECT_EQ(arrayed.halvorn.kind, j::HalvornKind::Missing);
}

TEST(Read, MissingFilesAreEmpty) {
  TempFolder tmp;
  const fs::path none[] = {tmp.path / "journal.jsonl.1", tmp.path / "journal.jsonl"};
  auto empty = j::read(none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
  EXPECT_EQ(empty->skipped, 0u);

  const fs::path only_rotated[] = {DATA / "journal.jsonl.1", tmp.path / "journal.jsonl"};
  auto rotated = j::read(only_rotated);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->records.size(), 6u);
  EXPECT_EQ(rotated->skipped, 0u);
}

TEST(Read, LinesAcrossBufferBoundariesAndBlankLines) {
  TempFolder tmp;
  fs::path file = tmp.path / "journal.jsonl";
  std::string content;
  // Long lines straddle the 8 KiB reads; blank lines of any white space are not counted.
  std::string bundle(10'000, 'q');
  for (int i = 0; i < 5; ++i) {
    content += j::encode(j::JournalLine{static_cast<std::uint64_t>(i), j::event::Remembered{bundle, 1}}) + "\n";
    content += "\n \t\r\n\xc2\xa0\xe3\x80\x80\n";
  }
  content += "{\"t\":9,\"kind\":\"stop\"}";  // no final line feed
  spit(file, content);
  const fs::path paths[] = {file};
  auto result = j::read(paths);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->records.size(), 6u);
  EXPECT_EQ(result->skipped, 0u);
  EXPECT_EQ(std::get<j::event::Remembered>(result->records[4].event).bundle_id, bundle);
}

TEST(Read, FilesThatCannotBeReadFailTheWholeRead) {
  TempFolder tmp;
  fs::create_directories(tmp.path / "folder");
  spit(tmp.path / "plain", "");
  struct Case {
    const char* label;
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {"a folder opens, then fails to read", tmp.path / "folder", "failed to read journal: Is a directory (os error 21)"},
      {"a path through a file fails to open", tmp.path / "plain" / "journal.jsonl",
       "failed to read " + (tmp.path / "plain" / "journal.jsonl").string() + ": Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path paths[] = {DATA / "journal.jsonl", c.path};
    auto result = j::read(paths);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(Read, UnreadableFileNamesItsPath) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempFolder tmp;
  fs::path file = tmp.path / "journal.jsonl";
  spit(file, "{\"t\":1,\"kind\":\"stop\"}\n");
  ::chmod(file.c_str(), 0);
  const fs::path paths[] = {file};
  auto result = j::read(paths);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to read " + file.string() + ": Permission denied (os error 13)");
}

TEST(Read, WhatTheWriterAppendsReadsBack) {
  TempFolder tmp;
  fs::path current = tmp.path / "journal.jsonl";
  fs::path rotated = tmp.path / "journal.jsonl.1";
  const fs::path fixture[] = {DATA / "journal.jsonl.1", DATA / "journal.jsonl"};
  auto original = j::read(fixture);
  ASSERT_TRUE(original);
  for (const auto& r : original->records) ASSERT_TRUE(j::append(current, rotated, r));
  const fs::path paths[] = {rotated, current};
  auto back = j::read(paths);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->skipped, 0u);
  EXPECT_EQ(back->records, original->records);
}

}  // namespace
