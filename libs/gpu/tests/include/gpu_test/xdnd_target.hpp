#pragma once
// An XDND drop target of a test's own, on its own connection and thread: a window at
// (300, 100)-(500, 300) that accepts (or refuses) a drag, converts its uri-list and its text,
// then ends the drop with XdndFinished; and a drag source that drops its offers on a window
// through the window's XdndProxy.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Waits on an Xlib connection for an event `match` accepts, handing the others to `other`.
template <class Match, class Other>
bool next_event(::Display* d, XEvent& ev, Match&& match, Other&& other,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (match(ev)) return true;
      other(ev);
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return false;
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

// A drag source of the test's own that speaks to a window's XdndProxy, as other programs do,
// and serves its offers: whole, or by INCR in pieces (never sent when it stalls).
struct XdndSource {
  std::vector<std::pair<std::string, std::string>> offers;  // type, data
  bool incr = false, stall = false;
  int x = 60, y = 50;  // where on the root the drag is dropped
  long claim = -1;  // the size an INCR transfer claims, when not its own
  std::size_t piece = 256 << 10;  // an INCR piece's size
  bool accepted = false, finished = false, success = false;
  int pieces = 0;  // INCR pieces written

  void run(Window target) {
    ::Display* d = XOpenDisplay(nullptr);
    const Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False), incr_atom = XInternAtom(d, "INCR", False);
    const Atom status = XInternAtom(d, "XdndStatus", False), finished_atom = XInternAtom(d, "XdndFinished", False);
    XSetSelectionOwner(d, selection, self, CurrentTime);
    // The proxy names itself; the messages go to it and still name the window.
    Window proxy = target;
    {
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, target, XInternAtom(d, "XdndProxy", False), 0, 1, False, XA_WINDOW, &type, &format,
                             &n, &after, &data) == Success && data) {
        if (n == 1) proxy = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
      }
    }
    const auto message = [&](const char* name, std::array<long, 5> l) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target;
      ev.xclient.message_type = XInternAtom(d, name, False);
      ev.xclient.format = 32;
      for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
      XSendEvent(d, proxy, False, NoEventMask, &ev);
      XFlush(d);
    };
    struct Piecewise {
      Window requestor;
      Atom property, type;
      std::string data;
      std::size_t at = 0;
    };
    std::vector<Piecewise> outgoing;
    const auto serve = [&](XEvent& ev) {
      if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
        for (auto& o : outgoing) {
          if (o.requestor != ev.xproperty.window || o.property != ev.xproperty.atom || stall) continue;
          const std::size_t n = std::min<std::size_t>(piece, o.data.size() - o.at);
          XChangeProperty(d, o.requestor, o.property, o.type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(o.data.data() + o.at), static_cast<int>(n));
          o.at += n;
          ++pieces;
          XFlush(d);
        }
        return;
      }
      if (ev.type != SelectionRequest) return;
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, None, r.time};
      for (const auto& [type, data] : offers) {
        if (XInternAtom(d, type.c_str(), False) != r.target) continue;
        if (incr) {
          const long size = claim >= 0 ? claim : static_cast<long>(data.size());
          XSelectInput(d, r.requestor, PropertyChangeMask);
          XChangeProperty(d, r.requestor, r.property, incr_atom, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          outgoing.push_back({r.requestor, r.property, r.target, data});
        } else {
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        }
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    };
    std::vector<Atom> types;
    for (const auto& o : offers) types.push_back(XInternAtom(d, o.first.c_str(), False));
    XChangeProperty(d, self, XInternAtom(d, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    message("XdndEnter", {static_cast<long>(self), (5L << 24) | 1, 0, 0, 0});
    message("XdndPosition", {static_cast<long>(self), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
                             static_cast<long>(XInternAtom(d, "XdndActionCopy", False))});
    XEvent ev;
    if (next_event(d, ev, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == status; },
                   serve)) {
      accepted = (ev.xclient.data.l[1] & 1) != 0;
      message("XdndDrop", {static_cast<long>(self), 0, CurrentTime, 0, 0});
      finished = next_event(
          d, ev, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == finished_atom; }, serve,
          std::chrono::milliseconds(30000));
      success = finished && (ev.xclient.data.l[1] & 1) != 0;
    }
    XCloseDisplay(d);
  }
};

}  // namespace gpu_test
