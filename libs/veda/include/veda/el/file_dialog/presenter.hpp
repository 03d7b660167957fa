#pragma once
// Answering file-dialog requests in this build.
#include <veda/el/file_dialog.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace veda::file_dialog {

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
