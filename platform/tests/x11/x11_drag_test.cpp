// Drag and drop over XDND on a real X server (an Xvfb of the test's own), with peers of the
// test's own on their own connections: a source that drags files onto a window of the loop,
// and a target that a drag out of a window lands in.
// The framework's headers before Xlib's, whose None macro would take their enumerators.
#include <platform/ui/drag.hpp>
#include <platform/ui/x11.hpp>

#include "x11/drop_target.hpp"
#include "x11/selection_read.hpp"

#include <gpu_test/xdnd_target.hpp>
#include <gpu_test/xvfb.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class X11Drag : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "640x480x24"; }
};

// Runs the loop until a user event arrives; records the files dropped on its windows.
struct Until final : platform::ui::Handler {
  std::vector<std::string> dropped;
  int drags = 0;  // drag events of the XDND target
  std::function<void()> on_move;  // once, at the first pointer move
  void resumed(platform::ui::Loop&) override {}
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
    using K = platform::ui::WindowEvent::Kind;
    if (e.kind == K::DroppedFile) dropped.push_back(e.path);
    if (e.kind == K::DragPerformed && e.dragging)
      for (const auto& item : e.dragging->items)
        for (const auto& [type, text] : item.strings) dropped.push_back(type + " " + text);
    if (e.kind == K::DragUpdated || e.kind == K::DragExited || e.kind == K::DragPerformed) ++drags;
    if (e.kind == platform::ui::WindowEvent::Kind::PointerMoved && on_move) std::exchange(on_move, nullptr)();
  }
  void user_event(platform::ui::Loop& loop, std::any) override { loop.exit(); }
  void about_to_wait(platform::ui::Loop& loop) override { loop.set_control_flow(platform::ui::ControlFlow::wait()); }
  void exiting(platform::ui::Loop&) override {}
};

// A loop with one window of 200 × 150 at the root's top-left; a loop runs once, so each case
// has its own.
struct OneWindow {
  std::unique_ptr<platform::ui::EventLoop> loop;
  std::shared_ptr<platform::ui::Window> window;
};
std::optional<OneWindow> one_window(const char* title) {
  auto opened = platform::ui::x11::open();
  if (!opened) {
    ADD_FAILURE() << opened.error();
    return std::nullopt;
  }
  platform::ui::WindowAttributes a;
  a.title = title;
  a.inner_size = {200, 150};
  a.position = std::pair{0, 0};
  auto made = (*opened)->create_window(a);
  if (!made) {
    ADD_FAILURE() << made.error();
    return std::nullopt;
  }
  return OneWindow{std::move(*opened), *made};
}

using gpu_test::client_message;
using gpu_test::next_event;

TEST_F(X11Drag, FilesDraggedOntoAWindowReachItsDropHandlerOnlyAsFiles) {
  auto made = one_window("drop here");
  ASSERT_TRUE(made);
  auto& loop = *made->loop;
  const Window target = made->window->surface_handle().x_window;
  auto proxy = loop.proxy();
  std::atomic<bool> finished{false}, accepted{false};
  // The source: one of our own, announcing a uri-list with a file and a web address.
  std::thread source([&] {
    ::Display* d = XOpenDisplay(nullptr);
    const Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom uri_list = XInternAtom(d, "text/uri-list", False);
    const Atom xdnd_selection = XInternAtom(d, "XdndSelection", False);
    const Atom status = XInternAtom(d, "XdndStatus", False), finished_atom = XInternAtom(d, "XdndFinished", False);
    XSetSelectionOwner(d, xdnd_selection, self, CurrentTime);
    const auto serve = [&](XEvent& ev) {
      if (ev.type != SelectionRequest) return;
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      const std::string list = "file:///tmp/dropped%20here.txt\r\nhttps://example.com/not-a-file\r\n";
      XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
      XEvent reply{};
      reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    };
    client_message(d, target, XInternAtom(d, "XdndEnter", False),
                   {static_cast<long>(self), 5L << 24, static_cast<long>(uri_list), 0, 0});
    client_message(d, target, XInternAtom(d, "XdndPosition", False),
                   {static_cast<long>(self), 0, (60L << 16) | 50, CurrentTime,
                    static_cast<long>(XInternAtom(d, "XdndActionCopy", False))});
    XEvent ev;
    if (next_event(d, ev, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == status; }, serve)) {
      accepted = (ev.xclient.data.l[1] & 1) != 0;
      client_message(d, target, XInternAtom(d, "XdndDrop", False), {static_cast<long>(self), 0, CurrentTime, 0, 0});
      finished = next_event(
          d, ev, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == finished_atom; }, serve);
    }
    XCloseDisplay(d);
    proxy->send(std::any(true));
  });
  Until handler;
  ASSERT_TRUE(loop.run(handler));
  source.join();
  EXPECT_TRUE(accepted) << "the window answered the position accepting the files";
  EXPECT_TRUE(finished) << "the window ended the drop with XdndFinished";
  // Sent to the window itself rather than its proxy, the drag still reaches the drop target.
  EXPECT_EQ(handler.dropped, (std::vector<std::string>{"public.file-url file:///tmp/dropped%20here.txt"}))
      << "only the file: entry";
}

