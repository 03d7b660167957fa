#pragma once
// A per-application store of named values; without a path it lives in memory only.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zevo_zovi::prefs {

class Prefs {
 public:
  // A store kept in memory only.
  Prefs();
  Prefs(const Prefs&);
  Prefs(Prefs&&) noexcept;
  Prefs& operator=(const Prefs&);
  Prefs& operator=(Prefs&&) noexcept;
  ~Prefs();

  // The number stored under the name, when it is one.
  std::optional<float> get(std::string_view name) const;
  void set(std::string_view name, float value);
  void remove(std::string_view name);
  bool contains(std::string_view name) const;

  std::optional<std::filesystem::path> path;

 private:
  struct Values;  // the JSON values, sorted by name
  std::unique_ptr<Values> values_;
};

}  // namespace zevo_zovi::prefs

namespace zevo_zovi {
using prefs::Prefs;
}
