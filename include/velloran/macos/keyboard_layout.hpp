#pragma once
// Keyboard layouts: which physical keys (virtual key codes, with or without Shift) type a
// character on the layout in use, and a fingerprint that changes when the user switches.
#include <velloran/shortcuts.hpp>

#include <platform/input_sources.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velloran::keyboard_layout {

struct LayoutFingerprint {
  std::string selected_id;
  std::string layout_id;
  std::string ascii_id;
  std::uint64_t primary_hash = 0;  // 0: no layout data
  std::uint64_t ascii_hash = 0;
  bool operator==(const LayoutFingerprint&) const = default;
};

struct KeyOutput {
  char32_t character = 0;
  std::uint16_t key_code = 0;
  bool shift = false;
  bool dead = false;
  bool operator==(const KeyOutput&) const = default;
};

struct SemanticKey {
  struct Tab {
    bool operator==(const Tab&) const = default;
  };
  struct Space {
    bool operator==(const Space&) const = default;
  };
  struct Workspace {
    std::uint8_t number = 0;
    bool operator==(const Workspace&) const = default;
  };
  struct KeyCode {
    std::uint16_t code = 0;
    bool operator==(const KeyCode&) const = default;
  };
  std::variant<Tab, Space, Workspace, KeyCode> value;
  bool operator==(const SemanticKey&) const = default;

  // "Tab", "Space", "Workspace(3)", "KeyCode(48)".
  std::string debug() const;
};

struct LogicalKey {
  std::variant<char32_t, SemanticKey> value;
  static LogicalKey character(char32_t c) { return {c}; }
  static LogicalKey semantic(SemanticKey k) { return {k}; }
  bool operator==(const LogicalKey&) const = default;
};

// The key a chord's key asks the layout about.
LogicalKey logical_key(const shortcuts::ChordKey& key);

struct ResolvedKey {
  std::uint16_t key_code = 0;
  bool shift = false;
  bool operator==(const ResolvedKey&) const = default;
};

struct ResolveError {
  struct InvalidSemanticKey {
    SemanticKey key;
    bool operator==(const InvalidSemanticKey&) const = default;
  };
  struct NotProduced {
    char32_t character = 0;
    bool operator==(const NotProduced&) const = default;
  };
  struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
  };
  std::variant<InvalidSemanticKey, NotProduced, Message> value;
  bool operator==(const ResolveError&) const = default;

  std::string text() const;
};

inline constexpr std::size_t MAX_TABLE_ENTRIES = 256;

struct LayoutSnapshot {
  LayoutFingerprint fingerprint;
  std::vector<KeyOutput> outputs;        // primary table
  std::vector<KeyOutput> ascii_outputs;  // ASCII-capable table

  // Physical keys for the key, best first; never empty on success.
  std::expected<std::vector<ResolvedKey>, ResolveError> candidates(const LogicalKey& key) const;
  // What the key's first unshifted candidate types with Shift.
  std::optional<char32_t> shifted(const LogicalKey& key) const;
};

// Keypad keys lose to main-keyboard keys that type the same character.
bool is_keypad_key(std::uint16_t key_code);

// The best entry of a table for a character, among dead or non-dead keys.
std::expected<KeyOutput, ResolveError> lookup(std::span<const KeyOutput> table, char32_t character, bool dead);

// 64-bit FNV-1a.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes);

}  // namespace velloran::keyboard_layout

namespace velloran::keyboard_layout::macos {

// One owned input-source reference, released when dropped.
class OwnedInputSource {
 public:
  OwnedInputSource(platform::tis::InputSources& tis, platform::tis::SourceRef ref) : tis_(&tis), ref_(ref) {}
  OwnedInputSource(OwnedInputSource&& other) noexcept
      : tis_(other.tis_), ref_(std::exchange(other.ref_, platform::tis::SourceRef{0})) {}
  OwnedInputSource& operator=(OwnedInputSource&&) = delete;
  OwnedInputSource(const OwnedInputSource&) = delete;
  ~OwnedInputSource() {
    if (ref_ != 0) tis_->release(ref_);
  }

  std::expected<std::string, std::string> id() const;
  std::expected<std::uint64_t, std::string> layout_hash() const;
  // Absent when the source has no layout data.
  std::expected<std::optional<std::vector<KeyOutput>>, std::string> outputs() const;

 private:
  platform::tis::InputSources* tis_;
  platform::tis::SourceRef ref_;
};

struct Sources {
  OwnedInputSource selected;
  OwnedInputSource layout;
  OwnedInputSource ascii;

  static std::expected<Sources, std::string> current(platform::tis::InputSources& tis);
  std::expected<LayoutFingerprint, std::string> fingerprint() const;
};

struct Translation {
  std::optional<char32_t> character;
  std::uint32_t dead_key_state = 0;
};

std::expected<Translation, std::string> translate_raw(platform::tis::InputSources& tis,
                                                      const platform::tis::LayoutData& layout,
                                                      std::uint16_t key_code, std::uint32_t modifier_key_state,
                                                      std::uint32_t options);

std::expected<LayoutSnapshot, std::string> snapshot(platform::tis::InputSources& tis);

}  // namespace velloran::keyboard_layout::macos

namespace velloran::shortcuts {

// What the key types with Shift held on the current layout; nothing for a named key.
std::optional<char32_t> shifted_character(platform::tis::InputSources& tis, const ChordKey& key);

}  // namespace velloran::shortcuts
