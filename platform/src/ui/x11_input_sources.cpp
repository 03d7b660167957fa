#include <platform/ui/x11_keyboard.hpp>

#include "x11_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <unicode/normalizer2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui::x11 {
namespace {

// The layout data: a tag, then per virtual key code the keysyms without and with Shift.
constexpr std::array<std::uint8_t, 4> TAG = {'x', 'k', 'b', '1'};
constexpr std::size_t DATA_SIZE = TAG.size() + MAC_KEY_COUNT * 2 * 4;
constexpr tis::OSStatus PARAM_ERROR = -50;

struct Dead {
  KeySym sym;
  char32_t spacing;    // what the key shows alone
  char32_t combining;  // what it puts on the next character
};
constexpr Dead DEAD_KEYS[] = {
    {XK_dead_grave, U'`', 0x300},       {XK_dead_acute, 0xB4, 0x301},     {XK_dead_circumflex, U'^', 0x302},
    {XK_dead_tilde, U'~', 0x303},       {XK_dead_macron, 0xAF, 0x304},    {XK_dead_breve, 0x2D8, 0x306},
    {XK_dead_abovedot, 0x2D9, 0x307},   {XK_dead_diaeresis, 0xA8, 0x308}, {XK_dead_abovering, 0x2DA, 0x30A},
    {XK_dead_doubleacute, 0x2DD, 0x30B}, {XK_dead_caron, 0x2C7, 0x30C},   {XK_dead_cedilla, 0xB8, 0x327},
    {XK_dead_ogonek, 0x2DB, 0x328},
};

const Dead* dead_of(KeySym sym) {
  for (const Dead& d : DEAD_KEYS)
    if (d.sym == sym) return &d;
  return nullptr;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get_u32(const std::vector<std::uint8_t>& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}

void put_utf16(std::vector<std::uint16_t>& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<std::uint16_t>(c));
  }
}

// The layout names of the session's groups ("us", "de(nodeadkeys)") as the server was
// configured; empty when it does not say.
std::vector<std::string> group_layouts(::Display* display) {
  std::vector<std::string> out;
  const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
  if (names == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type, &format,
                         &count, &after, &data) != Success || data == nullptr) {
    return out;
  }
  // Rules, model, layouts, variants and options, each ended by a NUL.
  std::vector<std::string> fields;
  std::string field;
  for (unsigned long i = 0; i < count; ++i) {
    if (data[i] == 0) {
      fields.push_back(std::exchange(field, {}));
    } else {
      field += static_cast<char>(data[i]);
    }
  }
  if (!field.empty()) fields.push_back(field);
  XFree(data);
  const auto split = [](const std::string& s) {
    std::vector<std::string> parts{std::string()};
    for (char c : s) {
      if (c == ',') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    return parts;
  };
  if (fields.size() < 3 || fields[2].empty()) return out;
  const auto layouts = split(fields[2]);
  const auto variants = fields.size() > 3 ? split(fields[3]) : std::vector<std::string>{};
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    std::string name = layouts[i];
    if (i < variants.size() && !variants[i].empty()) name += "(" + variants[i] + ")";
    out.push_back(std::move(name));
  }
  return out;
}

