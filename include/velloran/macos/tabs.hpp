#pragma once
// Splitting a native tab into a window of its own by pressing the application's
// "Move Tab to New Window" menu command.
#include <velloran/model.hpp>

#include <platform/ax.hpp>

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velloran::macos::tabs {

// The menu command's titles in the system's languages, read once from a table on
// first use. The table is a JSON object of languages, each an object whose
// "Move Tab to New Window" member holds that language's title.
class LocalizedTitles {
 public:
  explicit LocalizedTitles(std::filesystem::path table) : table_(std::move(table)) {}
  // The titles; empty when the table cannot be read.
  const std::set<std::string>& titles() const;

 private:
  std::filesystem::path table_;
  mutable std::once_flag once_;
  mutable std::set<std::string> titles_;
};

// The titles in the table; none when it cannot be read or is not an object.
std::optional<std::set<std::string>> load_localized_titles(const std::filesystem::path& table);

// An attribute read as text; none when the read fails or it is not a string.
std::optional<std::string> string_attribute(platform::ax::Accessibility& ax, const platform::ax::Element& element,
                                            std::string_view name);

enum class Detach {
  Pressed,  // the item was found and pressed
  NoTab,    // no usable item: none found, or disabled
};

// Presses the command in the menu bar of the window's application; the error names
// the Accessibility step that failed.
std::expected<Detach, std::string> detach_tab(platform::ax::Accessibility& ax, const model::PhysicalWindowId& window,
                                              const LocalizedTitles& titles);

}  // namespace velloran::macos::tabs
