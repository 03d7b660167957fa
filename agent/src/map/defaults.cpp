#include <velloran_agent/map/defaults.hpp>

#include <velloran_agent/ui.hpp>

#include <velloran/defaults.hpp>

#include <algorithm>


namespace velloran_agent::map::defaults {
namespace {

constexpr double POLL_EVERY = 2;  // seconds

bool ascii_equal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool poll(Ui& ui, double now) {
  if (ui.in_playground || ui.selected_pane != Pane::Rules) return false;
  if (ui.apps_polled_at && now - *ui.apps_polled_at < POLL_EVERY) return false;
  ui.apps_polled_at = now;
  std::vector<std::string> ids;
  for (apps::Running& app : apps::running()) {
    if (velloran::defaults::floats_by_default(app.bundle_id)) ids.push_back(std::move(app.bundle_id));
  }
  if (ids == ui.running_ids) return false;
  ui.running_ids = std::move(ids);
  ui.look_up_apps();
  return true;
}

std::vector<DefaultFloat> listed(const std::vector<rules::Rule>& rules, const std::vector<std::string>& running,
                                 std::span<const std::string_view> built_in) {
  std::vector<DefaultFloat> out;
  for (std::size_t order = 0; order < built_in.size(); ++order) {
    const std::string_view entry = built_in[order];
    const auto catch_all = std::ranges::find_if(rules, [&](const rules::Rule& r) {
      return r.bundle_id && !r.filtered() && ascii_equal(*r.bundle_id, entry);
    });
    bool tiled = false;
    if (catch_all != rules.end()) {
      if (catch_all->place.kind != rules::Place::Tile) continue;
      tiled = true;
    }
    const bool runs = std::ranges::any_of(running, [&](const std::string& id) { return ascii_equal(id, entry); });
    if (runs || tiled) out.push_back({std::string(entry), order, tiled});
  }
  return out;
}

}  // namespace velloran_agent::map::defaults
