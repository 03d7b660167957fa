// A small X client for the desktop tests: one top-level window with the title, class, type,
// transient-for and size hints given on the command line. It prints the window's id once
// the window is mapped, answers WM_DELETE_WINDOW by leaving, and otherwise waits.
//   velloran_x11_test_client [--title T] [--class instance,Class] [--type normal|dialog|utility|dock]
//                            [--transient-for ID] [--geometry WxH+X+Y] [--min WxH] [--max WxH] [--step WxH]
//                            [--no-pid] [--title-bytes N] [--lying] [--icon WxH] [--no-position]
//                            [--fullscreen] [--windows N] [--big-titles K] [--transient-cycle]
//                            [--pid P] [--state-atoms A,B,...] [--retitle N] [--map-each]
// --windows makes N windows in the one client (ids printed is the first, once all are mapped);
// --big-titles gives windows 2 to K + 1 a title of --title-bytes bytes (10 MiB without it).
// --transient-for takes "self", "root" or an id; --transient-cycle makes two windows each
// transient for the other. --pid states P as _NET_WM_PID; --state-atoms sets _NET_WM_STATE
// to those raw atom numbers. --retitle writes the big titles again N times once every window
// is mapped, each time a little different, while others read them. --map-each maps each
// window as soon as it is made, before the next one.
//   velloran_x11_test_client --claim-wm NAME [--on ID]
// With --claim-wm it maps nothing: it claims to be the window manager called NAME through
// _NET_SUPPORTING_WM_CHECK, prints its check window's id and waits until it is stopped. With
// --on the check window is another client's window ID, which it writes the claim onto.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool size_of(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2; }

}  // namespace

