#include <veda/render/system_material/materials.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace veda::system_material {

using ::platform::ui::MaterialFrame;
using ::platform::ui::MaterialKind;

Mode mode_from(std::optional<std::string_view> value) {
  if (!value) return Mode::Default;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  if (v == "0" || v == "off") return Mode::Off;
  if (v == "legacy") return Mode::Legacy;
  if (v == "unsynced") return Mode::Unsynced;
  return Mode::Default;
}

Mode mode_from_env() {
  const char* value = std::getenv("VEDA_SYSTEM_MATERIAL");
  return mode_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::vector<std::optional<std::size_t>> assign(std::span<const std::pair<MaterialKind, std::optional<std::uint64_t>>> slots,
                                               std::span<const std::pair<MaterialKind, std::uint64_t>> wanted) {
  std::vector<std::optional<std::size_t>> out(wanted.size());
  std::vector<bool> taken(slots.size(), false);
  for (std::size_t w = 0; w < wanted.size(); ++w)
    for (std::size_t s = 0; s < slots.size(); ++s)
      if (!taken[s] && slots[s].first == wanted[w].first && slots[s].second == wanted[w].second) {
        out[w] = s;
        taken[s] = true;
        break;
      }
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (out[w]) continue;
    for (std::size_t s = 0; s < slots.size(); ++s)
      if (!taken[s] && slots[s].first == wanted[w].first) {
        out[w] = s;
        taken[s] = true;
        break;
      }
  }
  return out;
}

Materials::Materials(Mode mode, ::platform::ui::MaterialViews* views) : mode_(mode), views_(views) {}

bool Materials::showing() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.alpha.has_value(); });
}

bool Materials::update(bool permitted, bool wanted, const std::function<void(bool)>& material_flag) {
  if (active_) {
    if (wanted) return false;
    active_ = false;
    if (material_flag) material_flag(false);
    return false;
  }
  if (!permitted || !wanted || mode_ == Mode::Off || views_ == nullptr) return false;
  if (mode_ != Mode::Unsynced && material_flag) material_flag(true);
  active_ = true;
  return true;
}

void Materials::present(std::span<const MaterialDraw> draws, double scale, const std::function<void()>& present_frame) {
  if ((!active_ && !showing()) || views_ == nullptr) {
    present_frame();
    return;
  }
  const bool transaction = views_->has_transactions();
  if (transaction) views_->begin();
  sync(active_ ? draws : std::span<const MaterialDraw>{}, scale);
  if (mode_ == Mode::Unsynced) {
    if (transaction) views_->commit();
    present_frame();
  } else {
    present_frame();
    if (transaction) views_->commit();
  }
}

void Materials::sync(std::span<const MaterialDraw> draws, double scale) {
  if ((draws.empty() && !showing()) || views_ == nullptr) return;
  if (mode_ == Mode::Off) draws = {};
  draws = draws.first(std::min(draws.size(), MAX_MATERIALS));
  std::vector<std::pair<MaterialKind, std::uint64_t>> wanted;
  for (const auto& d : draws) {
    const bool classic = mode_ == Mode::Legacy || d.legacy == 1 || !views_->has_kind(MaterialKind::Glass);
    wanted.emplace_back(classic ? MaterialKind::VisualEffect : MaterialKind::Glass, d.id);
  }
  std::vector<std::pair<MaterialKind, std::optional<std::uint64_t>>> have;
  for (const auto& s : slots_) have.emplace_back(s.kind, s.identity);
  const auto chosen = assign(have, wanted);

  std::vector<bool> used(slots_.size(), false);
  const double s = std::max(scale, 0.001);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    std::size_t index = 0;
    if (chosen[i]) {
      index = *chosen[i];
    } else {
      const std::uint64_t view = views_->create(wanted[i].first);
      if (view == 0) continue;  // the kind is missing on this system
      slots_.push_back(Slot{std::nullopt, std::nullopt, std::nullopt, view, wanted[i].first});
      used.push_back(false);
      index = slots_.size() - 1;
    }
    Slot& slot = slots_[index];
    const auto& d = draws[i];
    used[index] = true;
    slot.identity = d.id;
    const double alpha = std::clamp(static_cast<double>(d.opacity), 0.0, 1.0);
    if (slot.alpha != alpha) {
      views_->set_alpha(slot.view, alpha);
      slot.alpha = alpha;
    }
    const MaterialFrame frame{d.rect[0] / s, d.rect[1] / s, d.rect[2] / s, d.rect[3] / s, d.radius / s, d.continuous};
    if (slot.geometry != frame) {
      views_->set_frame(slot.view, frame);
      slot.geometry = frame;
    }
  }
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (!used[i] && slots_[i].alpha) {
      views_->set_alpha(slots_[i].view, 0);
      slots_[i].alpha.reset();
      slots_[i].identity.reset();
    }
  // At most one hidden spare of each kind stays for reuse.
  for (std::size_t i = slots_.size(); i-- > 1;) {
    if (slots_[i].alpha) continue;
    bool earlier_spare = false;
    for (std::size_t j = 0; j < i; ++j)
      if (!slots_[j].alpha && slots_[j].kind == slots_[i].kind) earlier_spare = true;
    if (!earlier_spare) continue;
    views_->remove(slots_[i].view);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace veda::system_material
