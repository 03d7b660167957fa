#include <zevo_zovi/marks.hpp>
#include <zevo_zovi/tracked.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace marks = zevo_zovi::marks;

namespace {

std::vector<std::string> names(const marks::Book& book) {
  std::vector<std::string> out;
  for (const auto& m : book.marks()) out.emplace_back(m.name);
  return out;
}

using Strings = std::vector<std::string>;

TEST(Marks, Book) {
  struct Case {
    const char* name;
    void (*run)(marks::Book&);
    Strings want;
  };
  const Case cases[] = {
      {"first wins",
       [](marks::Book& b) {
         b.mark("loop.built");
         const auto first = b.marks()[0].time;
         b.mark("loop.built");
         EXPECT_EQ(b.marks().size(), 1u);
         EXPECT_EQ(b.marks()[0].time, first);
       },
       {"loop.built"}},
      {"presented once",
       [](marks::Book& b) {
         EXPECT_TRUE(b.presented());
         EXPECT_FALSE(b.presented());
       },
       {"frame.first.presented", "text.complete"}},
      {"late text complete",
       [](marks::Book& b) {
         b.text_missed();
         b.presented();
         EXPECT_EQ(names(b), Strings{"frame.first.presented"});
         b.presented();
       },
       {"frame.first.presented", "text.complete"}},
      {"key arrives once",
       [](marks::Book& b) {
         b.input_arrived(true);
         b.input_arrived(true);
         b.input_handled(false);
       },
       {"input.key.arrived", "input.press.handled"}},
      {"input ready only after presenting",
       [](marks::Book& b) {
         b.loop_waits();
         b.presented();
         b.loop_waits();
         b.loop_waits();
       },
       {"frame.first.presented", "text.complete", "input.ready"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    marks::Book book;
    c.run(book);
    EXPECT_EQ(names(book), c.want);
  }
}

TEST(Marks, NothingCountsAfterPresenting) {
  marks::Book book;
  book.add("text.shaped", 2);
  book.add("text.shaped", 3);
  { auto t = marks::Timed::start("text.shape_ns", true, book); }
  EXPECT_TRUE(book.counting());
  book.presented();
  EXPECT_FALSE(book.counting());
  book.add("text.shaped", 10);
  auto late = marks::Timed::start("text.raster_ns", true, book);
  EXPECT_FALSE(late.active());
  EXPECT_FALSE(marks::Timed::start("x", false, book).active());
  const auto counters = book.counters();
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0].name, "text.shaped");
  EXPECT_EQ(counters[0].amount, 5u);
  EXPECT_EQ(counters[1].name, "text.shape_ns");
}

TEST(Marks, NotesFirstWins) {
  marks::Book book;
  EXPECT_FALSE(book.noted("adapter"));
  book.note("adapter", 1, 2);
  book.note("adapter", 3, 4);
  EXPECT_TRUE(book.noted("adapter"));
  ASSERT_EQ(book.notes().size(), 1u);
  EXPECT_EQ(book.notes()[0].first, 1u);
}

TEST(Marks, RacingThreadsRecordOnce) {
  marks::Book book;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) {
        book.input_arrived(j % 2 == 0);
        book.mark("gpu.device");
        book.add("text.glyphs", 1);
      }
      book.presented();
    });
  for (auto& t : threads) t.join();
  auto got = names(book);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{"frame.first.presented", "gpu.device", "input.key.arrived",
                          "input.press.arrived", "text.complete"}));
  ASSERT_EQ(book.counters().size(), 1u);
  EXPECT_LE(book.counters()[0].amount, 800u);
}

TEST(Tracked, EndWithoutBeginIsEmpty) {
  namespace tracked = zevo_zovi::tracked;
  EXPECT_TRUE(tracked::end().empty());
  EXPECT_EQ(tracked::recording(), 0u);
  tracked::begin();
  tracked::begin();
  EXPECT_EQ(tracked::recording(), 2u);
  EXPECT_TRUE(tracked::end().empty());
  EXPECT_TRUE(tracked::end().empty());
  EXPECT_EQ(tracked::recording(), 0u);
  EXPECT_EQ(tracked::version(123456), 0u);
}

}  // namespace
