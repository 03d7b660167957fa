// The clipboard worker thread against the in-process pasteboard.
#include <veda/host/clipboard/client.hpp>
#include <veda/host/clipboard/native.hpp>
#include <platform/pasteboard.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace clip = veda::clipboard;
namespace pb = platform::pasteboard;

// The next reply, waiting up to a second for the worker.
std::optional<clip::Reply> cw_next(clip::Client& client) {
  return client.reply_rx->recv_for(1s);
}

void cw_write(clip::ClipboardContent content) {
  clip::ClipboardWrite w;
  w.content = std::move(content);
  clip::native::send(clip::Request{clip::Request::Write{std::move(w), std::nullopt}});
}

std::uint64_t cw_read_id(const clip::Reply& r) {
  const auto* read = std::get_if<clip::Purpose::Read>(&r.purpose.v);
  return read ? read->id : 0;
}

TEST(ClipboardWorkerThreads, RoundTrips) {
  // Before any use a shutdown has nothing to stop, and returns at once.
  const auto t0 = std::chrono::steady_clock::now();
  clip::native::shutdown();
  clip::native::shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_FALSE(clip::native::started());

  pb::reset_for_tests();
  clip::Client client;
  std::atomic<int> wakes{0};
  client.wake = std::make_shared<const std::function<void()>>([&] { ++wakes; });

  // A paste and two reads come back in the order they were sent.
  cw_write(clip::ClipboardContent::make("hello").with_html("<b>hello</b>"));
  client.read_for(clip::Purpose{clip::Purpose::Paste{std::nullopt, 1}});
  client.read_for(clip::Purpose{clip::Purpose::Read{1}});
  client.read_for(clip::Purpose{clip::Purpose::Read{2}});
  const auto paste = cw_next(client);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->purpose.tag(), 0);
  EXPECT_EQ(paste->content.text.view(), "hello");
  ASSERT_TRUE(paste->content.html);
  EXPECT_EQ(paste->content.html->view(), "<b>hello</b>");  // the charset mark is sanitized away
  EXPECT_EQ(cw_read_id(*cw_next(client)), 1u);
  EXPECT_EQ(cw_read_id(*cw_next(client)), 2u);
  // The worker wakes the loop after it sends each reply, so the last wake may trail it.
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (wakes.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_GE(wakes.load(), 3);

  // A plain paste of a board holding only an image gets no reply.
  std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01", 24);
  pb::external_write({pb::Item{{pb::Entry{pb::Form::Png, base::SecretString(png)}}}});
  client.read_for(clip::Purpose{clip::Purpose::Paste{std::nullopt, 0}});
  client.read_for(clip::Purpose{clip::Purpose::Read{3}});
  const auto after = cw_next(client);
  ASSERT_TRUE(after);
  EXPECT_EQ(cw_read_id(*after), 3u);
  EXPECT_TRUE(after->content.image);

  // Copied pills pasted back are recognised, unless another program wrote in between.
  const std::string pills = "<p>a <span data-pill=\"x\">pill</span> b</p>";
  cw_write(clip::ClipboardContent::make("a pill b").with_html(pills));
  client.read_for(clip::Purpose{clip::Purpose::Read{4}});
  const auto own = cw_next(client);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->content.own_pills);
  const auto items = pb::read();
  pb::external_write(items);  // the same content, from someone else
  client.read_for(clip::Purpose{clip::Purpose::Read{5}});
  const auto theirs = cw_next(client);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(theirs->content.own_pills);

  // A refused rich write keeps the board as it was.
  const auto count = pb::change_count();
  pb::refuse_form(pb::Form::Html);
  cw_write(clip::ClipboardContent::make("new").with_html("<i>new</i>"));
  client.read_for(clip::Purpose{clip::Purpose::Read{6}});
  const auto kept = cw_next(client);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content.text.view(), "a pill b");
  EXPECT_EQ(pb::change_count(), count);
  pb::refuse_form(std::nullopt);

  clip::native::shutdown();
}

}  // namespace
