#pragma once
// The arrange step's board: the proposed plan, the inventory it came from and the tile drag.
#include <velloran/onboarding_plan.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran_agent::onboarding::arrange {

using velloran::onboarding_plan::Inventory;
using velloran::onboarding_plan::OpenApp;
using velloran::onboarding_plan::Plan;
using velloran::onboarding_plan::PlannedWorkspace;
using velloran::onboarding_plan::Screen;
using velloran::workspace::WorkspaceId;

inline constexpr float BOARD_WIDTH = 640;
inline constexpr float CARD_HEAD = 26;
inline constexpr float STRIP_HEIGHT = 32;

// x, y, width, height in board points.
using Rect = std::array<float, 4>;
using Point = std::array<float, 2>;

struct Target {
  enum Kind : std::uint8_t { Card = 0, Strip = 1, None = 2 };
  Kind kind = None;
  WorkspaceId workspace;  // read for Card only
  static Target card(WorkspaceId ws) { return {Card, ws}; }
  static Target strip() { return {Strip, WorkspaceId()}; }
  static Target none() { return {None, WorkspaceId()}; }
  bool operator==(const Target& o) const { return kind == o.kind && (kind != Card || workspace == o.workspace); }
};

struct TileDrag {
  std::string bundle_id;
  std::size_t index = 0;  // in its workspace's list when the drag began
  Rect tile{};
  Point grab{};    // the press point inside the tile
  Point offset{};  // the pointer's translation since the press
  Target target;
  bool moved = false;  // the translation once reached 4 points
  WorkspaceId from;
  bool operator==(const TileDrag&) const = default;
};

struct CardRect {
  float x = 0, y = 0, width = 0, height = 0;  // (x, y) is the head's corner; the screen starts 26 lower
  WorkspaceId workspace;
  std::optional<Screen> label;  // the first card of each display, when there are two
  bool operator==(const CardRect&) const = default;
};

struct Geometry {
  std::vector<CardRect> cards;
  float strip_top = 0;
  float height = 0;

  explicit Geometry(const std::vector<PlannedWorkspace>& workspaces);
  std::vector<Rect> tiles(const CardRect& card, std::size_t count) const;
  Target hit(Point p) const;
};

// The tile a drag event belongs to.
struct TileRef {
  std::string bundle_id;
  std::size_t index = 0;
  Rect rect{};
  WorkspaceId workspace;
};

enum class Phase : std::uint8_t { Down, Move, Up };

struct Board {
  Plan plan;
  std::optional<Inventory> inventory;
  std::optional<TileDrag> drag;

  // Four empty workspaces on one 1512-point display.
  Board();
  void set_inventory(Inventory inventory);
  std::vector<std::string> bundle_ids() const;
  void drag_step(Phase phase, bool cancelled, const TileRef& tile, const Geometry& geometry, Point press,
                 Point translation);
  // The strip's button: back onto a workspace.
  void unfloat(const std::string& bundle_id);

  static Board fixture_single();
  static Board fixture_laptop();
  static Board fixture_dual();
  static void fixture_drag(Board& board);
};

std::vector<WorkspaceId> numbered(std::uint8_t first, std::uint8_t last);
OpenApp open(const std::string& bundle_id, std::size_t windows, std::int32_t width, std::int32_t height);

}  // namespace velloran_agent::onboarding::arrange
