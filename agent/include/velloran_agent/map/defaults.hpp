#pragma once
// Apps that float by default: which ones the Rules pane offers as chips, and the poll that
// keeps the running ones current.
#include <velloran_agent/rules/doc.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::map::defaults {

struct DefaultFloat {
  std::string bundle_id;   // as spelled in the built-in list
  std::uint64_t order = 0;  // position in the built-in list
  bool tiled = false;       // a catch-all rule tiles it
  bool operator==(const DefaultFloat&) const = default;
};

// Polls at most every 2 s, only on the Rules pane and never in the playground; true when the
// running default-float apps changed.
bool poll(Ui& ui, double now);
// One chip per built-in entry that runs or is tiled by its catch-all rule; an entry whose
// catch-all rule places it otherwise gives none.
std::vector<DefaultFloat> listed(const std::vector<rules::Rule>& rules, const std::vector<std::string>& running,
                                 std::span<const std::string_view> built_in);

}  // namespace velloran_agent::map::defaults
