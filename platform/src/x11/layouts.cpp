#include "layouts.hpp"

#include <platform/main_loop.hpp>

#include "input_connection.hpp"

#include "xcb_xkb.hpp"
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <unicode/normalizer2.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::x11 {
namespace {

struct KeyName {
  std::string_view xkb;
  std::uint16_t mac;
};

// XKB key positions and the virtual key codes of the same keys (ANSI positions).
constexpr KeyName KEY_NAMES[] = {
    {"TLDE", 0x32}, {"BKSL", 0x2A}, {"AD11", 0x21}, {"AD12", 0x1E}, {"AB08", 0x2B}, {"AE10", 0x1D},
    {"AE01", 0x12}, {"AE02", 0x13}, {"AE03", 0x14}, {"AE04", 0x15}, {"AE05", 0x17}, {"AE06", 0x16},
    {"AE07", 0x1A}, {"AE08", 0x1C}, {"AE09", 0x19}, {"AE12", 0x18}, {"LSGT", 0x0A}, {"AB11", 0x5E},
    {"AE13", 0x5D}, {"AC01", 0x00}, {"AB05", 0x0B}, {"AB03", 0x08}, {"AC03", 0x02}, {"AD03", 0x0E},
    {"AC04", 0x03}, {"AC05", 0x05}, {"AC06", 0x04}, {"AD08", 0x22}, {"AC07", 0x26}, {"AC08", 0x28},
    {"AC09", 0x25}, {"AB07", 0x2E}, {"AB06", 0x2D}, {"AD09", 0x1F}, {"AD10", 0x23}, {"AD01", 0x0C},
    {"AD04", 0x0F}, {"AC02", 0x01}, {"AD05", 0x11}, {"AD07", 0x20}, {"AB04", 0x09}, {"AD02", 0x0D},
    {"AB02", 0x07}, {"AD06", 0x10}, {"AB01", 0x06}, {"AE11", 0x1B}, {"AB09", 0x2F}, {"AC11", 0x27},
    {"AC10", 0x29}, {"AB10", 0x2C}, {"LALT", 0x3A}, {"RALT", 0x3D}, {"BKSP", 0x33}, {"CAPS", 0x39},
    {"COMP", 0x6E}, {"LCTL", 0x3B}, {"RCTL", 0x3E}, {"RTRN", 0x24}, {"LWIN", 0x37}, {"RWIN", 0x36},
    {"LFSH", 0x38}, {"RTSH", 0x3C}, {"SPCE", 0x31}, {"TAB", 0x30},  {"DELE", 0x75}, {"END", 0x77},
    {"HOME", 0x73}, {"INS", 0x72},  {"PGDN", 0x79}, {"PGUP", 0x74}, {"DOWN", 0x7D}, {"LEFT", 0x7B},
    {"RGHT", 0x7C}, {"UP", 0x7E},   {"NMLK", 0x47}, {"KP0", 0x52},  {"KP1", 0x53},  {"KP2", 0x54},
    {"KP3", 0x55},  {"KP4", 0x56},  {"KP5", 0x57},  {"KP6", 0x58},  {"KP7", 0x59},  {"KP8", 0x5B},
    {"KP9", 0x5C},  {"KPAD", 0x45}, {"KPCO", 0x5F}, {"KPDL", 0x41}, {"KPDV", 0x4B}, {"KPEN", 0x4C},
    {"KPEQ", 0x51}, {"KPMU", 0x43}, {"KPSU", 0x4E}, {"ESC", 0x35},  {"FK01", 0x7A}, {"FK02", 0x78},
    {"FK03", 0x63}, {"FK04", 0x76}, {"FK05", 0x60}, {"FK06", 0x61}, {"FK07", 0x62}, {"FK08", 0x64},
    {"FK09", 0x65}, {"FK10", 0x6D}, {"FK11", 0x67}, {"FK12", 0x6F}, {"FK13", 0x69}, {"FK14", 0x6B},
    {"FK15", 0x71}, {"FK16", 0x6A}, {"FK17", 0x40}, {"FK18", 0x4F}, {"FK19", 0x50}, {"FK20", 0x5A},
    {"VOL-", 0x49}, {"MUTE", 0x4A}, {"VOL+", 0x48}, {"HNGL", 0x68}, {"HJCV", 0x66},
};

// The layout data: a tag, then per virtual key code the keysyms without and with Shift.
constexpr std::array<std::uint8_t, 4> TAG = {'x', 'k', 'b', '1'};
constexpr std::size_t DATA_SIZE = TAG.size() + MAC_KEY_COUNT * 2 * 4;
constexpr tis::OSStatus PARAM_ERROR = -50;

struct Dead {
  xkb_keysym_t sym;
  char32_t spacing;    // what the key shows alone
  char32_t combining;  // what it puts on the next character
};
constexpr Dead DEAD_KEYS[] = {
    {XKB_KEY_dead_grave, U'`', 0x300},        {XKB_KEY_dead_acute, 0xB4, 0x301},
    {XKB_KEY_dead_circumflex, U'^', 0x302},   {XKB_KEY_dead_tilde, U'~', 0x303},
    {XKB_KEY_dead_macron, 0xAF, 0x304},       {XKB_KEY_dead_breve, 0x2D8, 0x306},
    {XKB_KEY_dead_abovedot, 0x2D9, 0x307},    {XKB_KEY_dead_diaeresis, 0xA8, 0x308},
    {XKB_KEY_dead_abovering, 0x2DA, 0x30A},   {XKB_KEY_dead_doubleacute, 0x2DD, 0x30B},
    {XKB_KEY_dead_caron, 0x2C7, 0x30C},       {XKB_KEY_dead_cedilla, 0xB8, 0x327},
    {XKB_KEY_dead_ogonek, 0x2DB, 0x328},
};

const Dead* dead_of(std::uint32_t sym) {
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
std::uint32_t sym_at(const tis::LayoutData& data, std::uint16_t mac, bool shift) {
  return get_u32(data.bytes, TAG.size() + (mac * 2u + (shift ? 1 : 0)) * 4);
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

UChar32 compose(char32_t base, char32_t combining) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error) || nfc == nullptr) return -1;
  return nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(combining));
}

struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using StatePtr = std::unique_ptr<xkb_state, StateFree>;

// The keysym a key gives in a group, with or without Shift, as the server would type it.
xkb_keysym_t keysym(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group, bool shift,
                    xkb_mod_index_t shift_index) {
  StatePtr state(xkb_state_new(keymap));
  if (!state) return XKB_KEY_NoSymbol;
  const xkb_mod_mask_t mods = shift && shift_index != XKB_MOD_INVALID ? (1u << shift_index) : 0;
  xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, group);
  return xkb_state_key_get_one_sym(state.get(), key);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts{std::string()};
  for (char c : s) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

std::vector<std::string> group_names(const std::string& layouts, const std::string& variants) {
  std::vector<std::string> out;
  if (layouts.empty()) return out;
  const auto l = split(layouts);
  const auto v = variants.empty() ? std::vector<std::string>{} : split(variants);
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::string name = l[i];
    if (i < v.size() && !v[i].empty()) name += "(" + v[i] + ")";
    out.push_back(std::move(name));
  }
  return out;
}

namespace {

// The rules names the server was configured with (the root's _XKB_RULES_NAMES: rules,
// model, layouts, variants, options, each ended by a NUL); empty when it does not say.
std::vector<std::string> server_group_names(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, root, atom, XCB_ATOM_STRING, 0, 1024), nullptr));
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  std::vector<std::string> fields{std::string()};
  for (int i = 0; i < length; ++i) {
    if (data[i] == 0) {
      fields.emplace_back();
    } else {
      fields.back() += data[i];
    }
  }
  if (fields.size() < 3) return {};
  return group_names(fields[2], fields[3]);
}

xcb_atom_t intern(xcb_connection_t* conn, std::string_view name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

std::optional<std::uint16_t> mac_key_of_name(std::string_view xkb_name) {
  for (const KeyName& k : KEY_NAMES)
    if (k.xkb == xkb_name) return k.mac;
  return std::nullopt;
}

KeyPositions key_positions(xkb_keymap* keymap) {
  KeyPositions keys;
  keys.mac_of.fill(NO_MAC_KEY);
  if (keymap == nullptr) return keys;
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t code = min; code <= max && code < 256; ++code) {
    const char* name = xkb_keymap_key_get_name(keymap, code);
    if (name == nullptr) continue;
    const auto mac = mac_key_of_name(name);
    if (!mac || *mac >= MAC_KEY_COUNT) continue;
    keys.mac_of[code] = *mac;
    // The first keycode of a name wins, as servers list the primary one first.
    if (keys.x_of[*mac] == 0) keys.x_of[*mac] = static_cast<std::uint8_t>(code);
  }
  return keys;
}

