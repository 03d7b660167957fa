#pragma once
// The release manifest: its strict reading, and the choice it leads to for this copy.
// Pure functions, except the rollout bucket, which keeps one small file.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::updater::protocol {

// The fixed identity of this program's updates.
inline constexpr std::string_view APP = "velloran";
inline constexpr std::string_view ARTIFACT = "desktop";
inline constexpr std::string_view TARGET = "macos-arm64";
inline constexpr std::string_view INSTALL_KIND = "direct";

// One downloadable archive of a release.
struct Target {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const Target&) const = default;
};

// A package manager or other channel that delivers the program.
struct Distribution {
  std::string kind;
  std::optional<std::string> version;
  std::optional<std::string> command;
  bool operator==(const Distribution&) const = default;
};

struct Release {
  std::string version;
  // In the key order of the parsed object (sorted).
  std::vector<std::pair<std::string, Target>> targets;
  std::uint32_t rollout_percent = 0;
  bool required = false;
  std::vector<Distribution> distributions;
  std::optional<std::string> notes_url;

  // The first target whose key equals `key` byte for byte.
  const Target* target(std::string_view key) const;
};

struct Manifest {
  std::string app;
  std::string artifact;
  std::string channel;
  Release release;
  // Validated like the rest; the updater refuses a manifest older than one already seen.
  std::uint64_t sequence = 0;
};

// The facts about the running copy a decision needs.
struct Install {
  std::string version;
  std::string target;
  std::string kind;
  std::optional<std::string> installed_sha256;
  std::optional<std::string> build_channel;
  std::uint32_t bucket = 0;
};

enum class UpdateReason : std::uint8_t { Rollout = 0, Required = 1, ChannelSwitch = 2 };

struct Rejected {
  std::string word;
  bool operator==(const Rejected&) const = default;
};
struct NoUpdate {
  std::string word;
  bool operator==(const NoUpdate&) const = default;
};
struct Update {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  UpdateReason reason = UpdateReason::Rollout;
  bool operator==(const Update&) const = default;
};
struct ViaDistribution {
  std::string version;
  std::string kind;
  std::optional<std::string> command;
  std::optional<std::string> notes_url;
  UpdateReason reason = UpdateReason::Rollout;
  bool operator==(const ViaDistribution&) const = default;
};
using Decision = std::variant<Rejected, NoUpdate, Update, ViaDistribution>;

// Field rules, each taking one JSON value and giving the accepted value or nothing.
std::optional<std::string> text(const nlohmann::json& value);
std::optional<std::uint64_t> integer(const nlohmann::json& value, std::uint64_t low, std::uint64_t high);
std::optional<std::string> version(const nlohmann::json& value);
std::optional<std::string> https_url(const nlohmann::json& value);
std::optional<Distribution> distribution(const nlohmann::json& value);
bool check_release(const Release& release);

// Reads and validates a manifest body; nothing when any rule fails ("malformed").
std::optional<Manifest> parse(std::string_view body);

// The outcome for a manifest body (any problem with it is Rejected "malformed").
Decision decide(std::string_view app, std::string_view artifact, std::string_view channel, std::string_view body,
                const Install& install);
// The same for a manifest already parsed.
Decision decide(std::string_view app, std::string_view artifact, std::string_view channel, const Manifest& manifest,
                const Install& install);

// Resolves a reference given in a manifest against the manifest address; nothing when
// the reference is unusable or leaves the base's host.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// "{base}/velloran/desktop/{channel}.json".
std::string manifest_url(std::string_view base, std::string_view channel);
// "{base}/velloran/files/": where every archive must live.
std::string file_prefix(std::string_view base);
// True when `url` begins with the file prefix of `base`.
bool is_release_file(std::string_view base, std::string_view url);

// The per-installation rollout bucket (0 to 99) kept in "bucket" in the updates folder.
std::expected<std::uint32_t, std::string> rollout_bucket(const std::filesystem::path& updates_dir);

}  // namespace velloran::updater::protocol
