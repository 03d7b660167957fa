// The pasteboard on an X display's CLIPBOARD (an Xvfb of the test's own), met by programs from
// outside the project (xclip, xsel) and by owners of the test's own that misbehave: forms both
// ways, INCR for large ones, the password-manager hint, a clipboard manager taking the content
// at quit, and reads that end cleanly on oversized, mistyped or unfinished transfers.
#include <gpu_test/command.hpp>
#include <gpu_test/xvfb.hpp>

#include <platform/pasteboard.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pb = platform::pasteboard;
using namespace std::chrono_literals;

using gpu_test::output_of;

// Runs `command` with `input` on its standard input (xclip -i stays behind, serving).
void run_with_input(const std::string& command, const std::string& input) {
  const std::string path = testing::TempDir() + "clip-input-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << input;
  ASSERT_EQ(std::system((command + " < '" + path + "'").c_str()), 0) << command;
  std::remove(path.c_str());
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string text_of(const std::vector<pb::Item>& items, pb::Form form) {
  for (const auto& item : items)
    if (const auto* e = item.find(form)) return std::string(e->data.view());
  return "<absent>";
}

class X11Clipboard : public gpu_test::XvfbWindow {
 protected:
  void SetUp() override {
    XvfbWindow::SetUp();
    pb::reset_for_tests();
    ASSERT_FALSE(pb::use_x11(options()));
  }
  void TearDown() override {
    pb::use_in_process();
    pb::reset_for_tests();
    XvfbWindow::TearDown();
  }
  virtual pb::X11Options options() const { return {}; }
};

TEST_F(X11Clipboard, OtherProgramsReadEachFormWeOffer) {
  const std::string rtf = "{\\rtf1\\ansi Hello}";
  ASSERT_FALSE(pb::write({pb::Item{{{pb::Form::String, base::SecretString("Hello, world")},
                                    {pb::Form::Html, base::SecretString("<b>Hello</b>, world")},
                                    {pb::Form::Rtf, base::SecretString(rtf)}}},
                          pb::Item{{{pb::Form::FileUrl, base::SecretString("file:///tmp/a%20b.txt")}}}}));
  struct Case {
    const char* command;
    std::string expected;
  };
  const Case cases[] = {
      {"xclip -o -selection clipboard", "Hello, world"},
      {"xclip -o -selection clipboard -t UTF8_STRING", "Hello, world"},
      {"xclip -o -selection clipboard -t 'text/plain;charset=utf-8'", "Hello, world"},
      {"xclip -o -selection clipboard -t text/html", "<b>Hello</b>, world"},
      {"xclip -o -selection clipboard -t text/rtf", rtf},
      {"xclip -o -selection clipboard -t text/uri-list", "file:///tmp/a%20b.txt\r\n"},
      {"xsel --clipboard --output", "Hello, world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(output_of(c.command), c.expected);
  }
  const std::string targets = output_of("xclip -o -selection clipboard -t TARGETS");
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "text/html", "text/rtf",
                        "text/uri-list"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  EXPECT_EQ(targets.find("image/png"), std::string::npos) << "no image was copied";
  EXPECT_EQ(targets.find("x-kde-passwordManagerHint"), std::string::npos) << "not a secret";
}

// Older clients ask for STRING (Latin-1) or TEXT (the owner's choice of encoding).
TEST_F(X11Clipboard, OlderClientsGetLatin1AsStringAndText) {
  struct Case {
    std::string copied;
    std::string as_string;
    std::string as_text;
  };
  const Case cases[] = {
      {"caf\xc3\xa9 \xc2\xbd", "caf\xe9 \xbd", "caf\xe9 \xbd"},
      // Beyond Latin-1 STRING shows a question mark per character; TEXT keeps the UTF-8.
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xfc\xdf ? ?", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"plain\tascii\n", "plain\tascii\n", "plain\tascii\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    ASSERT_FALSE(pb::write({pb::Item{{{pb::Form::String, base::SecretString(c.copied)}}}}));
    EXPECT_EQ(output_of("xclip -o -selection clipboard -t STRING"), c.as_string);
    EXPECT_EQ(output_of("xclip -o -selection clipboard -t TEXT"), c.as_text);
    const std::string targets = output_of("xclip -o -selection clipboard -t TARGETS");
    for (const char* t : {"\nSTRING\n", "\nTEXT\n"}) EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  }
  // Large enough for INCR: the converted bytes go in pieces too.
  const std::string big(3 << 20, 'x');
  ASSERT_FALSE(pb::write({pb::Item{{{pb::Form::String, base::SecretString(big + "\xe2\x82\xac")}}}}));
  EXPECT_TRUE(output_of("xclip -o -selection clipboard -t STRING") == big + "?");
}

TEST_F(X11Clipboard, AnImageGoesOutAsPngAndTiffAndComesBack) {
  const std::string png("\x89PNG\r\n\x1a\n-bytes-\0-of-a-picture", 30), tiff("II*\0-the-tiff-beside-it", 23);
  ASSERT_FALSE(pb::write({pb::Item{{{pb::Form::Png, base::SecretString(png)}, {pb::Form::Tiff, base::SecretString(tiff)}}}}));
  EXPECT_TRUE(output_of("xclip -o -selection clipboard -t image/png") == png);
  EXPECT_TRUE(output_of("xclip -o -selection clipboard -t image/tiff") == tiff);
  const std::string path = testing::TempDir() + "clip-image-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << png;
  const std::int64_t before = pb::change_count();
  ASSERT_EQ(std::system(("xclip -i -selection clipboard -t image/png < '" + path + "'").c_str()), 0);
  std::remove(path.c_str());
  ASSERT_TRUE(wait_until([&] { return pb::change_count() != before; }));
  const auto items = pb::read();
  EXPECT_TRUE(text_of(items, pb::Form::Png) == png);
  EXPECT_EQ(text_of(items, pb::Form::String), "<absent>");
}

TEST_F(X11Clipboard, AnotherProgramsCopyIsReadAndCounted) {
  struct Case {
    const char* command;
    std::string input;
    pb::Form form;
  };
  const Case cases[] = {
      {"xclip -i -selection clipboard", "from xclip", pb::Form::String},
      {"xsel --clipboard --input", "from xsel \xc3\xa9", pb::Form::String},
      {"xclip -i -selection clipboard -t text/html", "<i>styled</i>", pb::Form::Html},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::int64_t before = pb::change_count();
    run_with_input(c.command, c.input);
    ASSERT_TRUE(wait_until([&] { return pb::change_count() != before; })) << "the owner change was heard";
    EXPECT_EQ(text_of(pb::read(), c.form), c.input);
    if (c.form == pb::Form::String) {
      std::string error;
      const auto text = pb::PlainClipboard::open(&error)->get_text(&error);
      ASSERT_TRUE(text) << error;
      EXPECT_EQ(text->view(), c.input);
    }
    EXPECT_FALSE(pb::excluded_from_history());
  }
}

TEST_F(X11Clipboard, FiveMebibytesGoBothWaysInPieces) {
  std::string big(5u << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  auto clip = pb::PlainClipboard::open(nullptr);
  ASSERT_FALSE(clip->set_text(big, false));
  const std::string out = output_of("xclip -o -selection clipboard");
  EXPECT_EQ(out.size(), big.size());
  EXPECT_TRUE(out == big) << "xclip got the whole text";

  std::reverse(big.begin(), big.end());
  const std::int64_t before = pb::change_count();
  run_with_input("xclip -i -selection clipboard", big);
  ASSERT_TRUE(wait_until([&] { return pb::change_count() != before; }));
  const auto back = clip->get_text(nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), big.size());
  EXPECT_TRUE(back->view() == big) << "the whole text came back";
}

TEST_F(X11Clipboard, ASecretCarriesThePasswordManagerHint) {
  auto clip = pb::PlainClipboard::open(nullptr);
  ASSERT_FALSE(clip->set_text("hunter2", true));
  EXPECT_TRUE(pb::excluded_from_history());
  EXPECT_EQ(output_of("xclip -o -selection clipboard -t x-kde-passwordManagerHint"), "secret");
  EXPECT_NE(output_of("xclip -o -selection clipboard -t TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(output_of("xclip -o -selection clipboard"), "hunter2");
  // Cleared: nobody owns the clipboard any more.
  const std::int64_t before = pb::change_count();
  ASSERT_FALSE(clip->clear());
  EXPECT_NE(pb::change_count(), before);
  EXPECT_EQ(output_of("xclip -o -selection clipboard 2>/dev/null"), "");
  EXPECT_TRUE(pb::read().empty());
}

TEST_F(X11Clipboard, OurOwnWritesCountOnce) {
  // The worker compares counts right after a write; our own owner change must not move it again.
  auto clip = pb::PlainClipboard::open(nullptr);
  ASSERT_FALSE(clip->set_text("one", false));
  const std::int64_t after = pb::change_count();
  EXPECT_EQ(output_of("xclip -o -selection clipboard"), "one");  // a round trip: the notice has come
  EXPECT_EQ(pb::change_count(), after);
}

// An X client of the test's own on its own connection and thread, until stopped.
class Peer {
 public:
  explicit Peer(std::function<void(::Display*, ::Window, XEvent&)> on_event) : on_event_(std::move(on_event)) {
    d_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, win_, PropertyChangeMask);
  }
  ~Peer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(d_);
  }
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void start(const std::function<void(::Display*, ::Window)>& first) {
    first(d_, win_);
    XSync(d_, False);
    thread_ = std::thread([this] {
      while (!stop_) {
        while (XPending(d_)) {
          XEvent ev;
          XNextEvent(d_, &ev);
          on_event_(d_, win_, ev);
        }
        pollfd fd{ConnectionNumber(d_), POLLIN, 0};
        poll(&fd, 1, 20);
      }
    });
  }

 private:
  ::Display* d_;
  ::Window win_;
  std::atomic<bool> stop_{false};
  std::function<void(::Display*, ::Window, XEvent&)> on_event_;
  std::thread thread_;
};

void notify(::Display* d, const XSelectionRequestEvent& r, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.property = property;
  reply.xselection.time = r.time;
  XSendEvent(d, r.requestor, False, 0, &reply);
  XFlush(d);
}

class X11ClipboardFaults : public X11Clipboard {
 protected:
  pb::X11Options options() const override {
    return {.max_bytes = 256u << 10, .step_timeout = 300ms, .total_timeout = 3s};
  }
};

// Owners that answer TARGETS with UTF8_STRING and then break the conversion in their own way.
enum class Fault { Sound, WrongType, TooLarge, TooLargeInPieces, TooLargeClaimed, PiecesStop };

TEST_F(X11ClipboardFaults, ABrokenTransferGivesNoTextAtAll) {
  struct Case {
    const char* name;
    Fault fault;
    bool text;
  };
  const Case cases[] = {
      {"a sound owner (the control)", Fault::Sound, true},
      {"data of another type", Fault::WrongType, false},
      {"more than the maximum in one property", Fault::TooLarge, false},
      {"more than the maximum in pieces", Fault::TooLargeInPieces, false},
      {"more than the maximum, as its INCR value says", Fault::TooLargeClaimed, false},
      {"pieces that stop before the end", Fault::PiecesStop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> pieces_sent{0};
    std::pair<Window, Atom> incr{0, 0};
    const std::string piece(64u << 10, 'p');
    Peer owner([&](::Display* d, ::Window, XEvent& ev) {
      const Atom targets = XInternAtom(d, "TARGETS", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
      const Atom incr_atom = XInternAtom(d, "INCR", False);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        if (r.target == targets) {
          const Atom list[] = {targets, utf8};
          XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list), 2);
        } else if (r.target == utf8) {
          if (c.fault == Fault::Sound) {
            XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("sound"), 5);
          } else if (c.fault == Fault::WrongType) {
            XChangeProperty(d, r.requestor, r.property, XA_INTEGER, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("wrong"), 5);
          } else if (c.fault == Fault::TooLarge) {
            const std::string big((256u << 10) + 1, 'b');
            XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(big.data()), static_cast<int>(big.size()));
          } else {
            XSelectInput(d, r.requestor, PropertyChangeMask);
            // A lower bound on the size: a piece's, or past the maximum.
            const long size = c.fault == Fault::TooLargeClaimed ? 1 << 20 : 64 << 10;
            XChangeProperty(d, r.requestor, r.property, incr_atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            incr = {r.requestor, r.property};
          }
        } else {
          notify(d, r, None);
          return;
        }
        notify(d, r, r.property);
      } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete &&
                 ev.xproperty.window == incr.first && ev.xproperty.atom == incr.second) {
        // TooLargeInPieces never ends; PiecesStop goes silent after two pieces.
        if (c.fault == Fault::PiecesStop && pieces_sent >= 2) return;
        XChangeProperty(d, incr.first, incr.second, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
        ++pieces_sent;
        XFlush(d);
      }
    });
    const std::int64_t before = pb::change_count();
    owner.start([&](::Display* d, ::Window w) { XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime); });
    ASSERT_TRUE(wait_until([&] { return pb::change_count() != before; }));
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    const auto text = pb::PlainClipboard::open(&error)->get_text(&error);
    EXPECT_EQ(text.has_value(), c.text) << (text ? std::string(text->view().substr(0, 20)) : error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the read gave up in its own time";
    if (c.fault == Fault::PiecesStop) {
      EXPECT_EQ(pieces_sent.load(), 2);
    }
    // Refused unread: the one piece is the answer to the reader's last delete.
    if (c.fault == Fault::TooLargeClaimed) {
      EXPECT_LE(pieces_sent.load(), 1);
    }
  }
}