std::shared_ptr<const tis::LayoutData> layout_data(xkb_keymap* keymap, const KeyPositions& keys,
                                                   xkb_layout_index_t group) {
  auto data = std::make_shared<tis::LayoutData>();
  data->bytes.reserve(DATA_SIZE);
  data->bytes.assign(TAG.begin(), TAG.end());
  const xkb_mod_index_t shift = keymap ? xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT) : XKB_MOD_INVALID;
  for (std::uint16_t mac = 0; mac < MAC_KEY_COUNT; ++mac) {
    const std::uint8_t code = keys.x_of[mac];
    for (bool shifted : {false, true})
      put_u32(data->bytes, code != 0 && keymap ? keysym(keymap, code, group, shifted, shift) : XKB_KEY_NoSymbol);
  }
  return data;
}

bool types_ascii(const tis::LayoutData& data) {
  static constexpr std::uint16_t LETTERS[] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22,
                                              0x26, 0x28, 0x25, 0x2E, 0x2D, 0x1F, 0x23, 0x0C, 0x0F,
                                              0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
  if (data.bytes.size() != DATA_SIZE) return false;
  for (std::uint16_t mac : LETTERS) {
    const std::uint32_t sym = sym_at(data, mac, false);
    if (sym < XKB_KEY_a || sym > XKB_KEY_z) return false;
  }
  return true;
}

tis::TranslateResult key_translate(const tis::LayoutData& layout, std::uint16_t key_code, std::uint16_t key_action,
                                   std::uint32_t modifier_key_state, std::uint32_t options,
                                   std::uint32_t& dead_key_state, std::uint32_t max_length) {
  tis::TranslateResult r;
  if (layout.null_bytes || layout.bytes.size() != DATA_SIZE ||
      !std::equal(TAG.begin(), TAG.end(), layout.bytes.begin())) {
    r.status = PARAM_ERROR;
    return r;
  }
  if (key_code >= MAC_KEY_COUNT || key_action == 1 /* key up */) return r;
  const std::uint32_t sym = sym_at(layout, key_code, (modifier_key_state & tis::MODIFIER_STATE_SHIFT) != 0);
  std::vector<std::uint16_t> units;
  const bool display = key_action == tis::KEY_ACTION_DISPLAY;
  const bool no_dead = display || (options & tis::TRANSLATE_NO_DEAD_KEYS) != 0;
  const auto pending_of = [](std::uint32_t state) { return state == 0 ? nullptr : dead_of(state); };
  if (const Dead* dead = dead_of(sym)) {
    if (no_dead) {
      put_utf16(units, dead->spacing);
    } else if (dead_key_state != 0) {
      // A second dead key ends the first: both show.
      if (const Dead* first = pending_of(dead_key_state)) put_utf16(units, first->spacing);
      put_utf16(units, dead->spacing);
      dead_key_state = 0;
    } else {
      dead_key_state = sym;
    }
  } else if (sym != XKB_KEY_NoSymbol) {
    const char32_t c = xkb_keysym_to_utf32(sym);
    if (c != 0) {
      const Dead* pending = no_dead ? nullptr : pending_of(dead_key_state);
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

KeymapPtr keymap_from_names(const std::string& layouts, const std::string& variants) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                      &xkb_context_unref);
  if (!context) return nullptr;
  // A name that does not compile is answered with none, not with log lines.
  xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
  xkb_rule_names names{};
  names.layout = layouts.c_str();
  names.variant = variants.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return nullptr;
  return KeymapPtr(keymap, KeymapFree{});
}

KeyboardInfo read_keyboard(KeymapPtr keymap, std::vector<std::string> layout_names, xkb_layout_index_t group) {
  KeyboardInfo info;
  info.keys = key_positions(keymap.get());
  info.modifiers = modifier_masks(keymap.get());
  info.layout_names = std::move(layout_names);
  const xkb_layout_index_t groups = keymap ? xkb_keymap_num_layouts(keymap.get()) : 1;
  info.group = std::min<xkb_layout_index_t>(group, groups == 0 ? 0 : groups - 1);
  if (keymap) {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap.get());
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap.get());
    for (xkb_keycode_t code = min; code <= max && code < 256; ++code) {
      StatePtr state(xkb_state_new(keymap.get()));
      if (!state) break;
      const auto changed = xkb_state_update_key(state.get(), code, XKB_KEY_DOWN);
      if ((changed & (XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED |
                      XKB_STATE_LAYOUT_DEPRESSED | XKB_STATE_LAYOUT_LATCHED | XKB_STATE_LAYOUT_LOCKED)) == 0)
        continue;
      info.modifier_keys.set(code);
      const auto mods = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE);
      info.flags_of[code] = cg_flags_of(static_cast<std::uint16_t>(mods & 0xFF), info.modifiers);
    }
  }
  info.keymap = std::move(keymap);
  return info;
}