// A client that lies in its XDND messages, sent to the window itself rather than its proxy:
// the requests they lead to fail, and each failure is an answer, never the end of the process.
// A drag that follows is still answered.
TEST_F(X11Drag, LyingDragMessagesToTheWindowItselfLeaveTheLoopAnswering) {
  auto made = one_window("drop here");
  ASSERT_TRUE(made);
  auto& loop = *made->loop;
  const Window target = made->window->surface_handle().x_window;
  auto proxy = loop.proxy();
  std::atomic<bool> answered{false};
  std::thread hostile([&] {
    ::Display* d = XOpenDisplay(nullptr);
    const Atom enter = XInternAtom(d, "XdndEnter", False), position = XInternAtom(d, "XdndPosition", False);
    const Atom status = XInternAtom(d, "XdndStatus", False), leave = XInternAtom(d, "XdndLeave", False);
    const Atom copy = XInternAtom(d, "XdndActionCopy", False);
    // Ids the server never gave out: a window past every client's range and an atom past
    // every one interned.
    const long no_window = 0x7fff0001, no_atom = 0x7ffffff0;
    const long here = (60L << 16) | 50;
    client_message(d, target, enter, {no_window, 5L << 24, no_atom, no_atom - 1, 0});
    client_message(d, target, position, {no_window, 0, here, CurrentTime, static_cast<long>(copy)});
    client_message(d, target, enter, {no_window, (5L << 24) | 1, 0, 0, 0});  // its type list on a missing window
    client_message(d, target, position, {no_window, 0, here, CurrentTime, static_cast<long>(copy)});
    client_message(d, target, leave, {no_window, 0, 0, 0, 0});
    // A drag of a real window, after the lies: its position is answered.
    const Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom uri_list = XInternAtom(d, "text/uri-list", False);
    client_message(d, target, enter, {static_cast<long>(self), 5L << 24, static_cast<long>(uri_list), 0, 0});
    client_message(d, target, position, {static_cast<long>(self), 0, here, CurrentTime, static_cast<long>(copy)});
    XEvent ev;
    answered = next_event(
        d, ev, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == status; }, [](XEvent&) {});
    client_message(d, target, leave, {static_cast<long>(self), 0, 0, 0, 0});
    XCloseDisplay(d);
    proxy->send(std::any(true));
  });
  Until handler;
  ASSERT_TRUE(loop.run(handler));
  hostile.join();
  EXPECT_TRUE(answered) << "the window still answers a drag after the failed requests";
}

