#include <velloran_agent/onboarding/arrange/board.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velloran_agent::onboarding::arrange {
namespace {

constexpr float GAP = 12;
constexpr float ROW_GAP = 20;
constexpr float LABEL_BAND = 20;
constexpr float STRIP_MARGIN = 16;
constexpr float STRIP_REACH = 8;
constexpr float DRAG_SLOP = 4;
constexpr float TILE_INSET = 5;
constexpr float TILE_GAP_HALF = 2;

Inventory fixture_inventory(std::vector<OpenApp> apps, std::optional<velloran::onboarding_plan::Lane> second) {
  Inventory inv;
  inv.apps = std::move(apps);
  inv.main = {numbered(1, 5), 1512};
  inv.secondary = std::move(second);
  return inv;
}

bool same_tile(const TileDrag& drag, const TileRef& tile) {
  return drag.from == tile.workspace && drag.index == tile.index;
}

}  // namespace

Geometry::Geometry(const std::vector<PlannedWorkspace>& workspaces) {
  const std::size_t n = std::max<std::size_t>(workspaces.size(), 1);
  const bool two = std::any_of(workspaces.begin(), workspaces.end(),
                               [](const PlannedWorkspace& w) { return w.screen == Screen::Secondary; });
  const float label = two ? LABEL_BAND : 0;
  const std::size_t columns = std::min<std::size_t>(n, 5);
  const auto cols = static_cast<float>(columns);
  const float w = std::floor(std::min((BOARD_WIDTH - GAP * (cols - 1)) / cols, 184.0f));
  const float h = std::round(w / 1.6f);
  const float row_height = h + label + CARD_HEAD;
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    const std::size_t row = i / columns;
    const std::size_t column = i % columns;
    const auto k = static_cast<float>(std::min(n - row * columns, columns));
    const float row_width = w * k + GAP * (k - 1);
    const float left = std::round((BOARD_WIDTH - row_width) * 0.5f);
    CardRect card;
    card.x = left + static_cast<float>(column) * (w + GAP);
    card.y = label + static_cast<float>(row) * (row_height + ROW_GAP);
    card.width = w;
    card.height = h;
    card.workspace = workspaces[i].workspace;
    const Screen screen = workspaces[i].screen;
    const bool first_of_screen = std::none_of(workspaces.begin(), workspaces.begin() + static_cast<std::ptrdiff_t>(i),
                                              [&](const PlannedWorkspace& p) { return p.screen == screen; });
    if (two && first_of_screen) card.label = screen;
    cards.push_back(card);
  }
  const auto rows = static_cast<float>((n + columns - 1) / columns);
  strip_top = row_height * rows + ROW_GAP * (rows - 1) + STRIP_MARGIN;
  height = strip_top + STRIP_HEIGHT;
}

std::vector<Rect> Geometry::tiles(const CardRect& card, std::size_t count) const {
  std::vector<Rect> out;
  const float ox = card.x + TILE_INSET;
  const float oy = card.y + CARD_HEAD + TILE_INSET;
  const float aw = card.width - 2 * TILE_INSET;
  const float ah = card.height - 2 * TILE_INSET;
  for (const auto& [ux, uy, uw, uh] : velloran::onboarding_plan::dwindle(count)) {
    const float left = ox + ux * aw + (ux > 0.001f ? TILE_GAP_HALF : 0);
    const float top = oy + uy * ah + (uy > 0.001f ? TILE_GAP_HALF : 0);
    const float right = ox + (ux + uw) * aw - (ux + uw < 0.999f ? TILE_GAP_HALF : 0);
    const float bottom = oy + (uy + uh) * ah - (uy + uh < 0.999f ? TILE_GAP_HALF : 0);
    out.push_back({left, top, right - left, bottom - top});
  }
  return out;
}

Target Geometry::hit(Point p) const {
  for (const CardRect& c : cards) {
    if (c.x <= p[0] && p[0] <= c.x + c.width && c.y <= p[1] && p[1] <= c.y + CARD_HEAD + c.height) {
      return Target::card(c.workspace);
    }
  }
  if (strip_top - STRIP_REACH <= p[1] && p[1] <= height) {
    return 0 <= p[0] && p[0] <= BOARD_WIDTH ? Target::strip() : Target::none();
  }
  return Target::none();
}

Board::Board() { plan = velloran::onboarding_plan::plan(fixture_inventory({}, std::nullopt)); }

void Board::set_inventory(Inventory next) {
  plan = velloran::onboarding_plan::plan(next);
  inventory = std::move(next);
  drag.reset();
}

