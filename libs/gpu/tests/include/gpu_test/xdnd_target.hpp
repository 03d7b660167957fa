#pragma once
// An XDND drop target of a test's own, on its own connection and thread: a window at
// (300, 100)-(500, 300) that accepts (or refuses) a drag, converts its uri-list and its text,
// then ends the drop with XdndFinished.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace gpu_test {

inline void client_message(::Display* d, Window to, Atom type, std::array<long, 5> l) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
  XSendEvent(d, to, False, NoEventMask, &ev);
  XFlush(d);
}

struct XdndTarget {
  std::mutex mutex;
  std::string uris, text;
  std::atomic<bool> entered{false}, accept{true}, finished{false}, left{false};
  std::atomic<bool> stop{false};
  std::thread thread;
  Window window = 0;

  void start() {
    ::Display* d = XOpenDisplay(nullptr);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window = XCreateWindow(d, DefaultRootWindow(d), 300, 100, 200, 200, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect, &attrs);
    const long version = 5;
    XChangeProperty(d, window, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XMapRaised(d, window);
    XSync(d, False);
    thread = std::thread([this, d] { run(d); });
  }
  void run(::Display* d) {
    const Atom position = XInternAtom(d, "XdndPosition", False), drop = XInternAtom(d, "XdndDrop", False);
    const Atom enter = XInternAtom(d, "XdndEnter", False), copy = XInternAtom(d, "XdndActionCopy", False);
    const Atom selection = XInternAtom(d, "XdndSelection", False), uri_list = XInternAtom(d, "text/uri-list", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), got = XInternAtom(d, "GOT", False);
    Window source = 0;
    Time drop_time = CurrentTime;
    int conversions = 0;
    while (!stop) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == enter) {
          entered = true;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndLeave", False)) {
          left = true;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == position) {
          source = static_cast<Window>(ev.xclient.data.l[0]);
          client_message(d, source, XInternAtom(d, "XdndStatus", False),
                         {static_cast<long>(window), accept ? 1L : 0L, 0, 0, accept ? static_cast<long>(copy) : 0L});
        } else if (ev.type == ClientMessage && ev.xclient.message_type == drop) {
          drop_time = static_cast<Time>(ev.xclient.data.l[2]);
          XConvertSelection(d, selection, uri_list, got, window, drop_time);
          XFlush(d);
        } else if (ev.type == SelectionNotify && ev.xselection.property == got) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, window, got, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after, &data);
          {
            std::lock_guard lock(mutex);
            (conversions == 0 ? uris : text) = data ? std::string(reinterpret_cast<char*>(data), n) : "";
          }
          if (data) XFree(data);
          if (++conversions == 1) {
            XConvertSelection(d, selection, utf8, got, window, drop_time);
            XFlush(d);
          } else {
            client_message(d, source, XInternAtom(d, "XdndFinished", False),
                           {static_cast<long>(window), 1, static_cast<long>(copy), 0, 0});
            finished = true;
          }
        }
      }
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 20);
    }
    XCloseDisplay(d);
  }
  ~XdndTarget() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

}  // namespace gpu_test
