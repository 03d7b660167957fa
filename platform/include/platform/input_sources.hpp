#pragma once
// Keyboard input sources and key translation, shaped like the text input service: owned
// source references, properties that may be missing or of the wrong type, raw layout data
// and a translate call that keeps dead-key state between keys.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::tis {

using OSStatus = std::int32_t;

// An owned reference; 0 is none. Every reference handed out must be released once.
using SourceRef = std::uint64_t;

// The identifier property: missing, a text, or a value of another type.
struct NotAString {
  bool operator==(const NotAString&) const = default;
};
using IdProperty = std::variant<std::monostate, std::string, NotAString>;

// The layout-data property as a data object; `null_bytes` models a data object without a
// byte pointer.
struct LayoutData {
  std::vector<std::uint8_t> bytes;
  bool null_bytes = false;
};

inline constexpr std::uint16_t KEY_ACTION_DOWN = 0;
// The action that asks for the character a key shows, as on its keycap.
inline constexpr std::uint16_t KEY_ACTION_DISPLAY = 3;
inline constexpr std::uint32_t TRANSLATE_NO_DEAD_KEYS = 1;
// Modifier key state bits (the modifier word shifted right by 8).
inline constexpr std::uint32_t MODIFIER_STATE_COMMAND = 1;
inline constexpr std::uint32_t MODIFIER_STATE_SHIFT = 2;
inline constexpr std::uint32_t MODIFIER_STATE_CONTROL = 0x10;

struct TranslateResult {
  OSStatus status = 0;
  std::uint32_t length = 0;              // as reported; may exceed what was written
  std::vector<std::uint16_t> units;      // at most the room given
};

class InputSources {
 public:
  virtual ~InputSources() = default;
  virtual SourceRef copy_current_keyboard_input_source() = 0;
  virtual SourceRef copy_current_keyboard_layout_input_source() = 0;
  virtual SourceRef copy_current_ascii_capable_keyboard_layout_input_source() = 0;
  virtual void release(SourceRef source) = 0;
  virtual IdProperty input_source_id(SourceRef source) = 0;
  // Absent when the source has no layout data.
  virtual std::optional<std::shared_ptr<const LayoutData>> unicode_key_layout_data(SourceRef source) = 0;
  // The keyboard type the system reports for the keyboard in use.
  virtual std::uint32_t keyboard_type() = 0;
  // Translates one key; `dead_key_state` is read and updated.
  virtual TranslateResult key_translate(const LayoutData& layout, std::uint16_t key_code, std::uint16_t key_action,
                                        std::uint32_t modifier_key_state, std::uint32_t keyboard_type,
                                        std::uint32_t options, std::uint32_t& dead_key_state,
                                        std::uint32_t max_length) = 0;
};

}  // namespace platform::tis