std::vector<std::string> Board::bundle_ids() const {
  std::vector<std::string> out;
  for (const PlannedWorkspace& w : plan.workspaces) out.insert(out.end(), w.apps.begin(), w.apps.end());
  out.insert(out.end(), plan.floating.begin(), plan.floating.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Board::drag_step(Phase phase, bool cancelled, const TileRef& tile, const Geometry& geometry, Point press,
                      Point translation) {
  switch (phase) {
    case Phase::Down:
      drag = TileDrag{tile.bundle_id, tile.index, tile.rect, press, {0, 0}, Target::none(), false, tile.workspace};
      return;
    case Phase::Move: {
      if (!drag || !same_tile(*drag, tile)) return;
      const auto [dx, dy] = translation;
      if (std::max(std::abs(dx), std::abs(dy)) >= DRAG_SLOP) drag->moved = true;
      drag->offset = translation;
      drag->target = geometry.hit({drag->tile[0] + drag->grab[0] + dx, drag->tile[1] + drag->grab[1] + dy});
      return;
    }
    case Phase::Up: {
      std::optional<TileDrag> taken = std::exchange(drag, std::nullopt);
      if (!taken || !same_tile(*taken, tile) || cancelled) return;
      if (!taken->moved) {
        if (auto next = plan.next_workspace(taken->from)) (void)plan.move_tile(taken->from, taken->index, *next);
        return;
      }
      switch (taken->target.kind) {
        case Target::Card: (void)plan.move_tile(taken->from, taken->index, taken->target.workspace); return;
        case Target::Strip:
          if (inventory) plan.set_floating(taken->bundle_id, true, *inventory);
          return;
        case Target::None: return;
      }
      return;
    }
  }
}

void Board::unfloat(const std::string& bundle_id) {
  if (inventory) plan.set_floating(bundle_id, false, *inventory);
}

std::vector<WorkspaceId> numbered(std::uint8_t first, std::uint8_t last) {
  std::vector<WorkspaceId> out;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId w = WorkspaceId::from_index(i);
    if (w.is_numbered() && w.value() >= first && w.value() <= last) out.push_back(w);
  }
  return out;
}

OpenApp open(const std::string& bundle_id, std::size_t windows, std::int32_t width, std::int32_t height) {
  return OpenApp{bundle_id, std::vector<velloran::onboarding_plan::OpenWindow>(windows, {width, height, true}),
                 std::nullopt};
}

Board Board::fixture_single() {
  Board b;
  b.set_inventory(fixture_inventory({open("com.apple.Safari", 1, 1100, 760)}, std::nullopt));
  return b;
}

Board Board::fixture_laptop() {
  Board b;
  b.set_inventory(fixture_inventory({open("com.apple.Safari", 4, 1100, 760), open("com.apple.Terminal", 1, 1100, 760),
                                     open("com.apple.mail", 1, 1100, 760), open("com.apple.MobileSMS", 1, 1100, 760),
                                     open("com.apple.Notes", 1, 1100, 760), open("com.apple.calculator", 1, 230, 408),
                                     open("com.apple.Stickies", 2, 300, 220)},
                                    std::nullopt));
  return b;
}

Board Board::fixture_dual() {
  Board b;
  b.set_inventory(fixture_inventory(
      {open("com.apple.Safari", 2, 1100, 760), open("com.apple.Terminal", 2, 1100, 760),
       open("com.apple.mail", 1, 1100, 760), open("com.apple.MobileSMS", 1, 1100, 760),
       open("com.apple.Notes", 1, 1100, 760), open("com.apple.calculator", 1, 230, 408)},
      velloran::onboarding_plan::Lane{numbered(6, 10), 2560}));
  return b;
}

void Board::fixture_drag(Board& board) {
  const Geometry g(board.plan.workspaces);
  if (g.cards.size() < 3) return;
  const std::size_t limit = std::min(g.cards.size(), board.plan.workspaces.size());
  for (std::size_t i = 0; i < limit; ++i) {
    const PlannedWorkspace& w = board.plan.workspaces[i];
    if (std::find(w.apps.begin(), w.apps.end(), "com.apple.Terminal") == w.apps.end()) continue;
    const Rect tile = g.tiles(g.cards[i], w.apps.size()).front();
    const CardRect& third = g.cards[2];
    const Point pointer{third.x + third.width * 0.5f, third.y + CARD_HEAD + third.height * 0.5f};
    const Point grab{tile[2] * 0.5f, tile[3] * 0.5f};
    board.drag = TileDrag{"com.apple.Terminal",
                          0,
                          tile,
                          grab,
                          {pointer[0] - tile[0] - grab[0], pointer[1] - tile[1] - grab[1]},
                          g.hit(pointer),
                          true,
                          w.workspace};
    return;
  }
}

}  // namespace velloran_agent::onboarding::arrange