int main(int argc, char** argv) {
  std::string title = "test client";
  std::string instance = "testclient";
  std::string klass = "TestClient";
  std::string type;
  unsigned long transient_for = 0;
  std::string transient_word;
  int windows = 1, big_titles = 0, retitles = 0;
  bool transient_cycle = false;
  bool map_each = false;
  long stated_pid = -1;
  std::vector<long> state_atoms;
  int x = 10, y = 10, w = 200, h = 150;
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0, step_w = 0, step_h = 0;
  bool pid = true;
  bool lying = false;
  bool placed = true;  // the geometry's position is the user's (USPosition)
  bool full = false;   // mapped in full screen, as EWMH has a client ask before it maps
  long title_bytes = -1;
  int icon_w = 0, icon_h = 0;
  std::string claim;
  unsigned long claim_on = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--title") {
      title = next;
      ++i;
    } else if (arg == "--class") {
      std::string v = next;
      auto comma = v.find(',');
      instance = v.substr(0, comma);
      klass = comma == std::string::npos ? v : v.substr(comma + 1);
      ++i;
    } else if (arg == "--type") {
      type = next;
      ++i;
    } else if (arg == "--transient-for") {
      transient_word = next;
      transient_for = std::strtoul(next, nullptr, 0);
      ++i;
    } else if (arg == "--windows") {
      windows = std::max(1, std::atoi(next));
      ++i;
    } else if (arg == "--big-titles") {
      big_titles = std::atoi(next);
      ++i;
    } else if (arg == "--retitle") {
      retitles = std::atoi(next);
      ++i;
    } else if (arg == "--map-each") {
      map_each = true;
    } else if (arg == "--transient-cycle") {
      transient_cycle = true;
    } else if (arg == "--pid") {
      stated_pid = std::strtol(next, nullptr, 10);
      ++i;
    } else if (arg == "--state-atoms") {
      for (const char* p = next; *p;) {
        char* end = nullptr;
        state_atoms.push_back(static_cast<long>(std::strtoul(p, &end, 0)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
      }
      ++i;
    } else if (arg == "--geometry") {
      std::sscanf(next, "%dx%d+%d+%d", &w, &h, &x, &y);
      ++i;
    } else if (arg == "--min") {
      size_of(next, min_w, min_h);
      ++i;
    } else if (arg == "--max") {
      size_of(next, max_w, max_h);
      ++i;
    } else if (arg == "--step") {
      size_of(next, step_w, step_h);
      ++i;
    } else if (arg == "--no-pid") {
      pid = false;
    } else if (arg == "--fullscreen") {
      full = true;
    } else if (arg == "--no-position") {
      placed = false;
    } else if (arg == "--lying") {
      lying = true;
    } else if (arg == "--title-bytes") {
      title_bytes = std::strtol(next, nullptr, 10);
      ++i;
    } else if (arg == "--claim-wm") {
      claim = next;
      ++i;
    } else if (arg == "--on") {
      claim_on = std::strtoul(next, nullptr, 0);
      ++i;
    } else if (arg == "--icon") {
      size_of(next, icon_w, icon_h);
      ++i;
    }
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const Window root = DefaultRootWindow(d);
  if (!claim.empty()) {
    Window check = claim_on ? claim_on : XCreateSimpleWindow(d, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    XChangeProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(claim.data()),
                    static_cast<int>(claim.size()));
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    XSync(d, False);
    std::printf("0x%lx\n", check);
    std::fflush(stdout);
    for (;;) pause();
  }
  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(d, DefaultScreen(d));
  attrs.event_mask = StructureNotifyMask | ExposureMask;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (title_bytes >= 0) title.assign(static_cast<std::size_t>(title_bytes), 'x');
  std::string big(static_cast<std::size_t>(title_bytes >= 0 ? title_bytes : 10L << 20), 'y');
  std::vector<Window> made;
  for (int n = 0; n < windows; ++n) {
    Window win = XCreateWindow(d, root, x + 4 * n, y + 4 * n, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    made.push_back(win);
    const std::string& own = n >= 1 && n <= big_titles ? big : title;
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(own.data()), static_cast<int>(own.size()));
    XChangeProperty(d, win, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(own.data()), static_cast<int>(own.size()));
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(d, win, &hint);
    if (pid) {
      long p = stated_pid >= 0 ? stated_pid : getpid();
      XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&p), 1);
    }
    if (!state_atoms.empty())
      XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state_atoms.data()), static_cast<int>(state_atoms.size()));
    if (!type.empty()) {
      std::string name = "_NET_WM_WINDOW_TYPE_";
      for (char ch : type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      Atom t = XInternAtom(d, name.c_str(), False);
      XChangeProperty(d, win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&t), 1);
    }
    if (full) {
      Atom state = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    if (transient_word == "self") XSetTransientForHint(d, win, win);
    else if (transient_word == "root") XSetTransientForHint(d, win, root);
    else if (transient_for) XSetTransientForHint(d, win, transient_for);
    XSizeHints* sizes = XAllocSizeHints();
    sizes->flags = placed ? USPosition | USSize : USSize;
    sizes->x = x + 4 * n;
    sizes->y = y + 4 * n;
    if (min_w > 0) {
      sizes->flags |= PMinSize;
      sizes->min_width = min_w;
      sizes->min_height = min_h;
    }
    if (max_w > 0) {
      sizes->flags |= PMaxSize;
      sizes->max_width = max_w;
      sizes->max_height = max_h;
    }
    if (step_w > 0) {
      sizes->flags |= PResizeInc;
      sizes->width_inc = step_w;
      sizes->height_inc = step_h;
    }
    XSetWMNormalHints(d, win, sizes);
    XFree(sizes);
    if (map_each) XMapWindow(d, win);
  }
  if (transient_cycle && made.size() >= 2) {
    XSetTransientForHint(d, made[0], made[1]);
    XSetTransientForHint(d, made[1], made[0]);
  }
  const Window win = made.front();
  if (lying) {
    // Properties of the wrong type, format and length.
    long bogus[3] = {1, 2, 3};
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(bogus), 3);
    XChangeProperty(d, win, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(bogus), 3);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("dialog"), 6);
    XChangeProperty(d, win, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(bogus), 3);
  }
  if (icon_w > 0) {
    // A header that claims more pixels than follow.
    std::vector<long> icon = {icon_w, icon_h, 0, 0, 0, 0};
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
  }
  Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (Window each : made) {
    XSetWMProtocols(d, each, &wm_delete, 1);
    if (!map_each) XMapWindow(d, each);
  }
  bool announced = false;
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify && !announced && --windows == 0) {
      std::printf("0x%lx\n", win);
      std::fflush(stdout);
      announced = true;
      for (int round = 0; round < retitles; ++round) {
        big[static_cast<std::size_t>(round) % big.size()] = static_cast<char>('a' + round % 26);
        for (int n = 1; n <= big_titles && n < static_cast<int>(made.size()); ++n) {
          XChangeProperty(d, made[static_cast<std::size_t>(n)], XInternAtom(d, "_NET_WM_NAME", False), utf8, 8,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(big.data()),
                          static_cast<int>(big.size()));
          XChangeProperty(d, made[static_cast<std::size_t>(n)], XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(big.data()), static_cast<int>(big.size()));
        }
        XFlush(d);
      }
    } else if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
      break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
