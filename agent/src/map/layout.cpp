#include <velloran_agent/map/map.hpp>

#include <velloran/defaults.hpp>

#include <algorithm>
#include <cmath>

namespace velloran_agent::map {
namespace {

constexpr float COLUMN_HEIGHT = 100;
constexpr float PITCH = 8;  // between columns, rows and chips
constexpr float ROW_PITCH = COLUMN_HEIGHT + PITCH;
constexpr float COLUMNS_TOP = 24;
constexpr float CHIP_HEIGHT = 32;

std::vector<WorkspaceId> numbered() {
  std::vector<WorkspaceId> out;
  for (std::size_t i = 0; i < 10; ++i) out.push_back(WorkspaceId::from_index(i));
  return out;
}

}  // namespace

std::size_t DropGrid::rows() const { return (workspaces.size() + 4) / 5; }
float DropGrid::column_width() const { return (width - 32) / 5; }
float DropGrid::grid_height() const {
  const std::size_t r = rows();
  return COLUMN_HEIGHT * static_cast<float>(r) + PITCH * static_cast<float>(r > 0 ? r - 1 : 0);
}
std::size_t DropGrid::float_rows() const { return static_cast<std::size_t>((floats + 1 + 3) / 4); }
float DropGrid::chip_width() const { return (width - 40) / 4; }
float DropGrid::float_height() const {
  const auto f = static_cast<float>(float_rows());
  return CHIP_HEIGHT * f + 16 + PITCH * (f - 1);
}
float DropGrid::height() const { return grid_height() + 72 + float_height(); }

std::array<float, 2> DropGrid::column_at(std::size_t i) const {
  return {static_cast<float>(i % 5) * (column_width() + PITCH), COLUMNS_TOP + ROW_PITCH * static_cast<float>(i / 5)};
}

std::array<float, 2> DropGrid::chip_at(std::size_t i) const {
  return {8 + static_cast<float>(i % 4) * (chip_width() + PITCH), 8 + 40 * static_cast<float>(i / 4)};
}

std::optional<Place> DropGrid::target_at(float x, float y) const {
  if (std::isnan(x) || std::isnan(y) || x < 0 || x > width) return std::nullopt;
  const float g = grid_height();
  if (y >= 16 && y <= g + 32) {
    const std::size_t r = rows();
    if (r == 0) return std::nullopt;
    const float cw = column_width();
    const auto c = static_cast<std::size_t>(std::clamp(std::floor((x + 4) / (cw + PITCH)), 0.0f, 4.0f));
    const auto q = static_cast<std::size_t>(
        std::clamp(std::floor((y - 20) / ROW_PITCH), 0.0f, static_cast<float>(r - 1)));
    const std::size_t i = 5 * q + c;
    if (i < workspaces.size()) return Place::route(workspaces[i]);
    return std::nullopt;
  }
  if (y < g + 48) return std::nullopt;
  if (y <= g + 72 + float_height() + 8) return Place::of(Place::Float);
  return std::nullopt;
}

Layout Layout::with_running(const rules::Doc& doc, const std::vector<std::string>& running, float width) {
  Layout out;
  const std::vector<Rule> rules = doc.rules();
  out.defaults = defaults::listed(rules, running, velloran::defaults::built_in());
  out.grid.workspaces = doc.workspaces_with_referenced(numbered());
  out.columns.resize(out.grid.workspaces.size());
  for (const Rule& rule : rules) {
    switch (rule.place.kind) {
      case Place::Route:
        for (std::size_t i = 0; i < out.grid.workspaces.size(); ++i) {
          if (out.grid.workspaces[i] == rule.place.workspace) {
            out.columns[i].push_back(rule);
            break;
          }
        }
        break;
      case Place::Tile:
        break;
      case Place::Float:
      case Place::Pin:
      case Place::Ignore:
        out.floats.push_back(rule);
        break;
    }
  }
  out.grid.floats = out.floats.size();
  out.grid.width = width;
  return out;
}

std::optional<Rect> Layout::spot(const Rule& rule) const {
  for (std::size_t i = 0; i < floats.size(); ++i) {
    if (floats[i].index != rule.index) continue;
    const auto [x, y] = grid.chip_at(i);
    return Rect{x, grid.grid_height() + 72 + y, grid.chip_width(), CHIP_HEIGHT};
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (std::size_t j = 0; j < columns[c].size(); ++j) {
      if (columns[c][j].index != rule.index) continue;
      const auto [x, y] = grid.column_at(c);
      return Rect{x + 12 + 30 * static_cast<float>(j % 3), y + 38 + 30 * static_cast<float>(j / 3), 24, 24};
    }
  }
  return std::nullopt;
}

}  // namespace velloran_agent::map
