#include <velloran_agent/onboarding/conflicts.hpp>

#include <velloran_agent/onboarding/system.hpp>

#include <platform/defaults_suite.hpp>
#include <velloran/log.hpp>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velloran_agent::onboarding::conflicts {
namespace {

std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string_view key_of(Conflict::Kind kind) {
  return kind == Conflict::Kind::StageManager ? STAGE_MANAGER_KEY : EDGE_TILING_KEY;
}

}  // namespace

std::string Conflict::key() const {
  switch (kind) {
    case Kind::StageManager: return "stage-manager";
    case Kind::EdgeTiling: return "edge-tiling";
    case Kind::WindowManager: return "wm-" + unicode_lower(name);
  }
  return {};
}

std::string Conflict::label() const {
  switch (kind) {
    case Kind::StageManager: return "Stage Manager is on";
    case Kind::EdgeTiling: return "macOS edge tiling is on";
    case Kind::WindowManager: return name + " is running";
  }
  return {};
}

std::unique_ptr<platform::defaults::Suite> window_manager_defaults() {
  auto* suites = system().suites;
  return suites ? suites->open(SUITE) : nullptr;
}

std::vector<Conflict> current() {
  std::vector<Conflict> out;
  if (auto suite = window_manager_defaults()) {
    if (suite->present(STAGE_MANAGER_KEY) && suite->boolean(STAGE_MANAGER_KEY)) out.push_back(Conflict::stage_manager());
    auto* version = system().version;
    if (version && version->version().major > 14 &&
        (!suite->present(EDGE_TILING_KEY) || suite->boolean(EDGE_TILING_KEY))) {
      out.push_back(Conflict::edge_tiling());
    }
  }
  if (system().window_managers) {
    for (std::string& name : system().window_managers()) out.push_back(Conflict::window_manager(std::move(name)));
  }
  return out;
}

bool resolve(const Conflict& conflict) {
  if (conflict.kind == Conflict::Kind::WindowManager) {
    return system().quit_window_manager && system().quit_window_manager(conflict.name);
  }
  auto suite = window_manager_defaults();
  if (!suite) return false;
  const std::string_view key = key_of(conflict.kind);
  suite->set_boolean(key, false);
  // Only a value that reads back off counts: a refused or unsynchronised write leaves it listed.
  const bool synced = suite->synchronize();
  const bool off = suite->present(key) && !suite->boolean(key);
  if (!synced || !off) {
    velloran::log::info("could not switch off {} in {}: {}", key, SUITE,
                        synced ? "the setting still reads on" : "the system did not save it");
    return false;
  }
  return true;
}

}  // namespace velloran_agent::onboarding::conflicts
