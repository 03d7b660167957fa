#pragma once
// System materials behind a window's drawn content: native views of a kind (the glass of
// newer systems, the classic vibrant blur) in a host view under the GPU layer, and the
// compositor transaction that presents them together with a frame.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::ui {

enum class MaterialKind : std::uint8_t { Glass = 0, VisualEffect = 1 };

struct MaterialFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
  bool continuous = false;
  bool operator==(const MaterialFrame&) const = default;
};

// The window's material host. Main thread only.
class MaterialViews {
 public:
  virtual ~MaterialViews() = default;
  virtual bool has_kind(MaterialKind kind) const = 0;
  // A new view of the kind at alpha 0 inside the host view; 0 when the kind is missing.
  virtual std::uint64_t create(MaterialKind kind) = 0;
  virtual void set_alpha(std::uint64_t view, double alpha) = 0;
  virtual void set_frame(std::uint64_t view, const MaterialFrame& frame) = 0;
  virtual void remove(std::uint64_t view) = 0;
  // The compositor's transaction, when it exists, with implicit animations off.
  virtual bool has_transactions() const = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
};

// A host that keeps its views and counts every native call.
class RecordingMaterialViews final : public MaterialViews {
 public:
  struct View {
    MaterialKind kind = MaterialKind::Glass;
    double alpha = 0;
    MaterialFrame frame;
  };
  bool glass = true;
  bool transactions = true;
  std::map<std::uint64_t, View> views;
  std::uint64_t calls = 0;  // native calls of any kind
  std::vector<std::string> log;  // "begin", "commit", and "present" when the caller adds it

  bool has_kind(MaterialKind kind) const override { return kind == MaterialKind::VisualEffect || glass; }
  std::uint64_t create(MaterialKind kind) override {
    if (!has_kind(kind)) return 0;
    ++calls;
    views[next_] = View{kind, 0, {}};
    return next_++;
  }
  void set_alpha(std::uint64_t view, double alpha) override {
    ++calls;
    views[view].alpha = alpha;
  }
  void set_frame(std::uint64_t view, const MaterialFrame& frame) override {
    ++calls;
    views[view].frame = frame;
  }
  void remove(std::uint64_t view) override {
    ++calls;
    views.erase(view);
  }
  bool has_transactions() const override { return transactions; }
  void begin() override { log.push_back("begin"); }
  void commit() override { log.push_back("commit"); }

 private:
  std::uint64_t next_ = 1;
};

}  // namespace platform::ui
