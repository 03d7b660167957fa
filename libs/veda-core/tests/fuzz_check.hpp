#pragma once
// Any text as a theme document and as a prefs.json: a theme either fails with a message or
// holds finite numbers and colours; a prefs store reads every number as a finite float or
// none, and what it saves reads back the same.
#include <zevo_zovi/prefs.hpp>
#include <zevo_zovi/theme.hpp>

#include <base/json.hpp>

#include <cmath>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace zevo_zovi_fuzz {

inline bool finite(const zevo_zovi::Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

inline std::expected<bool, std::string> check_theme(const base::json::Json& document) {
  bool built = false;
  for (bool dark : {false, true}) {
    const auto theme = zevo_zovi::Theme::from_value(document, dark);
    if (!theme) {
      if (theme.error().rfind("theme: ", 0) != 0) return std::unexpected("a theme error without its prefix: " + theme.error());
      continue;
    }
    built = true;
    for (const auto& [name, number] : theme->numbers)
      if (!std::isfinite(number)) return std::unexpected("theme number " + name + " is not finite");
    for (const auto& [name, colour] : theme->colors) {
      if (!finite(colour)) return std::unexpected("theme colour " + name + " is not finite");
      if (!finite(*theme->try_color(name))) return std::unexpected("theme colour " + name + " blends to a non-finite one");
    }
  }
  return built;
}

// Sets a variable for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::expected<bool, std::string> check_prefs(std::string_view text, const base::json::Json* document) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zevo_zovi_fuzz." + std::to_string(::getpid()));
  fs::create_directories(dir / "app");
  {
    std::ofstream out(dir / "app" / "prefs.json", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::expected<bool, std::string> result = false;
  {
    ScopedEnv env("VEDA_PREFS_DIR", dir.string());
    auto prefs = zevo_zovi::Prefs::open("app");
    if (!prefs) {
      result = std::unexpected(std::string("no store under VEDA_PREFS_DIR"));
    } else if (document && document->is_object()) {
      for (auto it = document->begin(); it != document->end() && result; ++it) {
        const auto got = prefs->get(it.key());
        if (got && !std::isfinite(*got)) result = std::unexpected("prefs value " + it.key() + " reads as a non-finite float");
        if (it->is_number() && !got && std::fabs(it->get<double>()) < 3.4e38)
          result = std::unexpected("prefs number " + it.key() + " within the float range reads as none");
      }
      // What a save writes reads back the same.
      if (result && prefs->save()) {
        auto again = zevo_zovi::Prefs::open("app");
        for (auto it = document->begin(); it != document->end() && result; ++it)
          if (!again || again->get(it.key()) != prefs->get(it.key()))
            result = std::unexpected("prefs value " + it.key() + " reads back otherwise after a save");
        if (result) result = true;
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

inline std::expected<bool, std::string> check(std::string_view text) {
  const auto parsed = base::json::parse(text);
  const base::json::Json* document = parsed ? &*parsed : nullptr;
  bool accepted = false;
  if (document) {
    auto theme = check_theme(*document);
    if (!theme) return theme;
    accepted = *theme;
  }
  auto prefs = check_prefs(text, document);
  if (!prefs) return prefs;
  return accepted || *prefs;
}

}  // namespace zevo_zovi_fuzz