// A server that drops SDL's connection (here at another client's request) ends nothing inside
// Xlib: the callback hears of it, and the loop goes on to quit the normal way.
// In a process of its own: SDL keeps the lost display's state, which no later window of the
// same process could use.
TEST_F(X11Drag, ALostConnectionIsToldToTheCallbackNotEndedInXlib) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
      {
        auto made = one_window("lost");
        if (!made) _exit(3);
        auto& loop = *made->loop;
        const Window target = made->window->surface_handle().x_window;
        auto proxy = loop.proxy();
        std::atomic<int> told{0};
        platform::ui::x11::on_connection_lost([&] {
          ++told;
          proxy->send(std::any(true));
        });
        std::thread killer([&] {
          ::Display* d = XOpenDisplay(nullptr);
          XKillClient(d, target);
          XSync(d, False);
          XCloseDisplay(d);
        });
        Until handler;
        const bool ran = loop.run(handler).has_value();
        killer.join();
        platform::ui::x11::on_connection_lost(nullptr);
        _exit(ran && told.load() == 1 ? 0 : 4);
      }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status " << status;
}

// What another program's drags over the loop's windows told them.
struct Destination final : platform::ui::Handler {
  std::vector<platform::ui::WindowEvent::Kind> kinds;
  std::shared_ptr<const platform::ui::drag::DraggingInfo> performed, updated;
  void resumed(platform::ui::Loop&) override {}
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
    using K = platform::ui::WindowEvent::Kind;
    if (e.kind != K::DragUpdated && e.kind != K::DragExited && e.kind != K::DragPerformed) return;
    if (kinds.empty() || kinds.back() != e.kind) kinds.push_back(e.kind);
    if (e.kind == K::DragUpdated && !updated) updated = e.dragging;
    if (e.kind == K::DragPerformed) performed = e.dragging;
  }
  void user_event(platform::ui::Loop& loop, std::any) override { loop.exit(); }
  void about_to_wait(platform::ui::Loop& loop) override { loop.set_control_flow(platform::ui::ControlFlow::wait()); }
  void exiting(platform::ui::Loop&) override {}
};

