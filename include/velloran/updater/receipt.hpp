#pragma once
// The install receipt "installed.json" and the build stamp: together they tell which
// release this copy is running.
#include <velloran/updater/bundle.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::updater {

struct Receipt {
  std::string sha256;
  std::string version;
  std::string executable;
  bool operator==(const Receipt&) const = default;
};

// Writes "installed.json" through its partial file.
std::expected<void, std::string> write_receipt(const std::filesystem::path& updates_dir, const StagedUpdate& staged);

// Parses a receipt's text (object in any member order, or [version, executable, sha256]).
std::optional<Receipt> parse_receipt(std::string_view text);

// The SHA-256 of the running executable, computed once per process.
const std::optional<std::string>& running_executable_sha256();

// The installed archive's SHA-256 when a receipt exists that this executable can trust.
std::optional<std::string> running_receipt(const std::filesystem::path& updates_dir,
                                           const std::optional<std::string>& executable_sha256);
inline std::optional<std::string> running_receipt(const std::filesystem::path& updates_dir) {
  return running_receipt(updates_dir, running_executable_sha256());
}

}  // namespace velloran::updater

namespace velloran::updater::stamp {

struct BuildStamp {
  std::string version;
  std::optional<std::string> channel;
};

// The version fixed at build time.
std::string_view build_version();
// The version and the channel this build was made for.
BuildStamp running();

}  // namespace velloran::updater::stamp