// A clipboard manager of the test's own: it answers SAVE_TARGETS by taking the plain text and
// the selection itself, and serves that text from then on.
class Manager {
 public:
  Manager()
      : peer_([this](::Display* d, ::Window w, XEvent& ev) { event(d, w, ev); }) {}
  void start() {
    peer_.start([](::Display* d, ::Window w) {
      XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD_MANAGER", False), w, CurrentTime);
    });
  }
  std::atomic<bool> saved{false};

 private:
  void event(::Display* d, ::Window w, XEvent& ev) {
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom targets = XInternAtom(d, "TARGETS", False), keep = XInternAtom(d, "KEPT", False);
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      if (r.selection == XInternAtom(d, "CLIPBOARD_MANAGER", False) &&
          r.target == XInternAtom(d, "SAVE_TARGETS", False)) {
        saving_ = r;
        XConvertSelection(d, clipboard, utf8, keep, w, r.time);
        XFlush(d);
        return;
      }
      if (r.selection == clipboard && r.target == targets) {
        const Atom list[] = {targets, utf8};
        XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
        notify(d, r, r.property);
      } else if (r.selection == clipboard && r.target == utf8) {
        XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        notify(d, r, r.property);
      } else {
        notify(d, r, None);
      }
    } else if (ev.type == SelectionNotify && ev.xselection.selection == clipboard && ev.xselection.property == keep) {
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, w, keep, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
      if (data) {
        text_.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      XSetSelectionOwner(d, clipboard, w, CurrentTime);
      notify(d, saving_, saving_.property);
      saved = true;
    }
  }
  Peer peer_;
  XSelectionRequestEvent saving_{};
  std::string text_;
};

