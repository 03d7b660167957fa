#pragma once
// File dialogs a handler asks for through its transaction.
#include <veda/el/records.hpp>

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

}  // namespace veda::file_dialog