class Layouts final : public tis::InputSources {
 public:
  Layouts(::Display* display, int xkb_event) : display_(display), xkb_event_(xkb_event) {
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask);
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    // The layout names are a root property, written after the keymap itself.
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    rules_names_ = XInternAtom(display_, "_XKB_RULES_NAMES", False);
    XFlush(display_);
  }
  ~Layouts() override { XCloseDisplay(display_); }
  Layouts(const Layouts&) = delete;
  Layouts& operator=(const Layouts&) = delete;

  tis::SourceRef copy_current_keyboard_input_source() override { return copy(false); }
  tis::SourceRef copy_current_keyboard_layout_input_source() override { return copy(false); }
  tis::SourceRef copy_current_ascii_capable_keyboard_layout_input_source() override { return copy(true); }
  void release(tis::SourceRef source) override {
    std::lock_guard lock(mutex_);
    refs_.erase(source);
  }
  tis::IdProperty input_source_id(tis::SourceRef source) override {
    std::lock_guard lock(mutex_);
    auto it = refs_.find(source);
    if (it == refs_.end()) return std::monostate{};
    return it->second.id;
  }
  std::optional<std::shared_ptr<const tis::LayoutData>> unicode_key_layout_data(tis::SourceRef source) override {
    std::lock_guard lock(mutex_);
    auto it = refs_.find(source);
    if (it == refs_.end()) return std::nullopt;
    return it->second.data;
  }
  // The table is by position, so the physical keyboard's type changes nothing.
  std::uint32_t keyboard_type() override { return 40; }

  tis::TranslateResult key_translate(const tis::LayoutData& layout, std::uint16_t key_code, std::uint16_t key_action,
                                     std::uint32_t modifier_key_state, std::uint32_t, std::uint32_t options,
                                     std::uint32_t& dead_key_state, std::uint32_t max_length) override {
    tis::TranslateResult r;
    if (layout.null_bytes || layout.bytes.size() != DATA_SIZE ||
        !std::equal(TAG.begin(), TAG.end(), layout.bytes.begin())) {
      r.status = PARAM_ERROR;
      return r;
    }
    if (key_code >= MAC_KEY_COUNT || key_action == 1 /* key up */) return r;
    const bool shift = (modifier_key_state & tis::MODIFIER_STATE_SHIFT) != 0;
    const auto sym = static_cast<KeySym>(get_u32(layout.bytes, TAG.size() + (key_code * 2u + (shift ? 1 : 0)) * 4));
    std::vector<std::uint16_t> units;
    const bool display = key_action == tis::KEY_ACTION_DISPLAY;
    const bool no_dead = display || (options & tis::TRANSLATE_NO_DEAD_KEYS) != 0;
    if (const Dead* dead = dead_of(sym)) {
      if (no_dead) {
        put_utf16(units, dead->spacing);
      } else if (dead_key_state != 0) {
        // A second dead key ends the first: both show.
        if (const Dead* first = dead_by_state(dead_key_state)) put_utf16(units, first->spacing);
        put_utf16(units, dead->spacing);
        dead_key_state = 0;
      } else {
        dead_key_state = static_cast<std::uint32_t>(sym);
      }
    } else if (sym != NoSymbol) {
      const char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
      if (c != 0) {
        const Dead* pending = no_dead ? nullptr : dead_by_state(dead_key_state);
        dead_key_state = no_dead ? dead_key_state : 0;
        if (pending) {
          const UChar32 composed = compose(c, pending->combining);
          if (composed >= 0) {
            put_utf16(units, static_cast<char32_t>(composed));
          } else {
            put_utf16(units, pending->spacing);
            put_utf16(units, c);
          }
        } else {
          put_utf16(units, c);
        }
      }
    }
    r.length = static_cast<std::uint32_t>(units.size());
    units.resize(std::min<std::size_t>(units.size(), max_length));
    r.units = std::move(units);
    return r;
  }

 private:
  struct Source {
    std::string id;
    std::shared_ptr<const tis::LayoutData> data;
  };

  static const Dead* dead_by_state(std::uint32_t state) {
    return state == 0 ? nullptr : dead_of(static_cast<KeySym>(state));
  }
  static UChar32 compose(char32_t base, char32_t combining) {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error) || nfc == nullptr) return -1;
    return nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(combining));
  }

  tis::SourceRef copy(bool ascii) {
    std::lock_guard lock(mutex_);
    refresh();
    const Source& source = ascii ? ascii_ : current_;
    if (!source.data) return 0;
    const tis::SourceRef ref = next_ref_++;
    refs_.emplace(ref, source);
    return ref;
  }

  // Reads the server's news without waiting; builds the sources again after any change.
  void refresh() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == xkb_event_ || (event.type == PropertyNotify && event.xproperty.atom == rules_names_))
        stale_ = true;
    }
    if (!stale_) return;
    stale_ = false;
    keys_ = read_key_map(display_);
    current_ = {};
    ascii_ = {};
    XkbDescPtr xkb = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (xkb == nullptr) return;
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    const auto layouts = group_layouts(display_);
    const int groups = std::clamp(static_cast<int>(layouts.size()), 1, XkbNumKbdGroups);
    const int active = std::min<int>(state.group, groups - 1);
    current_ = build(xkb, active, layouts);
    // The ASCII-capable layout: the active one when its letter keys type a to z, else the
    // first group that does.
    ascii_ = types_ascii(*current_.data) ? current_ : Source{};
    for (int g = 0; g < groups && !ascii_.data; ++g) {
      if (g == active) continue;
      Source other = build(xkb, g, layouts);
      if (types_ascii(*other.data)) ascii_ = std::move(other);
    }
    if (!ascii_.data) ascii_ = current_;
    XkbFreeKeyboard(xkb, 0, True);
  }

  Source build(XkbDescPtr xkb, int group, const std::vector<std::string>& layouts) const {
    auto data = std::make_shared<tis::LayoutData>();
    data->bytes.assign(TAG.begin(), TAG.end());
    data->bytes.reserve(DATA_SIZE);
    for (std::uint16_t mac = 0; mac < MAC_KEY_COUNT; ++mac) {
      const std::uint8_t code = keys_.x_of[mac];
      for (unsigned mods : {0u, static_cast<unsigned>(ShiftMask)}) {
        KeySym sym = NoSymbol;
        unsigned consumed = 0;
        if (code != 0) XkbTranslateKeyCode(xkb, code, XkbBuildCoreState(mods, group), &consumed, &sym);
        put_u32(data->bytes, static_cast<std::uint32_t>(sym));
      }
    }
    std::string name = static_cast<std::size_t>(group) < layouts.size() ? layouts[static_cast<std::size_t>(group)]
                                                                         : "group" + std::to_string(group + 1);
    return Source{"xkb:" + name, std::move(data)};
  }

  static bool types_ascii(const tis::LayoutData& data) {
    static constexpr std::uint16_t LETTERS[] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22,
                                                0x26, 0x28, 0x25, 0x2E, 0x2D, 0x1F, 0x23, 0x0C, 0x0F,
                                                0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
    for (std::uint16_t mac : LETTERS) {
      const std::uint32_t sym = get_u32(data.bytes, TAG.size() + mac * 2u * 4);
      if (sym < XK_a || sym > XK_z) return false;
    }
    return true;
  }

  ::Display* display_;
  const int xkb_event_;
  Atom rules_names_ = None;
  std::mutex mutex_;
  bool stale_ = true;
  KeyMap keys_;
  Source current_, ascii_;
  std::map<tis::SourceRef, Source> refs_;
  tis::SourceRef next_ref_ = 1;
};

}  // namespace

std::unique_ptr<tis::InputSources> open_input_sources(const char* display_name) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  int reason = 0;
  ::Display* display = XkbOpenDisplay(display_name, &event, &error, &major, &minor, &reason);
  if (display == nullptr) return nullptr;
  (void)opcode;
  return std::make_unique<Layouts>(display, event);
}

}  // namespace platform::ui::x11