TEST_F(X11Clipboard, TheContentOutlivesTheProcessInAClipboardManager) {
  // The copying process is a child of its own, which quits after the hand-over. It is forked
  // while this process has no other thread, and starts once the manager runs.
  pb::use_in_process();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[1]);
    char go = 0;
    int status = 1;
    if (read(ready[0], &go, 1) == 1 && !pb::use_x11() &&
        !pb::PlainClipboard::open(nullptr)->set_text("kept after quit", false)) {
      pb::hand_over();
      status = 0;
    }
    pb::use_in_process();
    _exit(status);
  }
  close(ready[0]);
  Manager manager;
  manager.start();
  ASSERT_EQ(write(ready[1], "g", 1), 1);
  close(ready[1]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(manager.saved) << "the manager took the content before the process ended";
  EXPECT_EQ(output_of("xclip -o -selection clipboard"), "kept after quit");
}

TEST_F(X11Clipboard, WithoutAManagerTheHandOverReturnsAtOnce) {
  ASSERT_FALSE(pb::PlainClipboard::open(nullptr)->set_text("not kept", false));
  const auto started = std::chrono::steady_clock::now();
  pb::hand_over();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(output_of("xclip -o -selection clipboard"), "not kept") << "still ours while the process runs";
}

}  // namespace
