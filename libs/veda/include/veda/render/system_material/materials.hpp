#pragma once
// Native material views behind a window's GPU frame, kept in step with it: one view per
// material the paint recorded, reused by kind and node identity, hidden rather than
// destroyed, and changed only where the frame changed.
#include <platform/ui/materials.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace veda::system_material {

enum class Mode : std::uint8_t {
  Default = 0,
  Legacy = 1,    // every material is the classic view
  Unsynced = 2,  // changes are committed before the frame presents
  Off = 3,       // no material views at all
};
// VEDA_SYSTEM_MATERIAL, trimmed: "0" and "off" → Off, "legacy", "unsynced"; else Default.
Mode mode_from_env();
Mode mode_from(std::optional<std::string_view> value);

inline constexpr std::size_t MAX_MATERIALS = 4;

// One material of the painted frame, in surface pixels.
struct MaterialDraw {
  std::array<float, 4> rect{};  // x, y, width, height
  std::uint64_t id = 0;         // the node's identity
  float radius = 0;
  float opacity = 1;
  std::uint8_t legacy = 0;
  bool continuous = false;
};

// For each wanted (kind, id), the slot to reuse: first the same kind and identity, then any
// free slot of the kind.
std::vector<std::optional<std::size_t>> assign(
    std::span<const std::pair<::platform::ui::MaterialKind, std::optional<std::uint64_t>>> slots,
    std::span<const std::pair<::platform::ui::MaterialKind, std::uint64_t>> wanted);

struct Slot {
  std::optional<std::uint64_t> identity;
  std::optional<double> alpha;
  std::optional<::platform::ui::MaterialFrame> geometry;
  std::uint64_t view = 0;
  ::platform::ui::MaterialKind kind = ::platform::ui::MaterialKind::Glass;
};

class Materials {
 public:
  Materials(Mode mode, ::platform::ui::MaterialViews* views);

  // Each drawn frame, before presenting: whether materials have just become active. The
  // callback switches the layer's transactional presenting (never in Unsynced mode).
  bool update(bool permitted, bool wanted, const std::function<void(bool)>& material_flag);
  // Presents the frame with the materials in step.
  void present(std::span<const MaterialDraw> draws, double scale, const std::function<void()>& present_frame);
  // Brings the views in line with the draws.
  void sync(std::span<const MaterialDraw> draws, double scale);

  const std::vector<Slot>& slots() const { return slots_; }
  bool active() const { return active_; }
  // Whether the window composites materials itself: it has material views and the mode shows
  // them. Without, the paint draws each material as its fallback fill.
  bool native() const { return views_ != nullptr && mode_ != Mode::Off; }

 private:
  bool showing() const;
  Mode mode_;
  ::platform::ui::MaterialViews* views_;
  std::vector<Slot> slots_;
  bool active_ = false;
};

}  // namespace veda::system_material
