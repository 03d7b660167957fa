#pragma once
// Floating panels (the permission guide's panel and its flight window). The in-process host
// keeps every panel's state and records each call, so what was done can be read back.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform::panels {

// Screen coordinates, origin at the bottom left.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

using PanelId = std::uint64_t;

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  virtual PanelId create(Rect frame, int level) = 0;
  virtual void set_frame(PanelId panel, Rect frame) = 0;
  virtual void set_alpha(PanelId panel, double alpha) = 0;
  virtual void order_front(PanelId panel) = 0;
  virtual void order_out(PanelId panel) = 0;
  virtual void close(PanelId panel) = 0;
};

struct Call {
  enum Kind { Create, SetFrame, SetAlpha, OrderFront, OrderOut, Close } kind;
  PanelId panel = 0;
  Rect frame{};
  double alpha = 0;
  int level = 0;
  bool operator==(const Call&) const = default;
};

struct PanelState {
  Rect frame{};
  int level = 0;
  double alpha = 1;
  bool visible = false;
  bool closed = false;
};

class RecordingPanelHost final : public PanelHost {
 public:
  PanelId create(Rect frame, int level) override;
  void set_frame(PanelId panel, Rect frame) override;
  void set_alpha(PanelId panel, double alpha) override;
  void order_front(PanelId panel) override;
  void order_out(PanelId panel) override;
  void close(PanelId panel) override;

  const std::vector<Call>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  std::optional<PanelState> panel(PanelId id) const;
  // Panels created and not closed.
  std::vector<PanelId> open_panels() const;

 private:
  PanelState* live(PanelId id);

  PanelId next_ = 1;
  std::map<PanelId, PanelState> panels_;
  std::vector<Call> calls_;
};

}  // namespace platform::panels
