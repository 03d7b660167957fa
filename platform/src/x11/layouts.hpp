#pragma once
// The keyboard as XKB describes it, in the engine's terms: which X keycode sits at each
// virtual key code (by the keys' XKB names, so any server's numbering works), what each key
// types without and with Shift in a group, and the layout's name. One reading serves the
// hot keys, the taps and the layout source alike; a keymap or group change makes a new one.
#include "modifiers.hpp"

#include <platform/input_sources.hpp>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

class InputConnection;

// Virtual key codes 0 to 127, as the layout service and the taps speak them.
inline constexpr std::uint16_t MAC_KEY_COUNT = 128;
inline constexpr std::uint16_t NO_MAC_KEY = 0xFFFF;

// The virtual key code at an XKB key position ("AE02"), if it has one.
std::optional<std::uint16_t> mac_key_of_name(std::string_view xkb_name);

// X keycodes by virtual key code and back.
struct KeyPositions {
  std::array<std::uint16_t, 256> mac_of{};         // by X keycode; NO_MAC_KEY: not a known key
  std::array<std::uint8_t, MAC_KEY_COUNT> x_of{};  // by virtual key code; 0: none
};
KeyPositions key_positions(xkb_keymap* keymap);

// The layout data of one group: a tag, then per virtual key code the keysyms without and
// with Shift. `key_translate` below reads it back.
std::shared_ptr<const tis::LayoutData> layout_data(xkb_keymap* keymap, const KeyPositions& keys,
                                                   xkb_layout_index_t group);
// Whether the data's letter keys type a to z.
bool types_ascii(const tis::LayoutData& data);
// Translates one key of such data as UCKeyTranslate would: dead keys compose with the next
// key (ICU's canonical composition); data of another kind fails with paramErr.
tis::TranslateResult key_translate(const tis::LayoutData& layout, std::uint16_t key_code, std::uint16_t key_action,
                                   std::uint32_t modifier_key_state, std::uint32_t options,
                                   std::uint32_t& dead_key_state, std::uint32_t max_length);

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using KeymapPtr = std::shared_ptr<xkb_keymap>;
// A keymap compiled from rules names, without a server; none when it does not compile.
// "us", "de(nodeadkeys)": the layouts and variants of rules names ("ru,us", ",nodeadkeys"), by group.
std::vector<std::string> group_names(const std::string& layouts, const std::string& variants);
KeymapPtr keymap_from_names(const std::string& layouts, const std::string& variants);

// One reading of the keyboard.
struct KeyboardInfo {
  KeymapPtr keymap;
  KeyPositions keys;
  ModifierMasks modifiers;
  std::array<std::uint64_t, 256> flags_of{};  // the CoreGraphics flags a modifier key holds
  std::bitset<256> modifier_keys;             // keys that change the modifiers, never typing
  std::vector<std::string> layout_names;      // by group, as the rules name them ("us", "de(nodeadkeys)")
  xkb_layout_index_t group = 0;               // the group in force
  std::uint64_t keymap_generation = 0;        // grows with each new keymap (not with a group change)
};
KeyboardInfo read_keyboard(KeymapPtr keymap, std::vector<std::string> layout_names, xkb_layout_index_t group);

// The current keyboard of a connection, read again after the server says it changed, or a
// fixed keymap. Thread-safe.
class Keyboard {
 public:
  static std::shared_ptr<Keyboard> on(std::shared_ptr<InputConnection> connection);
  static std::shared_ptr<Keyboard> fixed(KeymapPtr keymap, std::vector<std::string> layout_names,
                                         xkb_layout_index_t group);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // None only when the server's keymap cannot be read.
  std::shared_ptr<const KeyboardInfo> current();
  // Called on the reader thread after the keymap (not just the group) changed; the next
  // `current` reads it.
  void on_keymap_change(std::function<void()> callback);
  // How many changes of the keymap, the group in force or the layout names the server has
  // reported; each one also wakes the main loop, whose layout check waits for them.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

 private:
  Keyboard() = default;
  void event(const xcb_generic_event_t& event);
  std::shared_ptr<const KeyboardInfo> read_server();

  std::shared_ptr<InputConnection> connection_;
  std::uint64_t listener_ = 0;
  std::uint32_t rules_names_atom_ = 0;
  // The root's property changes selected, and until when the names may still come (reader
  // thread only).
  static constexpr std::chrono::seconds NAMES_WAIT{5};
  bool watching_names_ = false;
  std::chrono::steady_clock::time_point names_due_by_;
  void watch_names(bool on);
  std::mutex mutex_;
  std::shared_ptr<const KeyboardInfo> info_;
  bool keymap_stale_ = true;
  bool group_stale_ = true;
  std::uint64_t generation_ = 0;
  std::function<void()> changed_;
  std::atomic<std::uint64_t> changes_{0};
  void note_change();
};

// The keyboard's layouts as input sources: the group in force is the current source, the
// ASCII-capable one is it when its letters type a to z, else the first group that does.
std::unique_ptr<tis::InputSources> layout_sources(std::shared_ptr<Keyboard> keyboard);

}  // namespace platform::x11