std::string bytes_of(const std::vector<std::byte>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

TEST_F(X11Drag, PicturesTextAndFilesFromAnotherProgramReachTheWindowsDestination) {
  using K = platform::ui::WindowEvent::Kind;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  std::string big(5 << 20, 'p');
  big.replace(0, 8, "\x89PNG\r\n\x1a\n");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> offers;
    bool incr, stall;
    std::vector<K> kinds;
    std::string type;  // the item's, when dropped
    std::string data;  // its data, or its file URL
  };
  const Case cases[] = {
      {"a picture", {{"image/png", png}, {"UTF8_STRING", "a caption"}}, false, false,
       {K::DragUpdated, K::DragPerformed}, "public.png", png},
      {"text", {{"UTF8_STRING", "dropped words"}, {"text/plain;charset=utf-8", "dropped words"}}, false, false,
       {K::DragUpdated, K::DragPerformed}, "public.utf8-plain-text", "dropped words"},
      {"text as text/plain;charset=utf-8 only", {{"text/plain;charset=utf-8", "caf\xc3\xa9"}}, false, false,
       {K::DragUpdated, K::DragPerformed}, "public.utf8-plain-text", "caf\xc3\xa9"},
      {"files before their picture",
       {{"text/uri-list", "# a comment\r\nfile:///tmp/a%20b.png\r\nhttps://example.com/c.png\r\n"}, {"image/png", png}},
       false, false, {K::DragUpdated, K::DragPerformed}, "public.file-url", "file:///tmp/a%20b.png"},
      {"a 5 MiB picture by INCR", {{"image/png", big}}, true, false, {K::DragUpdated, K::DragPerformed},
       "public.png", big},
      {"a picture whose transfer stalls", {{"image/png", big}}, true, true, {K::DragUpdated, K::DragExited}, "", ""},
      {"text that is not UTF-8", {{"UTF8_STRING", "\xff\xfe"}}, false, false, {K::DragUpdated, K::DragExited}, "", ""},
      {"nothing the window takes", {{"application/x-other", "?"}}, false, false, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = one_window("drop here");
    ASSERT_TRUE(made);
    auto& loop = *made->loop;
    const Window target = made->window->surface_handle().x_window;
    auto proxy = loop.proxy();
    gpu_test::XdndSource source{c.offers, c.incr, c.stall};
    std::thread drag([&] {
      source.run(target);
      proxy->send(std::any(true));
    });
    Destination handler;
    ASSERT_TRUE(loop.run(handler));
    drag.join();
    const bool dropped = !c.type.empty();
    EXPECT_EQ(source.accepted, !c.kinds.empty());
    EXPECT_TRUE(source.finished) << "every drop is answered";
    EXPECT_EQ(source.success, dropped);
    EXPECT_EQ(handler.kinds, c.kinds);
    if (!c.kinds.empty()) {
      ASSERT_TRUE(handler.updated);
      // Points from the window's bottom-left corner.
      EXPECT_EQ(handler.updated->location, (std::array<double, 2>{60, 100}));
      EXPECT_EQ(handler.updated->view_height, 150);
    }
    if (!dropped) continue;
    ASSERT_TRUE(handler.performed);
    ASSERT_EQ(handler.performed->items.size(), 1u);
    const auto& item = handler.performed->items[0];
    EXPECT_EQ(item.types, std::vector<std::string>{c.type});
    if (c.type == "public.file-url") EXPECT_EQ(item.strings.at(c.type), c.data);
    else EXPECT_TRUE(item.data.contains(c.type) && bytes_of(item.data.at(c.type)) == c.data);
  }
}

// A big text dropped by INCR onto the drop target itself, under a small cap: what it keeps is
// a string of the text's own size, and a transfer that says it is over the cap is not read.
TEST_F(X11Drag, ATextDroppedPieceByPieceHoldsItsSizeAndATooLargeOneIsNotRead) {
  namespace dt = platform::x11::drop_target;
  constexpr std::size_t CAP = std::size_t{8} << 20;
  struct Case {
    const char* name;
    std::size_t size;
    long claim;  // what the INCR value says, when not the size
    bool dropped;
    bool read;  // its pieces; unread, the source writes only the one after the reader has gone
  };
  const Case cases[] = {
      {"3 MiB and a byte", (std::size_t{3} << 20) + 1, -1, true, true},
      {"just under the cap", CAP - 7, -1, true, true},
      {"over the cap, as it says", CAP + 1, static_cast<long>(CAP + 1), false, false},
      {"over the cap, saying it is small", CAP + 1, 1024, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::optional<dt::News> performed;
    bool exited = false;
    auto target = dt::Target::open(
        [&](dt::News n) {
          std::lock_guard lock(m);
          if (n.kind == dt::News::Kind::Performed) performed = std::move(n);
          if (n.kind == dt::News::Kind::Exited) exited = true;
        },
        nullptr, dt::Options{.max_bytes = CAP});
    ASSERT_TRUE(target) << target.error();
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(d, window);
    XSync(d, False);
    (*target)->adopt(window);
    std::string text(c.size, 'w');
    text.back() = '.';
    gpu_test::XdndSource source{{{"UTF8_STRING", text}}, true, false};
    source.claim = c.claim;
    source.run(window);
    EXPECT_TRUE(source.finished);
    EXPECT_EQ(source.success, c.dropped);
    if (c.read) EXPECT_GT(source.pieces, 1);
    else EXPECT_LE(source.pieces, 1);
    std::lock_guard lock(m);
    EXPECT_EQ(exited, !c.dropped);
    ASSERT_EQ(performed.has_value(), c.dropped);
    if (c.dropped) {
      ASSERT_TRUE(performed->offer.bytes);
      const std::string& got = *performed->offer.bytes;
      EXPECT_TRUE(got == text) << got.size() << " bytes";
      // Grown a piece at a time, it would hold up to twice its size, in memory the allocator
      // keeps once the text has gone.
      EXPECT_EQ(got.capacity(), platform::x11::selection::kept_capacity(got.size()));
    }
    XDestroyWindow(d, window);
    XCloseDisplay(d);
  }
}

// The ends a drag-out source hears.
struct Source final : platform::ui::drag::DraggingSource {
  std::atomic<int> ends{0};
  std::atomic<std::uint64_t> operation{99};
  std::uint64_t mask(bool) const override { return platform::ui::drag::OPERATION_COPY; }
  bool ignore_modifiers() const override { return true; }
  void ended(std::uint64_t op) override {
    operation = op;
    ++ends;
  }
};

TEST_F(X11Drag, ADragOutOfAWindowLandsInAnotherProgramWithItsData) {
  struct Case {
    const char* name;
    bool accept;
    bool escape;  // Escape is pressed over the target, before the release
    std::uint64_t operation;
  };
  const Case cases[] = {
      {"a target that takes the drop", true, false, platform::ui::drag::OPERATION_COPY},
      {"a target that refuses it", false, false, 0},
      {"Escape over a target that would take it", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = one_window("drag from here");
    ASSERT_TRUE(made);
    auto& loop = *made->loop;
    auto window = made->window;
    gpu_test::XdndTarget target;
    target.accept = c.accept;
    target.start();
    ::Display* d = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(d, -1, 50, 50, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    platform::ui::drag::SourceItem item;
    item.pasteboard.types = {"public.file-url", "public.utf8-plain-text"};
    item.pasteboard.strings["public.file-url"] = "file:///tmp/dragged%20out.txt";
    item.pasteboard.strings["public.utf8-plain-text"] = "dragged out";
    auto source = std::make_shared<Source>();
    // The drag starts as the framework starts it: once the window has heard the press and a
    // move after it.
    Until handler;
    std::atomic<bool> started{false};
    handler.on_move = [&] {
      EXPECT_TRUE(window->begin_dragging({item}, source));
      started = true;
    };
    auto proxy = loop.proxy();
    std::atomic<bool> ended_before_release{false};
    std::thread hand([&, d] {
      for (int i = 0; i < 500 && !started; ++i) {
        XTestFakeMotionEvent(d, -1, 52 + i % 2, 50, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(10ms);
      }
      // The pointer travels into the target and lets go once the target heard of the drag.
      for (int x = 60; x <= 400; x += 20) {
        XTestFakeMotionEvent(d, -1, x, 50 + x / 4, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(5ms);
      }
      for (int i = 0; i < 500 && !target.entered; ++i) std::this_thread::sleep_for(10ms);
      if (c.escape) {
        const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
        XTestFakeKeyEvent(d, escape, True, CurrentTime);
        XTestFakeKeyEvent(d, escape, False, CurrentTime);
        XSync(d, False);
        // The drag ends at the key, with the button still down.
        for (int i = 0; i < 1000 && source->ends == 0; ++i) std::this_thread::sleep_for(10ms);
        ended_before_release = source->ends > 0;
      }
      XTestFakeMotionEvent(d, -1, 401, 151, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      for (int i = 0; i < 1000 && source->ends == 0; ++i) std::this_thread::sleep_for(10ms);
      proxy->send(std::any(true));
    });
    ASSERT_TRUE(loop.run(handler));
    hand.join();
    XCloseDisplay(d);
    EXPECT_TRUE(target.entered);
    EXPECT_EQ(handler.drags, 0) << "the drag starts over its own window, which takes none of it";
    EXPECT_EQ(source->ends.load(), 1) << "the source heard the end once, on the loop's thread";
    EXPECT_EQ(source->operation.load(), c.operation);
    if (c.escape) {
      EXPECT_TRUE(ended_before_release);
    }
    EXPECT_EQ(target.left.load(), c.operation == 0) << "a drag that did not land tells the target it left";
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(target.uris, c.operation ? "file:///tmp/dragged%20out.txt\r\n" : "");
    EXPECT_EQ(target.text, c.operation ? "dragged out" : "");
  }
}

}  // namespace
