#pragma once
// What the end of a transaction leaves for the host and for the input owners to carry out:
// the requests the runtime latched out of a transaction, kept until their owner takes them.
#include <veda/el/clipboard/content.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/records.hpp>
#include <veda/runtime/input/action.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::latch {

// Of two app commands the larger code wins; none (255) never overrides a pending one.
inline constexpr std::uint8_t NO_COMMAND = 255;
inline constexpr std::string_view OVERLAY_FILE_DIALOG = "overlays cannot open file dialogs";
inline constexpr std::string_view FILE_DIALOG_BUSY = "a file dialog is already open";

// The pending app command after a transaction asked for `requested`.
std::uint8_t merge_app_command(std::uint8_t pending, std::uint8_t requested);

// The window's pending leave request (0 close, 1 end the loop, 2 quit) after a transaction
// asked for `requested`: only a higher request replaces a pending one; none (255) never does.
inline constexpr std::uint8_t NO_LEAVE = 255;
std::uint8_t merge_leave(std::uint8_t pending, std::uint8_t requested);

// Plain text copied with pills in it, and each pill's byte range in it and its own text.
struct CopiedPills {
  std::string text;
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> pills;
};

using ClipboardReadFn = el::Fn<void(States, const clipboard::ClipboardContent&, el::Tx&)>;
using FileDialogFn = el::Fn<void(States, const file_dialog::FileDialogResult&, el::Tx&)>;

// A text the host is asked to show, with when it was asked for.
struct HostText {
  std::string text;
  double made_at = 0;
};

// A viewport request waiting for the next frame: its values and two flags. The first flag
// stays unless a later request gives a kind; the second stays set once set.
struct ViewportRequest {
  std::optional<std::uint8_t> kind;
  std::array<float, 4> values{};
  bool first = false;
  bool second = false;
};

struct Latched {
  std::uint8_t app_command = NO_COMMAND;  // the window host acts on it
  std::uint8_t title_bar_bits = 0;        // OR of the transactions' title-bar request bits
  bool clipboard_clear = false;           // the host is to clear the clipboard
  std::optional<CopiedPills> copied_pills;
  std::optional<input::action::PasteTarget> paste;
  std::vector<std::pair<std::uint64_t, ClipboardReadFn>> clipboard_reads;
  std::vector<std::uint64_t> clipboard_read_ids;
  std::uint64_t clipboard_read_counter = 0;
  std::vector<std::pair<std::uint64_t, FileDialogFn>> file_dialog_callbacks;
  std::uint64_t file_dialog_counter = 0;
  std::optional<HostText> host_text;
  std::uint64_t host_requests = 0;
  std::optional<ViewportRequest> viewport;
};

// One track an animation touched in a frame: the node's path, the property and whether it
// still runs.
struct TouchedTrack {
  std::string path;
  std::string property;
  bool flag = false;
  auto operator<=>(const TouchedTrack&) const = default;
};

}  // namespace veda::runtime::latch
