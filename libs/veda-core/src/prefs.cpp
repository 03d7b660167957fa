#include <zevo_zovi/prefs.hpp>

#include <base/json.hpp>

#include <map>

namespace zevo_zovi::prefs {

struct Prefs::Values {
  std::map<std::string, base::json::Json, std::less<>> map;
};

Prefs::Prefs() : values_(std::make_unique<Values>()) {}
Prefs::Prefs(const Prefs& other) : path(other.path), values_(std::make_unique<Values>(*other.values_)) {}
Prefs::Prefs(Prefs&&) noexcept = default;
Prefs& Prefs::operator=(const Prefs& other) {
  if (this != &other) {
    path = other.path;
    values_ = std::make_unique<Values>(*other.values_);
  }
  return *this;
}
Prefs& Prefs::operator=(Prefs&&) noexcept = default;
Prefs::~Prefs() = default;

std::optional<float> Prefs::get(std::string_view name) const {
  const auto it = values_->map.find(name);
  if (it == values_->map.end() || !it->second.is_number()) return std::nullopt;
  return static_cast<float>(it->second.get<double>());
}

void Prefs::set(std::string_view name, float value) { values_->map[std::string(name)] = static_cast<double>(value); }

void Prefs::remove(std::string_view name) {
  const auto it = values_->map.find(name);
  if (it != values_->map.end()) values_->map.erase(it);
}

bool Prefs::contains(std::string_view name) const { return values_->map.find(name) != values_->map.end(); }

}  // namespace zevo_zovi::prefs
