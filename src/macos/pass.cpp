#include <velloran/macos/pass.hpp>

#include <unordered_map>
#include <unordered_set>

namespace velloran::macos::apply {

namespace {

struct PassState {
  int depth = 0;
  std::unordered_set<model::AppInstanceId> timed_out;
  std::unordered_map<model::AppInstanceId, bool> enhanced;
};

PassState& state() {
  thread_local PassState STATE;
  return STATE;
}

}  // namespace

Pass::Pass() { ++state().depth; }

Pass::~Pass() {
  PassState& s = state();
  if (--s.depth > 0) return;
  s.timed_out.clear();
  s.enhanced.clear();
}

bool in_pass() { return state().depth > 0; }

bool timed_out(const model::AppInstanceId& app) { return in_pass() && state().timed_out.contains(app); }

void note_timed_out(const model::AppInstanceId& app) {
  if (in_pass()) state().timed_out.insert(app);
}

std::optional<bool> enhanced_interface(const model::AppInstanceId& app) {
  if (!in_pass()) return std::nullopt;
  auto it = state().enhanced.find(app);
  if (it == state().enhanced.end()) return std::nullopt;
  return it->second;
}

void note_enhanced_interface(const model::AppInstanceId& app, bool on) {
  if (in_pass()) state().enhanced.insert_or_assign(app, on);
}

}  // namespace velloran::macos::apply
