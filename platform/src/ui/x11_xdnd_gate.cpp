#include "x11_xdnd_gate.hpp"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace platform::ui::x11::xdnd_gate {
namespace {

using WireToEvent = Bool (*)(::Display*, XEvent*, xEvent*);

struct Gate {
  std::mutex mutex;
  ::Display* display = nullptr;
  WireToEvent original = nullptr;
  Atom messages[4] = {};
  std::function<void(const std::array<std::uint8_t, 32>&)> hand;
};
// Never destroyed: Xlib may convert an event while the process ends.
Gate& gate() {
  static auto* g = new Gate;
  return *g;
}

// Runs inside Xlib's read, with the display locked: nothing here may speak to the server.
Bool client_message(::Display* display, XEvent* out, xEvent* wire) {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  WireToEvent original = g.original;
  if (display != g.display || !original) return False;
  if (!original(display, out, wire)) return False;
  const XClientMessageEvent& m = out->xclient;
  bool xdnd = false;
  for (Atom a : g.messages) xdnd = xdnd || (a != None && m.message_type == a);
  if (!xdnd) return True;
  if (m.format == 32 && g.hand) {
    std::array<std::uint8_t, 32> bytes{};
    static_assert(sizeof(xEvent) == 32);
    std::memcpy(bytes.data(), wire, bytes.size());
    auto hand = g.hand;
    lock.unlock();
    hand(bytes);
  }
  return False;
}

}  // namespace

void install(::_XDisplay* display, std::function<void(const std::array<std::uint8_t, 32>&)> hand) {
  if (!display) return;
  Atom atoms[4] = {};
  char* names[4] = {const_cast<char*>("XdndEnter"), const_cast<char*>("XdndPosition"), const_cast<char*>("XdndLeave"),
                    const_cast<char*>("XdndDrop")};
  if (!XInternAtoms(display, names, 4, False, atoms)) std::memset(atoms, 0, sizeof atoms);
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.display = display;
    std::memcpy(g.messages, atoms, sizeof atoms);
    g.hand = std::move(hand);
  }
  WireToEvent previous = XESetWireToEvent(display, ClientMessage, client_message);
  std::lock_guard lock(g.mutex);
  if (previous != client_message) g.original = previous;
}

void release() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  g.hand = nullptr;
}

}  // namespace platform::ui::x11::xdnd_gate
