// XDND client messages from a lying client to the framework's drop target, on a real X
// server (an Xvfb of the fuzzer's own unless DISPLAY names one). Each input is a run of
// messages: sent to the target's proxy as any program would, or handed over as if they had
// reached a framework window on SDL's connection. Their words name real and made-up windows
// and atoms. After each run a well-formed drag must still be answered.
#include "x11/drop_target.hpp"

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct World {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0, window = 0, source = 0, proxy = 0;
  std::array<xcb_atom_t, 12> atoms{};
  std::unique_ptr<platform::x11::drop_target::Target> target;
  std::atomic<int> news{0};
};
World* world = nullptr;

enum A { ENTER, POSITION, LEAVE, DROP, STATUS, FINISHED, TYPE_LIST, PROXY, URI_LIST, UTF8, PNG, COPY };
constexpr const char* NAMES[] = {"XdndEnter", "XdndPosition",  "XdndLeave",   "XdndDrop",   "XdndStatus",
                                 "XdndFinished", "XdndTypeList", "XdndProxy", "text/uri-list", "UTF8_STRING",
                                 "image/png",    "XdndActionCopy"};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  free(r);
  return a;
}

// Starts an Xvfb on a free display when none is named; it ends with the fuzzer.
void ensure_display() {
  if (const char* d = std::getenv("DISPLAY"); d && *d) return;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "xdnd_fuzz: Xvfb did not start\n");
    std::abort();
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  static pid_t server = pid;
  std::atexit([] { kill(server, SIGTERM); });
}

void send(xcb_window_t to, xcb_window_t window, xcb_atom_t type, const std::uint32_t (&l)[5]) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = window;
  m.type = type;
  for (int i = 0; i < 5; ++i) m.data.data32[i] = l[i];
  xcb_send_event(world->c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

// Waits for the target's XdndStatus to the source; the other events are dropped.
bool status_came(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  xcb_flush(world->c);
  while (Clock::now() < until) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(world->c)) {
      const bool status = (ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                          reinterpret_cast<xcb_client_message_event_t*>(ev)->type == world->atoms[STATUS];
      free(ev);
      if (status) return true;
    }
    if (xcb_connection_has_error(world->c)) return false;
    pollfd p{xcb_get_file_descriptor(world->c), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

// A word of a message: one of the ids that matter, or the input's own value.
std::uint32_t word(const std::uint8_t*& at, const std::uint8_t* end) {
  if (end - at < 1) return 0;
  const std::uint8_t tag = *at++;
  switch (tag & 0x0F) {
    case 0: return world->source;
    case 1: return world->window;
    case 2: return world->root;
    case 3: return world->proxy;
    case 4: return 0x7fff0001;  // no window
    case 5: return 0x7ffffff0;  // no atom
    case 6: return world->atoms[URI_LIST];
    case 7: return world->atoms[UTF8];
    case 8: return world->atoms[PNG];
    case 9: return world->atoms[COPY];
    case 10: return (5u << 24) | (tag >> 4 & 1);  // a version and the type-list bit
    default: break;
  }
  std::uint32_t v = 0;
  const std::size_t n = std::min<std::ptrdiff_t>(end - at, 4);
  std::memcpy(&v, at, n);
  at += n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ensure_display();
  world = new World;
  int screen = 0;
  world->c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(world->c)) std::abort();
  world->root = xcb_setup_roots_iterator(xcb_get_setup(world->c)).data->root;
  for (std::size_t i = 0; i < world->atoms.size(); ++i) world->atoms[i] = intern(world->c, NAMES[i]);
  // The framework's window, and the lying client's own.
  for (xcb_window_t* w : {&world->window, &world->source}) {
    *w = xcb_generate_id(world->c);
    xcb_create_window(world->c, XCB_COPY_FROM_PARENT, *w, world->root, 0, 0, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  xcb_map_window(world->c, world->window);
  const xcb_atom_t types[] = {world->atoms[UTF8], 0x7ffffff0, world->atoms[PNG]};
  xcb_change_property(world->c, XCB_PROP_MODE_REPLACE, world->source, world->atoms[TYPE_LIST], XCB_ATOM_ATOM, 32, 3,
                      types);
  platform::x11::drop_target::Options options;
  options.step_timeout = std::chrono::milliseconds(20);
  options.total_timeout = std::chrono::milliseconds(60);
  auto target = platform::x11::drop_target::Target::open([](platform::x11::drop_target::News) { ++world->news; },
                                                         [] { return false; }, options);
  if (!target) {
    std::fprintf(stderr, "xdnd_fuzz: %s\n", target.error().c_str());
    std::abort();
  }
  world->target = std::move(*target);
  world->target->adopt(world->window);
  xcb_flush(world->c);
  // The proxy the target named on the window.
  for (int tries = 0; tries < 200 && !world->proxy; ++tries) {
    auto* r = xcb_get_property_reply(
        world->c, xcb_get_property(world->c, 0, world->window, world->atoms[PROXY], XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (r && xcb_get_property_value_length(r) == 4) world->proxy = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    free(r);
    if (!world->proxy) usleep(10'000);
  }
  if (!world->proxy) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* at = data;
  const std::uint8_t* end = data + size;
  for (int n = 0; n < 24 && end - at >= 2; ++n) {
    const std::uint8_t how = *at++;
    const xcb_atom_t type = (how & 7) < 6 ? world->atoms[how & 7] : word(at, end);
    const bool handed = (how & 8) != 0;
    const xcb_window_t window = (how & 16) ? word(at, end) : world->window;
    std::uint32_t l[5];
    for (auto& v : l) v = word(at, end);
    if (handed) {
      xcb_client_message_event_t m{};
      m.response_type = XCB_CLIENT_MESSAGE | ((how & 32) ? 0x80 : 0);
      m.format = (how & 64) ? 8 : 32;
      m.window = window;
      m.type = type;
      for (int i = 0; i < 5; ++i) m.data.data32[i] = l[i];
      std::array<std::uint8_t, 32> bytes{};
      std::memcpy(bytes.data(), &m, bytes.size());
      world->target->hand(bytes);
    } else {
      send(world->proxy, window, type, l);
    }
  }
  // A well-formed drag over the window is still answered.
  const std::uint32_t enter[5] = {world->source, 5u << 24, world->atoms[UTF8], 0, 0};
  const std::uint32_t position[5] = {world->source, 0, (60u << 16) | 50, 0, world->atoms[COPY]};
  const std::uint32_t leave[5] = {world->source, 0, 0, 0, 0};
  send(world->proxy, world->window, world->atoms[ENTER], enter);
  send(world->proxy, world->window, world->atoms[POSITION], position);
  if (!status_came(std::chrono::milliseconds(5000))) {
    std::fprintf(stderr, "property broken: the drop target no longer answers a drag\n");
    std::abort();
  }
  send(world->proxy, world->window, world->atoms[LEAVE], leave);
  xcb_flush(world->c);
  return 0;
}
