#pragma once
// File dialogs a handler asks for through its transaction.
#include <veda/records.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::file_dialog {

enum class FileDialogKind : std::uint8_t { Open, Save, Folder };

struct FileDialogOptions {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::optional<std::filesystem::path> directory;
  std::optional<std::string> file_name;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
  bool operator==(const FileDialogOptions&) const = default;
};

struct FileDialogError {
  std::string message;
};

// A chosen path, a cancel (no path), or an error.
using FileDialogResult = std::variant<std::optional<std::filesystem::path>, FileDialogError>;

// One queued dialog request and the callback that runs once with its answer.
struct Call {
  FileDialogOptions options;
  el::Fn<void(States, const FileDialogResult&, el::Tx&)> callback;
};

// What the file-dialog presenter asks of its window's runtime.
class DialogRuntime {
 public:
  virtual ~DialogRuntime() = default;
  // The next request's id and options; none when nothing waits.
  virtual std::optional<std::pair<std::uint64_t, FileDialogOptions>> take_file_dialog() = 0;
  // Forgets the open dialog when it is this one.
  virtual void clear_open_dialog(std::uint64_t id) = 0;
  // Queues the answer as a file-dialog action for the next frame.
  virtual void queue_result(std::uint64_t id, FileDialogResult result) = 0;
};

inline constexpr const char* NO_NATIVE_DIALOGS = "file dialogs need Veda's native-file-dialog feature";

// One per window. This build has no native dialogs: every request is answered once, with
// an error saying so.
class Presenter {
 public:
  bool open_core(bool has_window, DialogRuntime& runtime);
  bool answer_core(DialogRuntime& runtime);

 private:
  std::uint64_t serving_ = 0;
  std::optional<FileDialogResult> pending_;  // ready at once
};

}  // namespace veda::file_dialog
