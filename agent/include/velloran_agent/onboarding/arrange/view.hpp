#pragma once
// The arrange step's board drawn: cards, tiles, the floating strip and the drag's ghost.
#include <velloran_agent/onboarding/arrange/board.hpp>

#include <optional>
#include <string>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran::shortcuts {
struct Shortcuts;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding::arrange {

veda::el::El view(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const Board& board, float hairline);
veda::el::El tile_view(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const Board& board,
                       const Geometry& geometry, const TileRef& tile, float hairline);
veda::el::El strip(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const Board& board, const Geometry& geometry);
// The caps of the first chord that switches to the workspace, joined; none without one.
std::optional<std::string> switch_keys(const velloran::shortcuts::Shortcuts& shortcuts, WorkspaceId workspace);
// min(width, height) - 8, within 12 to 32.
float icon_size(const Rect& tile);

}  // namespace velloran_agent::onboarding::arrange
