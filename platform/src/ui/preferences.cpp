// The input settings source, and the X desktop's answers through its XSETTINGS manager.
#include <platform/ui/preferences.hpp>

#include "x11_errors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::ui::preferences {

namespace {

Preferences* INSTALLED = nullptr;
bool X11_DESKTOP = false;

// Reads the little- or big-endian integers of the property's own byte order.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, bool big) : bytes_(bytes), big_(big) {}
  bool u8(std::uint8_t& out) {
    if (at_ + 1 > bytes_.size()) return false;
    out = bytes_[at_++];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (at_ + 2 > bytes_.size()) return false;
    const std::uint16_t a = bytes_[at_], b = bytes_[at_ + 1];
    out = static_cast<std::uint16_t>(big_ ? (a << 8 | b) : (b << 8 | a));
    at_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    if (at_ + 4 > bytes_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte = bytes_[at_ + (big_ ? i : 3 - i)];
      out = out << 8 | byte;
    }
    at_ += 4;
    return true;
  }
  // `n` bytes as text, then the padding to a multiple of four.
  bool text(std::size_t n, std::string& out) {
    const std::size_t padded = (n + 3) & ~std::size_t{3};
    if (n > bytes_.size() || padded > bytes_.size() - at_) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += padded;
    return true;
  }
  bool skip(std::size_t n) {
    if (n > bytes_.size() - at_) return false;
    at_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_;
  std::size_t at_ = 0;
};

}  // namespace

Preferences& current() {
  if (INSTALLED) return *INSTALLED;
  static X11Preferences desktop;
  static SimPreferences simulated;
  if (X11_DESKTOP) return desktop;
  return simulated;
}

void install(Preferences* source) { INSTALLED = source; }

void use_x11_desktop(bool on) { X11_DESKTOP = on; }

std::optional<std::map<std::string, XSetting>> parse_xsettings(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] > 1) return std::nullopt;
  Reader r(bytes, bytes[0] == 1);
  std::uint32_t serial = 0, count = 0;
  if (!r.skip(4) || !r.u32(serial) || !r.u32(count)) return std::nullopt;
  std::map<std::string, XSetting> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t type = 0, pad = 0;
    std::uint16_t name_length = 0;
    std::string name;
    std::uint32_t last_change = 0;
    if (!r.u8(type) || !r.u8(pad) || !r.u16(name_length) || !r.text(name_length, name) || !r.u32(last_change))
      return std::nullopt;
    switch (type) {
      case 0: {
        std::uint32_t v = 0;
        if (!r.u32(v)) return std::nullopt;
        out[name] = static_cast<std::int32_t>(v);
        break;
      }
      case 1: {
        std::uint32_t length = 0;
        std::string v;
        if (!r.u32(length) || !r.text(length, v)) return std::nullopt;
        out[name] = std::move(v);
        break;
      }
      case 2: {
        std::array<std::uint16_t, 4> c{};
        for (auto& channel : c)
          if (!r.u16(channel)) return std::nullopt;
        out[name] = c;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<std::map<std::string, XSetting>> read_xsettings(void* x_display) {
  auto* display = static_cast<Display*>(x_display);
  if (!display) return std::nullopt;
  const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
  const Atom owner_atom = XInternAtom(display, selection.c_str(), True);
  if (owner_atom == None) return std::nullopt;
  const Window owner = XGetSelectionOwner(display, owner_atom);
  if (owner == None) return std::nullopt;
  const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", True);
  if (settings == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // A manager that went away between the two calls answers BadWindow: no settings then.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const int status = XGetWindowProperty(display, owner, settings, 0, 1 << 20, False, settings, &type, &format,
                                        &items, &after, &data);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (status != Success || !data) return std::nullopt;
  std::optional<std::map<std::string, XSetting>> out;
  if (format == 8 && type == settings) out = parse_xsettings({data, items});
  XFree(data);
  return out;
}

double X11Preferences::double_click_interval() {
  // Only when a display is named: opening none would wait on nothing useful.
  if (const char* name = std::getenv("DISPLAY"); !name || !*name) return DEFAULT_DOUBLE_CLICK_INTERVAL;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return DEFAULT_DOUBLE_CLICK_INTERVAL;
  ::platform::ui::x11::errors::guard(display);
  double interval = DEFAULT_DOUBLE_CLICK_INTERVAL;
  if (const auto s = read_xsettings(display))
    if (const auto it = s->find("Net/DoubleClickTime"); it != s->end())
      if (const auto* ms = std::get_if<std::int32_t>(&it->second); ms && *ms > 0) interval = *ms / 1000.0;
  XCloseDisplay(display);
  return interval;
}

}  // namespace platform::ui::preferences
