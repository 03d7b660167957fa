#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/updates.hpp>

#include "panes/send.hpp"

#include <veda/el/handlers.hpp>
#include <veda_kit/controls/segmented.hpp>

#include <string_view>
#include <utility>

namespace velloran_agent::updates {
namespace {

using veda::el::El;
using Kind = UiUpdateStatus::Kind;
using velloran::app::bridge::UiRequest;
namespace layout = controls::layout;

constexpr std::string_view INSTALL_FAILED = "Update failed: ";

std::string channel_name(std::string_view channel) {
  if (channel == "stable") return "Stable";
  if (channel == "dev") return "Dev";
  return std::string(channel);
}

template <class Request>
controls::Press sends() {
  return [](Ui& ui, veda::el::Tx&) { panes::send(ui, Request{}); };
}

struct StatusRow {
  std::string title, description, key, label;
  bool neutral = false;
  bool warning = false;
  controls::Press press;
};

std::optional<StatusRow> status_row(const Ui& ui) {
  const UiUpdateStatus s = status(ui);
  switch (s.kind) {
    case Kind::Ready:
      return StatusRow{"Velloran " + s.version + " is ready", "Windows are restored before it restarts", "install",
                       "Install & restart", false, false, sends<UiRequest::InstallUpdate>()};
    case Kind::ChannelSwitch: {
      const std::string name = channel_name(s.channel);
      return StatusRow{"Velloran " + s.version + " is on " + name, "Switching installs it", "switch",
                       "Switch to " + name, false, false, sends<UiRequest::SwitchUpdate>()};
    }
    case Kind::Available:
      return StatusRow{"Velloran " + s.version + " is out",
                       "This copy can't replace itself. Download it, or move Velloran to Applications to update in "
                       "place.",
                       "download", "Download", false, false, sends<UiRequest::OpenDownload>()};
    case Kind::Failed:
      if (auto failure = install_failure(ui))
        return StatusRow{"The update didn't install", *failure, "check", "Check again", true, true,
                         sends<UiRequest::CheckForUpdates>()};
      return StatusRow{"Couldn't check for updates", "It tries again soon", "check", "Check again", true, true,
                       sends<UiRequest::CheckForUpdates>()};
    default:
      return std::nullopt;
  }
}

// The sidebar line's text, and whether pressing it checks for updates.
std::pair<std::string, bool> sidebar_line(const Ui& ui, const UiUpdateStatus& s) {
  switch (s.kind) {
    case Kind::Unavailable: return {"Updates unavailable", false};
    case Kind::BuiltFromSource: return {"Built from source", false};
    case Kind::Idle: return {"Check for updates", true};
    case Kind::Checking: return {"Checking for updates…", false};
    case Kind::UpToDate: return {"Velloran is up to date", true};
    case Kind::Downloading: return {"Downloading update…", false};
    case Kind::Ready: return {"Install & restart", false};  // drawn as the button instead
    case Kind::ChannelSwitch: return {"Channel switch ready", true};
    case Kind::Available: return {"Update available", true};
    case Kind::Restarting: return {"Restarting…", false};
    case Kind::Failed:
      return {install_failure(ui) ? "Update install failed" : "Update check failed", true};
    case Kind::RestartRequired: return {"Restart Velloran to finish updating", false};
  }
  return {"Updates unavailable", false};
}

}  // namespace

UiUpdateStatus status(const Ui& ui) {
  if (!ui.snapshot) return UiUpdateStatus{UiUpdateStatus::Kind::Unavailable, {}, {}, false};
  return ui.snapshot->update;
}

std::optional<std::string> install_failure(const Ui& ui) {
  if (!ui.snapshot || !ui.snapshot->last_error) return std::nullopt;
  const std::string& e = *ui.snapshot->last_error;
  if (e.size() < INSTALL_FAILED.size() || !e.starts_with(INSTALL_FAILED)) return std::nullopt;
  return e;
}

El section(Ui& ui, const veda_kit::Kit& kit, float hairline) {
  std::vector<El> rows;
  if (auto row = status_row(ui)) {
    const auto colour = row->warning ? kit.palette.warning.fg : kit.palette.text_muted;
    rows.push_back(controls::leading_row(
        kit, "update", std::nullopt, row->title, controls::Description{row->description, colour},
        controls::button_enabled(kit, row->key, row->label, row->neutral, true, std::move(row->press))));
  }
  const std::size_t selected = ui.doc.update_channel() == velloran::config::UpdateChannel::Dev ? 1 : 0;
  El picker = veda_kit::controls::segmented::SegmentedControl::make({"Stable", "Dev"})
                  .selected(selected)
                  .label("Update channel")
                  .width(veda_kit::controls::segmented::SegmentWidth::equal_columns())
                  .on_pick<Ui>([](Ui& u, std::size_t i, veda::el::Tx&) {
                    u.set_update_channel(i == 1 ? velloran::config::UpdateChannel::Dev
                                                : velloran::config::UpdateChannel::Stable);
                  })
                  .build(kit)
                  .key("channel-picker");
  rows.push_back(controls::leading_row(
      kit, "channel", std::nullopt, "Update channel",
      controls::Description{"Stable gets releases. Dev gets a build of every change merged to dev.",
                            kit.palette.text_muted},
      std::move(picker)));
  return controls::section(kit, "updates", "Updates", std::move(rows), hairline);
}

El sidebar(Ui& ui, const veda_kit::Kit& kit, float) {
  const UiUpdateStatus s = status(ui);
  if (s.kind == Kind::Ready) {
    El group = El().key("update-ready");
    group.style.set_margin_top(8);
    group.style.set_pad_left(8);
    layout::gap(group, 8);
    layout::center_items(group);
    group.push_child(controls::status_dot(kit.palette.text_accent));
    group.push_child(controls::button_enabled(kit, "install-update", "Install & restart", true, true,
                                              sends<UiRequest::InstallUpdate>()));
    return group;
  }
  const auto [text, pressable] = sidebar_line(ui, s);
  El line = El().key("check-for-updates");
  layout::height(line, 20);
  line.style.set_margin_top(2);
  layout::pad_x(line, 8);
  layout::center_items(line);
  line.visual.radius = kit.radius_sm;
  El label = veda::el::text(text).font(kit.caption).color(kit.palette.text_muted).key("label");
  label.set_elide(veda::el::Elide::End);
  line.push_child(std::move(label));
  if (!pressable) return line;
  line = std::move(line)
             .a11y_role("button")
             .label("Check for updates")
             .hover(kit.palette.overlay_hover)
             .press(kit.palette.overlay_pressed)
             .focusable(true)
             .focus_ring(kit.palette.border_focus, 2, -2);
  line.set_on_press_tx<Ui>(sends<UiRequest::CheckForUpdates>());
  return line;
}

}  // namespace velloran_agent::updates
