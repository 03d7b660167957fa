#pragma once
// Simulated keyboard input sources. A layout is a JSON text that doubles as its raw layout
// data (so its content hash changes with its content):
//   {"keys": {"<key code>": [<plain>, <shift>]}, "compose": {"<dead state>": {"<text>": "<text>"}}}
// where each output is a text ("" or null: no output), {"dead": state, "terminator": text},
// {"units": [UTF-16 units]} (written as given, length reported as given) or {"status": code}.
#include <platform/input_sources.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::sim {

// Reads a layout file; the error names the file or the offending entry.
std::expected<tis::LayoutData, std::string> load_key_layout(const std::filesystem::path& path);
std::expected<tis::LayoutData, std::string> key_layout_from_text(std::string_view json_text);

struct InputSourceSpec {
  tis::IdProperty id;
  std::optional<tis::LayoutData> layout;  // absent: no layout data (an input method)
};

class KeyboardInputs final : public tis::InputSources {
 public:
  KeyboardInputs();
  ~KeyboardInputs() override;

  // Adds or replaces a source under a name of the simulation's own.
  void add_source(const std::string& name, InputSourceSpec spec);
  // Chooses the three current sources by name; an unknown name makes that copy return none.
  // Switching layouts is calling this again.
  void select(const std::string& selected, const std::string& layout, const std::string& ascii);
  void set_keyboard_type(std::uint32_t type);

  // References handed out and not yet released.
  std::size_t outstanding() const;
  std::uint64_t translate_calls() const;
  std::optional<std::uint32_t> last_keyboard_type() const;

  tis::SourceRef copy_current_keyboard_input_source() override;
  tis::SourceRef copy_current_keyboard_layout_input_source() override;
  tis::SourceRef copy_current_ascii_capable_keyboard_layout_input_source() override;
  void release(tis::SourceRef source) override;
  tis::IdProperty input_source_id(tis::SourceRef source) override;
  std::optional<std::shared_ptr<const tis::LayoutData>> unicode_key_layout_data(tis::SourceRef source) override;
  std::uint32_t keyboard_type() override;
  tis::TranslateResult key_translate(const tis::LayoutData& layout, std::uint16_t key_code, std::uint16_t key_action,
                                     std::uint32_t modifier_key_state, std::uint32_t keyboard_type,
                                     std::uint32_t options, std::uint32_t& dead_key_state,
                                     std::uint32_t max_length) override;

  struct Parsed;

 private:
  struct Source {
    tis::IdProperty id;
    std::optional<std::shared_ptr<const tis::LayoutData>> layout;
  };
  tis::SourceRef copy(std::string KeyboardInputs::*which);

  mutable std::mutex mutex_;
  std::map<std::string, Source> sources_;
  std::string selected_, layout_, ascii_;
  std::map<tis::SourceRef, Source> refs_;
  tis::SourceRef next_ref_ = 1;
  std::uint32_t keyboard_type_ = 40;
  std::optional<std::uint32_t> last_type_;
  std::uint64_t translates_ = 0;
  std::map<std::string, std::shared_ptr<const Parsed>> parsed_;  // by layout text
};

}  // namespace platform::sim
