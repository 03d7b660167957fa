#include <base/json.hpp>
#include <velloran/workspace/display_map.hpp>
#include <velloran/workspace/display_selector.hpp>

#include <algorithm>

namespace velloran::workspace {

using base::json::Json;

Json write_json(const DisplaySelector& v) {
  if (v.is_main()) return "Main";
  if (v.is_secondary()) return "Secondary";
  Json j = Json::object();
  j["Preferred"] = *v.preferred_name();
  return j;
}

void read_json(const Json& j, DisplaySelector& out) {
  auto [name, payload] = base::json::external_tag(j);
  auto unit = [&](DisplaySelector s) {
    if (payload != nullptr && !payload->is_null())
      base::json::fail(fmt::format("invalid type: {}, expected unit variant {}", base::json::describe(*payload), name));
    out = std::move(s);
  };
  if (name == "Main") {
    unit(DisplaySelector::main());
  } else if (name == "Secondary") {
    unit(DisplaySelector::secondary());
  } else if (name == "Preferred") {
    if (payload == nullptr) base::json::fail("invalid type: unit variant, expected newtype variant");
    out = DisplaySelector::preferred(base::json::get_string(*payload));
  } else {
    base::json::unknown_variant(name, {"Main", "Secondary", "Preferred"});
  }
}

DisplayMap DisplayMap::with_lanes(const std::vector<LanePair>& pairs) {
  DisplayMap map;
  for (const auto& [lane, ws] : pairs) map.active.insert_or_assign(lane, ws);
  return map;
}

std::optional<WorkspaceId> DisplayMap::lane(const DisplaySelector& l) const {
  auto it = active.find(l);
  return it == active.end() ? std::nullopt : std::optional(it->second);
}

std::optional<WorkspaceId> DisplayMap::previous_of(const DisplaySelector& l) const {
  auto it = previous.find(l);
  return it == previous.end() ? std::nullopt : std::optional(it->second);
}

void DisplayMap::bring_forward(const std::string& display, const DisplaySelector& l) {
  counter += 1;
  fronts.insert_or_assign(display, Front{l, counter});
}

void DisplayMap::forget_front(const std::string& display) { fronts.erase(display); }

void DisplayMap::restore_fronts(const std::vector<FrontPair>& pairs) {
  for (const auto& [display, l] : pairs) {
    if (active.contains(l)) bring_forward(display, l);
  }
}

std::vector<FrontPair> DisplayMap::fronts_in_order() const {
  std::vector<std::pair<std::uint64_t, FrontPair>> stamped;
  stamped.reserve(fronts.size());
  for (const auto& [display, front] : fronts) stamped.push_back({front.order, {display, front.lane}});
  std::sort(stamped.begin(), stamped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FrontPair> out;
  out.reserve(stamped.size());
  for (auto& [order, pair] : stamped) out.push_back(std::move(pair));
  return out;
}

void DisplayMap::rename_front_lanes(const DisplaySelector& old_lane, const DisplaySelector& new_lane) {
  for (auto& [display, front] : fronts) {
    if (front.lane == old_lane) front.lane = new_lane;
  }
}

namespace {

std::vector<LanePair> sorted_pairs(const std::unordered_map<DisplaySelector, WorkspaceId>& map) {
  std::vector<LanePair> out(map.begin(), map.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<LanePair> DisplayMap::lanes() const { return sorted_pairs(active); }
std::vector<LanePair> DisplayMap::previous_lanes() const { return sorted_pairs(previous); }

}  // namespace velloran::workspace

fmt::format_context::iterator fmt::formatter<velloran::workspace::DisplaySelector>::format(
    const velloran::workspace::DisplaySelector& v, fmt::format_context& ctx) const {
  if (v.is_main()) return fmt::format_to(ctx.out(), "Main");
  if (v.is_secondary()) return fmt::format_to(ctx.out(), "Secondary");
  return base::write_tuple(ctx.out(), "Preferred", *v.preferred_name());
}
