#pragma once
// The building blocks of every settings pane: pages of sections, cards of rows with hairline
// separators, the standard row, toggles, push buttons, captions, dots and application icons,
// and two path helpers. Each builder is a pure function of its arguments and the kit.
#include <veda/el/el.hpp>
#include <rivi_rodu/icon.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_apps {
struct Pixels;
}
namespace velloran_agent {
struct Ui;
namespace apps = velloran_apps;
}  // namespace velloran_agent

namespace velloran_agent::controls {

using veda::el::El;
using veda_kit::Kit;
using zevo_zovi::Color;

// A pane's press handler: it gets the interface state and the transaction.
using Press = std::function<void(Ui&, veda::el::Tx&)>;
// A row description: its text and colour.
using Description = std::pair<std::string, Color>;

// Text styles the controls share, by their metrics.
zevo_zovi::tok::TextStyle label_style(const Kit& kit);        // 13 / 440 / 20 / -0.04
zevo_zovi::tok::TextStyle description_style(const Kit& kit);  // 12 / 440 / 16 / 0

// Sections one above the other, 24 apart.
El page(std::string_view key, std::vector<El> sections);
// A heading above a card of the rows.
El section(const Kit& kit, std::string_view key, std::string_view title, std::vector<El> rows, float hairline);
El section_with(const Kit& kit, std::string_view key, std::string_view title, El trailing, std::vector<El> rows,
                float hairline);
El section_header(const Kit& kit, std::string_view title, std::optional<El> trailing);
// Rows with hairline separators "sep1", "sep2", ...; only the outer corners are rounded.
El card(const Kit& kit, std::string_view key, std::vector<El> rows, float hairline);
// The bare row: at least 60 high when tall, else 48.
El row_frame(std::string_view key, bool tall);
// Optional lead, the label over an optional description, then the trailing element.
El leading_row(const Kit& kit, std::string_view key, std::optional<El> lead, std::string_view label,
               std::optional<Description> description, El trailing);
El icon_row(const Kit& kit, std::string_view key, const rivi_rodu::icon::IconSpec& icon, std::string_view label,
            std::optional<Description> description, El trailing);
// The whole row toggles; the switch only shows the state.
El toggle_row(const Kit& kit, std::string_view key, std::string_view label, std::optional<Description> description,
              bool on, Press press);
El caption(const Kit& kit, std::string_view text);
El status_dot(Color color);
// The application's icon, or the first character of its name on a tinted square.
El icon_or_initial(const Kit& kit, const std::shared_ptr<const apps::Pixels>& icon, std::string_view name,
                   float size);

// Push buttons 28 high: the neutral or the contrast skin, and the quiet one.
El button(const Kit& kit, std::string_view key, std::string_view label, bool neutral, Press press);
El button_enabled(const Kit& kit, std::string_view key, std::string_view label, bool neutral, bool enabled,
                  Press press);
El quiet_button(const Kit& kit, std::string_view key, std::string_view label, Press press);

// "~/rest" for a path inside $HOME (whole components compared; HOME itself gives "~/"), else
// the path as printed.
std::string home_relative(const std::filesystem::path& path);
// Shows the path in the file manager: a path that is gone shows its folder. Reports nothing.
void reveal_in_finder(const std::filesystem::path& path);
// A label in the desktop's own words: the macOS one until windows open on an X display (the
// same switch as the key names'), then the Linux one.
std::string_view desktop_label(std::string_view macos, std::string_view linux_desktop);
// The label of a button that does that: a Linux desktop's file manager has no one name.
std::string_view reveal_label();

}  // namespace velloran_agent::controls
