#pragma once
// The staged bundle: unpacking a verified archive beside the running bundle, checking
// it is this program's and signed, swapping it in, and clearing stale staging folders.
#include <velloran/config/settings.hpp>
#include <velloran/updater/code_signing.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::updater {

using config::UpdateChannel;
// "stable" or "dev".
std::string_view channel_name(UpdateChannel channel);

// What unpacking returns.
struct Staged {
  std::filesystem::path bundle;       // the staged "Velloran.app"
  std::filesystem::path destination;  // the running bundle
};

// The one staged update the updater keeps.
struct StagedUpdate {
  std::filesystem::path bundle;
  std::filesystem::path destination;
  std::string sha256;      // the archive's
  std::string version;     // the release's
  std::string executable;  // SHA-256 of the staged "Contents/MacOS/velloran-agent"
  UpdateChannel channel = UpdateChannel::Stable;
};

}  // namespace velloran::updater

namespace velloran::updater::bundle {

// Build-time identity of the program and its maker.
inline constexpr std::string_view BUNDLE_IDENTIFIER = "com.halvorn.velloran";
inline constexpr std::string_view TEAM_IDENTIFIER = "H4LV0RN7QX";
inline constexpr std::string_view BUNDLE_NAME = "Velloran.app";
inline constexpr std::string_view EXECUTABLE = "Contents/MacOS/velloran-agent";
inline constexpr std::string_view STAGING_PREFIX = ".Velloran-update-";
inline constexpr std::string_view DEFAULT_OPENER = "/usr/bin/open";

// Unpacking stops at these, far above any real bundle, so that a small archive cannot fill
// the disk before what it holds is verified.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t MAX_UNPACKED_ENTRIES = 10'000;

struct UnpackLimits {
  std::uint64_t bytes = MAX_UNPACKED_BYTES;
  std::uint64_t entries = MAX_UNPACKED_ENTRIES;
};

// The services and settings staging and install rely on.
struct Tools {
  CodeSigning* signing = nullptr;
  CodeRequirement requirement{std::string(BUNDLE_IDENTIFIER), std::string(TEAM_IDENTIFIER)};
  // What the relaunch script opens the new bundle with (a fixed absolute path).
  std::string opener{DEFAULT_OPENER};
  UnpackLimits limits;
};

// ".Velloran-update-{version}-{first 12 of sha256}" beside the running bundle.
std::filesystem::path staging_folder(const std::filesystem::path& running_bundle, std::string_view version,
                                     std::string_view sha256);

// Unpacks the archive into a fresh staging folder and verifies what it holds.
std::expected<Staged, std::string> unpack(const std::filesystem::path& archive, std::string_view version,
                                          std::string_view sha256, const std::filesystem::path& running_bundle,
                                          const Tools& tools);

// Succeeds when the bundle is this program's and validly signed by the maker.
std::expected<void, std::string> verify_bundle(const std::filesystem::path& bundle, const Tools& tools);

// Removes every staging folder beside the running bundle except the kept bundle's.
void remove_beside(const std::filesystem::path& running_bundle,
                   const std::optional<std::filesystem::path>& keep_bundle);

// What a successful install leaves to do.
struct Installed {
  // Set when the new bundle is in place but the relaunch could not be scheduled.
  std::optional<std::string> relaunch_failure;
};

// Verifies the staged bundle again and swaps it with the running one; with `relaunch`,
// schedules the relaunch script.
std::expected<Installed, std::string> install(const StagedUpdate& staged, bool relaunch, const Tools& tools);

// Removes the staged bundle's staging folder, ignoring failures.
void discard(const std::filesystem::path& staged_bundle);

// The relaunch script for an opener.
std::string relaunch_script(std::string_view opener);

// CFBundleIdentifier of an Info.plist, when it has one.
std::optional<std::string> read_bundle_identifier(const std::filesystem::path& info_plist);

}  // namespace velloran::updater::bundle
