#pragma once
// A per-application store of named values in prefs.json; without a path it lives in memory
// only. A damaged file is set aside; a file that exists but cannot be read is never
// overwritten.
#include <base/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zevo_zovi::prefs {

using Values = std::map<std::string, base::json::Json, std::less<>>;

class Prefs {
 public:
  // A store kept in memory only.
  Prefs();
  Prefs(const Prefs&);
  Prefs(Prefs&&) noexcept;
  Prefs& operator=(const Prefs&);
  Prefs& operator=(Prefs&&) noexcept;
  ~Prefs();

  // The application's store under VEDA_PREFS_DIR, else the configuration base; none when
  // there is no base folder.
  static std::optional<Prefs> open(std::string_view app_name);

  // The number stored under the name, when it is one.
  std::optional<float> get(std::string_view name) const;
  // Stores and saves at once; the change stays in memory even when saving fails.
  std::expected<void, std::string> set(std::string_view name, float value);
  // Removes and saves when the name was stored.
  std::expected<void, std::string> remove(std::string_view name);
  bool contains(std::string_view name) const;
  // Writes the whole file through a temporary; the previous file survives any failure.
  std::expected<void, std::string> save() const;

  std::optional<std::filesystem::path> path;

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

// The values of a prefs file: empty when it is missing or set aside as damaged; an error
// only when it exists but cannot be read.
std::expected<Values, std::string> load(const std::filesystem::path& file);
// A folder-safe form of an application name.
std::string sanitize(std::string_view app_name);
// The number the next save's temporary name will carry.
std::uint64_t next_tmp();

}  // namespace zevo_zovi::prefs

namespace zevo_zovi {
using prefs::Prefs;
}
