#pragma once
// Application bundles by identifier: where one is, its display name and Info values, its icon
// drawn into a bitmap, and a running process's executable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::app_bundles {

// Premultiplied RGBA, 8 bits per sample; rows may be padded past width * 4 bytes.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> data;
};

class Bundles {
 public:
  virtual ~Bundles() = default;
  // The bundle's path; none when no application has the identifier.
  virtual std::optional<std::string> locate(std::string_view bundle_id) = 0;
  virtual std::optional<std::string> display_name(const std::string& path) = 0;
  virtual std::optional<std::string> info_value(const std::string& path, std::string_view key) = 0;
  // The bundle's icon drawn into an edge x edge bitmap; none when it has none that reads.
  virtual std::optional<Bitmap> icon(const std::string& path, std::uint32_t edge) = 0;
  virtual std::optional<std::string> executable_path(std::int32_t pid) = 0;
  // The identifier of the application that says its windows have this class (or, failing
  // that, this instance name); none when none says so.
  virtual std::optional<std::string> identifier_for_window_class(std::string_view, std::string_view) {
    return std::nullopt;
  }
};

// This system's bundles. On Linux: desktop entries named by the identifier in the XDG data
// folders, Name= as the display name, other keys of [Desktop Entry] as Info values, the
// Icon= PNG from the icon theme, /proc/<pid>/exe, and StartupWMClass= for window classes.
Bundles& shared();

}  // namespace platform::app_bundles