// ---------------------------------------------------------------- the keyboard of a connection

std::shared_ptr<Keyboard> Keyboard::on(std::shared_ptr<InputConnection> connection) {
  std::shared_ptr<Keyboard> k(new Keyboard());
  xcb_connection_t* conn = connection->xcb();
  constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                   XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                      XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                      XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                      XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  constexpr std::uint16_t group_parts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE |
                                        XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = group_parts;
  details.stateDetails = group_parts;
  xcb_xkb_select_events_aux(conn, static_cast<xcb_xkb_device_spec_t>(connection->keyboard_device()), events, 0, 0,
                            map_parts, map_parts, &details);
  k->rules_names_atom_ = intern(conn, "_XKB_RULES_NAMES");
  k->connection_ = std::move(connection);
  Keyboard* raw = k.get();
  k->listener_ = k->connection_->listen([raw](const xcb_generic_event_t& e) { raw->event(e); });
  return k;
}

std::shared_ptr<Keyboard> Keyboard::fixed(KeymapPtr keymap, std::vector<std::string> layout_names,
                                          xkb_layout_index_t group) {
  std::shared_ptr<Keyboard> k(new Keyboard());
  auto info = std::make_shared<KeyboardInfo>(read_keyboard(std::move(keymap), std::move(layout_names), group));
  info->keymap_generation = 1;
  k->info_ = std::move(info);
  k->keymap_stale_ = k->group_stale_ = false;
  return k;
}

Keyboard::~Keyboard() {
  if (connection_ && listener_ != 0) connection_->unlisten(listener_);
}

void Keyboard::on_keymap_change(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(callback);
}

void Keyboard::note_change() {
  changes_.fetch_add(1, std::memory_order_acq_rel);
  platform::main_loop::wake();
}

// The layout names are a root property that a tool writes right after the keymap itself. Every
// manager action changes some root property, so the root is watched only from a new map until
// its names came, or until a few seconds later when another property changes (a key remapped
// for a moment, which writes no names): at rest and through a workspace switch this reader
// stays asleep.
void Keyboard::watch_names(bool on) {
  if (on) names_due_by_ = std::chrono::steady_clock::now() + NAMES_WAIT;
  if (watching_names_ == on) return;
  watching_names_ = on;
  const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(connection_->xcb(), connection_->root(), XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_->xcb());
}

void Keyboard::event(const xcb_generic_event_t& e) {
  const std::uint8_t type = e.response_type & 0x7F;
  bool keymap = false;
  if (type == connection_->xkb_event_base()) {
    // XKB events share one type; the second byte says which.
    const std::uint8_t xkb_type = e.pad0;
    if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) keymap = true;
    // Before the flags: a read they cause then comes after the select, so names written
    // since are either in its answer or told by the notice.
    if (xkb_type == XCB_XKB_MAP_NOTIFY) watch_names(true);
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      group_stale_ = true;
      if (keymap) keymap_stale_ = true;
      if (keymap) changed = changed_;
    }
    if (changed) changed();
    note_change();
  } else if (type == XCB_PROPERTY_NOTIFY &&
             reinterpret_cast<const xcb_property_notify_event_t&>(e).atom != rules_names_atom_) {
    if (std::chrono::steady_clock::now() >= names_due_by_) watch_names(false);
  } else if (type == XCB_PROPERTY_NOTIFY) {
    watch_names(false);
    {
      std::lock_guard lock(mutex_);
      group_stale_ = true;
    }
    note_change();
  } else if (type == XCB_MAPPING_NOTIFY) {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      keymap_stale_ = group_stale_ = true;
      changed = changed_;
    }
    if (changed) changed();
    note_change();
  }
}

