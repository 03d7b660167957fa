#pragma once
// Moves bytes between the release service and the updates folder: the manifest with an
// entity-tag cache, archives with resumable range requests, and their verification.
#include <velloran/updater/protocol.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::updater::transport {

// How requests reach the service. Verification of the peer is always on.
struct Settings {
  // The certificate authorities to trust; none means the system store.
  std::optional<std::filesystem::path> ca_bundle;
  std::chrono::seconds manifest_timeout{60};
  std::chrono::seconds archive_timeout{900};
  // A transfer that moves no byte for this long is given up (0: no such limit).
  std::chrono::seconds stall_timeout{60};
};

struct Request {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Response {
  long status = 0;
  // Lower-case names; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  const std::string* header(std::string_view name) const;
};

// Why a send ended without a whole response.
struct SendError {
  enum class Kind {
    Reach,    // no response arrived
    Handler,  // the caller's own handler refused the response or its body
    Body,     // the body broke off
  };
  Kind kind;
  std::string text;
  // The status of the answer the error cut short (0 when none arrived).
  long status = 0;
};

// Called once with the final response before its body; an error stops the transfer.
using OnResponse = std::function<std::expected<void, std::string>(const Response&)>;
// Called with each piece of the body; an error stops the transfer.
using OnBody = std::function<std::expected<void, std::string>(std::string_view)>;

// A GET of `url` carrying the User-Agent header.
Request request(std::string url, std::string_view user_agent);

// Sends `req` through a fresh client and streams the answer to the handlers. Redirects
// are followed only when they resolve to an https address under `allowed_prefix`.
std::expected<Response, SendError> send(const Request& req, std::chrono::seconds timeout, const Settings& settings,
                                        std::string_view allowed_prefix, const OnResponse& on_response,
                                        const OnBody& on_body);

// "velloran/{channel}/{version}".
std::string user_agent(std::string_view channel, std::string_view version);

// The last good manifest, so an unchanged one costs a conditional request.
struct ManifestCache {
  std::optional<std::string> url;
  std::optional<std::string> etag;
  std::optional<std::string> body;

  // The manifest text at `manifest_url`; `service_prefix` bounds redirects.
  std::expected<std::string, std::string> fetch(const std::string& manifest_url, std::string_view user_agent,
                                                const Settings& settings, std::string_view service_prefix);
};

// Downloads the archive at `url` (already under the file prefix, which `file_prefix`
// repeats to bound redirects) into "{updates}/{sha256}/{name}"; returns its verified path.
std::expected<std::filesystem::path, std::string> download(const std::string& url, std::string_view user_agent,
                                                           const protocol::Target& target,
                                                           const std::filesystem::path& updates_dir,
                                                           const Settings& settings, std::string_view file_prefix);

// Succeeds when the file has exactly the target's size and SHA-256.
std::expected<void, std::string> verify(const std::filesystem::path& path, const protocol::Target& target);

// The file's SHA-256 as 64 lowercase hexadecimal characters.
std::expected<std::string, std::string> sha256_hex(const std::filesystem::path& path);

// Removes every 64-character archive folder of the updates folder except `keep`.
void prune(const std::filesystem::path& updates_dir, std::optional<std::string_view> keep);

// The archive file name of an address, when it is usable.
std::optional<std::string> archive_file_name(std::string_view url);

}  // namespace velloran::updater::transport
