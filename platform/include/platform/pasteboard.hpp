#pragma once
// The system pasteboard: one board and one change count behind two faces. The plain face is
// what a native clipboard library offers (open, plain text with an exclude-from-history mark,
// clear); the rich face writes and reads items of typed forms in one call. On Linux the board
// lives in this process, thread-safe, with hooks that let tests act as another program, until
// `use_x11` moves both faces onto an X display's CLIPBOARD selection.
#include <base/secret.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pasteboard {

enum class Form : std::uint8_t { String, Html, Rtf, Png, Tiff, FileUrl };

struct Entry {
  Form form = Form::String;
  base::SecretString data;  // text forms are secrets; image bytes travel the same way
  bool operator==(const Entry&) const = default;
};

// One pasteboard item: its forms, at most one of each.
struct Item {
  std::vector<Entry> entries;
  const Entry* find(Form form) const;
  bool operator==(const Item&) const = default;
};

// An error of either face, with the library's message.
struct Error {
  std::string message;
};

// The plain face, opened by its user; opening can fail.
class PlainClipboard {
 public:
  static std::optional<PlainClipboard> open(std::string* error);
  std::optional<Error> set_text(std::string_view text, bool exclude_from_history);
  std::optional<base::SecretString> get_text(std::string* error) const;
  std::optional<Error> clear();
};

// The rich face. `write` replaces the whole board in one step and keeps the old content when
// it refuses; `lengths` reports each item's form sizes before anything is copied.
std::optional<Error> write(const std::vector<Item>& items);
std::vector<Item> read();
std::vector<std::vector<std::pair<Form, std::size_t>>> lengths();
std::int64_t change_count();
// Whether the last plain write asked to stay out of clipboard history.
bool excluded_from_history();

// What the system's bitmap representation does for the rich face: a TIFF of PNG bytes, and
// PNG bytes of a TIFF that decodes within `max_pixels`.
std::optional<std::vector<std::uint8_t>> tiff_from_png(std::span<const std::uint8_t> png);
std::optional<std::vector<std::uint8_t>> png_from_tiff(std::span<const std::uint8_t> tiff, std::uint64_t max_pixels);
// An HTML document of an RTF text's paragraphs, breaks, bold, italic and underline; none
// when it is not RTF or the HTML would pass 4 MiB.
std::optional<std::string> rtf_to_html(std::string_view rtf);

// The X display's clipboard in place of the in-process board. Reads from another owner
// stop at `max_bytes` per form and when the owner falls silent for `step_timeout` or the read
// passes `total_timeout`: that form is then absent, never cut short.
struct X11Options {
  std::size_t max_bytes = std::size_t{64} << 20;
  std::chrono::milliseconds step_timeout{2000};
  std::chrono::milliseconds total_timeout{20000};
};
// Takes the display `$DISPLAY` names; an error when it cannot be reached (the board stays).
std::optional<Error> use_x11(const X11Options& options = {});
// Back to the in-process board; a selection still owned is let go.
void use_in_process();
bool on_x11();
// At quit: a selection this process still owns goes to the clipboard manager, when one runs,
// so it outlives the process. Returns once the manager took it or gave up.
void hand_over();

// Test hooks, from any thread: another program writes; a form the board refuses; opening
// the plain face fails.
void external_write(const std::vector<Item>& items);
void refuse_form(std::optional<Form> form);
void fail_open(bool fail);
// Back to an empty board with count 0 and no hooks.
void reset_for_tests();

}  // namespace platform::pasteboard
