// The frame step driver: which steps a frame runs for each gate answer, miss and check.
#include <veda/runtime/frame/host_step.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace hs = veda::frame::host_step;

// Answers from a script and logs every call by name.
class Scripted final : public hs::FrameHost, public hs::DriverSide {
 public:
  hs::Gate gate_answer = hs::Gate::Full;
  std::deque<std::optional<hs::MissKind>> acquires;  // none: a texture
  bool unchanged = false;
  bool blend = false;  // the blend keeps differing
  bool reblend_ok = true;
  bool materials = false;
  bool reacquire_ok = true;
  bool render_more = false;
  std::vector<std::string> log;
  hs::StepOutput settled_with;

  hs::Gate gate() override { return note("gate"), gate_answer; }
  void before_acquire() override { note("before_acquire"); }
  std::variant<std::unique_ptr<hs::SurfaceTexture>, hs::MissKind> acquire() override {
    note("acquire");
    std::optional<hs::MissKind> miss;
    if (!acquires.empty()) {
      miss = acquires.front();
      acquires.pop_front();
    }
    if (miss) return *miss;
    return std::make_unique<hs::SurfaceTexture>();
  }
  hs::StepOutput step_runtime() override { return note("step_runtime"), hs::StepOutput{{}, 0.016, 0, true, true}; }
  hs::StepOutput step_quiet() override { return note("step_quiet"), hs::StepOutput{{}, 0.016, 0, false, false}; }
  bool is_unchanged(const hs::StepOutput&) override { return note("is_unchanged"), unchanged; }
  void on_unchanged() override { note("on_unchanged"); }
  void sync_after_step(hs::StepOutput&) override { note("sync_after_step"); }
  std::unique_ptr<hs::PreparedFrame> prepare_render(std::unique_ptr<hs::SurfaceTexture> texture) override {
    note(texture ? "prepare_render" : "prepare_render without a texture");
    return std::make_unique<hs::PreparedFrame>();
  }
  bool render(hs::PreparedFrame&, const hs::StepOutput&) override { return note("render"), render_more; }
  base::Instant submit_and_present(std::unique_ptr<hs::PreparedFrame>) override {
    return note("submit_and_present"), base::Instant{42};
  }
  bool prepare_reacquire(bool blend_changed, hs::StepOutput&) override {
    note(blend_changed ? "prepare_reacquire blend" : "prepare_reacquire materials");
    return reacquire_ok;
  }
  void on_missed(hs::MissKind kind, bool stepped) override {
    note("on_missed " + std::to_string(static_cast<int>(kind)) + (stepped ? " stepped" : ""));
  }
  void settle(base::Instant at, const hs::StepOutput& out) override {
    note("settle " + std::to_string(at.nanos));
    settled_with = out;
  }

  bool blend_differs() override { return blend; }
  bool reblend() override { return note("reblend"), reblend_ok; }
  void missed_skipped() override { note("missed_skipped"); }
  void consume_deferred_tick() override { note("consume_deferred_tick"); }
  bool materials_changed() override { return materials; }
  void presented(base::Instant) override { note("presented"); }

 private:
  void note(std::string name) { log.push_back(std::move(name)); }
};

TEST(FrameStepDriver, EachGateAnswerRunsItsStepsInOrder) {
  using K = hs::FrameResult::Kind;
  const std::vector<std::string> drawn_tail = {"sync_after_step", "prepare_render", "render", "submit_and_present",
                                               "presented", "settle 42"};
  const auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), drawn_tail.begin(), drawn_tail.end());
    return head;
  };
  struct Case {
    const char* name;
    std::function<void(Scripted&)> script;
    std::vector<std::string> log;
    hs::FrameResult result;
  };
  const Case cases[] = {
      {"skip acquires nothing", [](Scripted& s) { s.gate_answer = hs::Gate::Skip; }, {"gate"}, {K::Skipped, 0}},
      {"a full frame", [](Scripted&) {},
       with_tail({"gate", "before_acquire", "acquire", "step_runtime"}), {K::Presented, 0}},
      {"a full frame's miss has not stepped",
       [](Scripted& s) { s.acquires = {hs::MissKind::Timeout}; },
       {"gate", "before_acquire", "acquire", "on_missed 1"}, {K::Missed, 0}},
      {"a refused reblend is a miss before acquiring",
       [](Scripted& s) {
         s.blend = true;
         s.reblend_ok = false;
       },
       {"gate", "before_acquire", "reblend", "missed_skipped"}, {K::Missed, 0}},
      {"an unchanged quiet frame acquires nothing",
       [](Scripted& s) {
         s.gate_answer = hs::Gate::Quiet;
         s.unchanged = true;
       },
       {"gate", "step_quiet", "is_unchanged", "on_unchanged"}, {K::Unchanged, 0}},
      {"a changed quiet frame draws, and its miss has stepped",
       [](Scripted& s) {
         s.gate_answer = hs::Gate::Quiet;
         s.acquires = {hs::MissKind::Occluded};
       },
       {"gate", "step_quiet", "is_unchanged", "consume_deferred_tick", "acquire", "on_missed 0 stepped"},
       {K::Missed, 0}},
      {"checks that keep asking reacquire twice, then the frame draws",
       [](Scripted& s) {
         s.materials = true;
         s.blend = true;
       },
       with_tail({"gate", "before_acquire", "reblend", "acquire", "step_runtime", "prepare_reacquire materials",
                  "acquire", "prepare_reacquire blend", "acquire"}),
       {K::Presented, 2}},
      {"a refused reacquire is a stepped skip",
       [](Scripted& s) {
         s.materials = true;
         s.reacquire_ok = false;
       },
       {"gate", "before_acquire", "acquire", "step_runtime", "prepare_reacquire materials", "on_missed 3 stepped"},
       {K::Missed, 0}},
      {"a reacquire's miss has stepped",
       [](Scripted& s) {
         s.materials = true;
         s.acquires = {std::nullopt, hs::MissKind::Outdated};
       },
       {"gate", "before_acquire", "acquire", "step_runtime", "prepare_reacquire materials", "acquire",
        "on_missed 2 stepped"},
       {K::Missed, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    c.script(s);
    const auto result = hs::drive(s, s);
    EXPECT_EQ(s.log, c.log);
    EXPECT_EQ(result, c.result);
  }
}

TEST(FrameStepDriver, RenderKeepsTheWindowBusy) {
  Scripted s;
  s.gate_answer = hs::Gate::Quiet;
  s.render_more = true;
  (void)hs::drive(s, s);
  EXPECT_FALSE(s.settled_with.changed);
  EXPECT_TRUE(s.settled_with.more);
}

}  // namespace
