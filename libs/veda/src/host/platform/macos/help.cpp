#include <veda/host/platform/macos/help.hpp>

#include <platform/ui/chrome.hpp>

#include <cmath>

namespace veda::platform::macos::help {

Match diff(const std::vector<Region>& regions, const std::vector<std::pair<Rect, std::string>>& wanted) {
  Match m{std::vector<bool>(regions.size(), false), std::vector<bool>(wanted.size(), false)};
  for (std::size_t i = 0; i < regions.size(); ++i) {
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      if (m.matched[j] || wanted[j].first != regions[i].rect || wanted[j].second != regions[i].text) continue;
      m.matched[j] = true;
      m.kept[i] = true;
      break;
    }
  }
  return m;
}

NativeHelp::~NativeHelp() {
  if (view_) view_->remove_all_tool_tips();
}

void NativeHelp::sync(::platform::ui::chrome::Chrome* view, double scale,
                      const std::vector<std::pair<Rect, std::string>>& input) {
  const double s = scale > 0 ? scale : 1;
  std::vector<std::pair<Rect, std::string>> wanted;
  wanted.reserve(input.size());
  for (const auto& [rect, text] : input) {
    Rect snapped;
    for (std::size_t k = 0; k < 4; ++k) snapped[k] = static_cast<float>(std::round(rect[k] * s) / s);
    if (snapped[2] <= snapped[0] || snapped[3] <= snapped[1]) continue;
    wanted.emplace_back(snapped, text);
  }
  const Match m = diff(regions_, wanted);
  bool same = true;
  for (bool k : m.kept) same = same && k;
  for (bool w : m.matched) same = same && w;
  if (same) return;
  if (!view) return;
  std::vector<Region> kept;
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    if (m.kept[i]) kept.push_back(std::move(regions_[i]));
    else view->remove_tool_tip(regions_[i].tag);
  }
  regions_ = std::move(kept);
  // A view replaced under the window keeps no tags of ours.
  if (view_ && view_ != view) view_->remove_all_tool_tips();
  for (std::size_t j = 0; j < wanted.size(); ++j) {
    if (m.matched[j]) continue;
    const Rect& r = wanted[j].first;
    const auto tag = view->add_tool_tip({r[0], r[1], r[2] - r[0], r[3] - r[1]}, wanted[j].second);
    regions_.push_back({wanted[j].second, r, tag});
  }
  view_ = view;
}

}  // namespace veda::platform::macos::help
