#pragma once
// Any reference resolved against the stable manifest address either gives nothing or an
// address on the release host, free of climbing segments, that resolves to itself.
#include <velloran/updater/protocol.hpp>

#include "support/fuzz_check.hpp"

#include <string>
#include <string_view>

namespace resolve_url_fuzz {

inline constexpr std::string_view MANIFEST = "https://releases.test/velloran/desktop/stable.json";

inline test_support::FuzzResult check(std::string_view reference) {
  namespace p = velloran::updater::protocol;
  using test_support::fuzz_broken;
  auto once = p::resolve_url(MANIFEST, reference);
  if (!once) return false;
  constexpr std::string_view HOST = "https://releases.test/";
  if (!once->starts_with(HOST)) return fuzz_broken("left the release host: " + *once);
  const std::string path = once->substr(HOST.size());
  if (path.find("//") != std::string::npos) return fuzz_broken("an empty segment: " + *once);
  if (("/" + path + "/").find("/../") != std::string::npos) return fuzz_broken("a climbing segment: " + *once);
  if (p::resolve_url(MANIFEST, *once) != once) return fuzz_broken("does not resolve to itself: " + *once);
  return true;
}

}  // namespace resolve_url_fuzz
