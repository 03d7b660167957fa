#include <veda/host/clipboard/memory.hpp>
#include <veda/host/clipboard/secret.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;
namespace clip = veda::clipboard;
namespace secret = veda::clipboard::secret;

clip::Request mt_write(clip::ClipboardContent content) {
  clip::ClipboardWrite w;
  w.content = std::move(content);
  return clip::Request{clip::Request::Write{std::move(w), std::nullopt}};
}

TEST(MemoryClipboard, WritesReadsAndCounts) {
  base::VirtualClock clock;
  clip::MemoryClipboard memory(clock);
  const auto count = [&] { return memory.with_board([](clip::Board& b) { return b.change_count_; }); };
  memory.handle(mt_write(clip::ClipboardContent::make("one")));
  EXPECT_EQ(count(), 1u);
  memory.handle(mt_write(clip::ClipboardContent::make("").with_html("<b></b>")));
  EXPECT_EQ(count(), 2u);
  // A plain paste of HTML with an empty text finds nothing; a read gets the HTML.
  EXPECT_FALSE(memory.answer(clip::Purpose{clip::Purpose::Paste{std::nullopt, 0}}));
  const auto read = memory.answer(clip::Purpose{clip::Purpose::Read{7}});
  ASSERT_TRUE(read && read->html);
  EXPECT_EQ(read->html->view(), "<b></b>");
  memory.with_board([](clip::Board& b) { return b.clear(); });
  EXPECT_EQ(count(), 3u);
  // An element read of an empty board gets an empty content; a paste gets nothing.
  const auto empty = memory.answer(clip::Purpose{clip::Purpose::Read{8}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(memory.answer(clip::Purpose{clip::Purpose::Paste{std::nullopt, 1}}));
  // A refusing board fails the write and says so to the window.
  memory.with_board([](clip::Board& b) { return b.refusal = "full"; });
  clip::ClipboardWrite w;
  w.content = clip::ClipboardContent::make("two");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  memory.handle(clip::Request{clip::Request::Write{std::move(w), clip::Notify{flag, nullptr}}});
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(count(), 3u);
}

// A concealed copy on the board, with a window that counts its wakes.
struct Hold : ::testing::Test {
  base::VirtualClock clock;
  clip::Board board;
  clip::Core core;
  std::shared_ptr<secret::Slot> slot = std::make_shared<secret::Slot>();
  int wakes = 0;

  void copy(std::string text, base::Duration conceal) {
    clip::ClipboardWrite w;
    w.content = clip::ClipboardContent::make(text);
    w.conceal = conceal;
    w.unwritten = std::make_shared<secret::Unwritten>(slot);
    clip::Notify n{std::make_shared<std::atomic<bool>>(false),
                   std::make_shared<const std::function<void()>>([this] { ++wakes; })};
    core.handle(board, clip::Request{clip::Request::Write{std::move(w), n}}, clock.now());
  }
  void run_for(base::Duration span) {
    for (base::Duration t{}; t < span; t += 250ms) {
      clock.advance(250ms);
      core.tick_at(board, clock.now());
    }
  }
  secret::Report::Kind report() const { return slot->read().report.value().kind; }
};

TEST_F(Hold, ExpiresAndClears) {
  copy("pass", 30s);
  EXPECT_EQ(report(), secret::Report::Kind::Held);
  run_for(29750ms);
  EXPECT_TRUE(board.content);
  run_for(250ms);
  EXPECT_FALSE(board.content);
  EXPECT_EQ(report(), secret::Report::Kind::Cleared);
  EXPECT_EQ(wakes, 2);  // held, then cleared
}

TEST_F(Hold, AnotherCopyEndsIt) {
  copy("pass", 30s);
  run_for(5s);
  board.write_rich(clip::ClipboardContent::make("theirs"));
  run_for(250ms);
  EXPECT_EQ(report(), secret::Report::Kind::Ended);
  run_for(30s);
  ASSERT_TRUE(board.content);
  EXPECT_EQ(board.content->text.view(), "theirs");
}

TEST_F(Hold, WithdrawnBeforeWritingIsNeverWritten) {
  slot->step(secret::SecretEvent{secret::SecretEvent::Release{}});
  copy("pass", 30s);
  EXPECT_FALSE(board.content);
  EXPECT_EQ(board.change_count_, 0u);
  EXPECT_EQ(report(), secret::Report::Kind::Cleared);
}

TEST_F(Hold, ClearWithoutASlot) {
  copy("pass", 30s);
  core.clear(board, nullptr);
  EXPECT_FALSE(board.content);
  EXPECT_EQ(report(), secret::Report::Kind::Cleared);
  copy("again", 30s);
  board.write_rich(clip::ClipboardContent::make("theirs"));
  core.clear(board, nullptr);
  EXPECT_TRUE(board.content);  // someone else's content stays
  EXPECT_EQ(report(), secret::Report::Kind::Ended);
}

}  // namespace
