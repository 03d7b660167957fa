#include <velloran/defaults.hpp>

#include <array>

namespace velloran::defaults {

namespace {

// Utilities, pickers and password managers that make poor tiles.
constexpr std::array<std::string_view, 19> FLOATS_BY_DEFAULT = {
    "com.apple.Stickies",
    "com.apple.calculator",
    "com.apple.Dictionary",
    "com.apple.clock",
    "com.apple.weather",
    "com.apple.systempreferences",
    "com.apple.Passwords",
    "com.apple.PhotoBooth",
    "com.apple.VoiceMemos",
    "com.apple.DigitalColorMeter",
    "com.apple.archiveutility",
    "com.apple.keychainaccess",
    "com.1password.1password",
    "com.agilebits.onepassword7",
    "com.bitwarden.desktop",
    "com.raycast.macos",
    "com.runningwithcrayons.Alfred",
    "pl.maketheweb.cleanshotx",
    "halvorn.mosswick",
};

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

bool floats_by_default(std::string_view bundle_id) {
  for (auto entry : FLOATS_BY_DEFAULT) {
    if (equal_ascii_folded(entry, bundle_id)) return true;
  }
  return false;
}

std::span<const std::string_view> built_in() { return FLOATS_BY_DEFAULT; }

}  // namespace velloran::defaults