std::shared_ptr<const KeyboardInfo> Keyboard::current() {
  std::lock_guard lock(mutex_);
  if (!connection_ || (!keymap_stale_ && !group_stale_)) return info_;
  xcb_connection_t* conn = connection_->xcb();
  KeymapPtr keymap = info_ ? info_->keymap : nullptr;
  const bool new_keymap = keymap_stale_ || !keymap;
  if (new_keymap) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        &xkb_context_unref);
    xkb_keymap* read = context ? xkb_x11_keymap_new_from_device(context.get(), conn, connection_->keyboard_device(),
                                                                XKB_KEYMAP_COMPILE_NO_FLAGS)
                               : nullptr;
    if (read == nullptr) return info_;
    keymap = KeymapPtr(read, KeymapFree{});
  }
  xkb_layout_index_t group = 0;
  {
    StatePtr state(xkb_x11_state_new_from_device(keymap.get(), conn, connection_->keyboard_device()));
    if (state) group = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
  }
  auto names = server_group_names(conn, connection_->root(), rules_names_atom_);
  keymap_stale_ = group_stale_ = false;
  std::shared_ptr<KeyboardInfo> info;
  if (!new_keymap && info_) {
    // Only the group or the names moved: the keys stay.
    info = std::make_shared<KeyboardInfo>(*info_);
    info->layout_names = std::move(names);
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap.get());
    info->group = std::min<xkb_layout_index_t>(group, groups == 0 ? 0 : groups - 1);
  } else {
    info = std::make_shared<KeyboardInfo>(read_keyboard(std::move(keymap), std::move(names), group));
    info->keymap_generation = ++generation_;
  }
  info_ = std::move(info);
  return info_;
}

// ---------------------------------------------------------------- input sources

namespace {

class Layouts final : public tis::InputSources {
 public:
  explicit Layouts(std::shared_ptr<Keyboard> keyboard) : keyboard_(std::move(keyboard)) {}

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
    return x11::key_translate(layout, key_code, key_action, modifier_key_state, options, dead_key_state, max_length);
  }

 private:
  struct Source {
    std::string id;
    std::shared_ptr<const tis::LayoutData> data;
  };

  tis::SourceRef copy(bool ascii) {
    std::lock_guard lock(mutex_);
    refresh();
    const Source& source = ascii ? ascii_ : current_;
    if (!source.data) return 0;
    const tis::SourceRef ref = next_ref_++;
    refs_.emplace(ref, source);
    return ref;
  }

  Source build(const KeyboardInfo& info, xkb_layout_index_t group) const {
    std::string name = group < info.layout_names.size() ? info.layout_names[group]
                                                        : "group" + std::to_string(group + 1);
    return Source{"xkb:" + name, layout_data(info.keymap.get(), info.keys, group)};
  }

  // The sources of the keyboard's latest reading.
  void refresh() {
    auto info = keyboard_->current();
    if (!info || info == seen_) return;
    seen_ = info;
    current_ = build(*info, info->group);
    ascii_ = types_ascii(*current_.data) ? current_ : Source{};
    const xkb_layout_index_t groups = info->keymap ? xkb_keymap_num_layouts(info->keymap.get()) : 1;
    for (xkb_layout_index_t g = 0; g < groups && !ascii_.data; ++g) {
      if (g == info->group) continue;
      Source other = build(*info, g);
      if (types_ascii(*other.data)) ascii_ = std::move(other);
    }
    if (!ascii_.data) ascii_ = current_;
  }

  std::shared_ptr<Keyboard> keyboard_;
  std::mutex mutex_;
  std::shared_ptr<const KeyboardInfo> seen_;
  Source current_, ascii_;
  std::map<tis::SourceRef, Source> refs_;
  tis::SourceRef next_ref_ = 1;
};

}  // namespace

std::unique_ptr<tis::InputSources> layout_sources(std::shared_ptr<Keyboard> keyboard) {
  return std::make_unique<Layouts>(std::move(keyboard));
}

}  // namespace platform::x11
