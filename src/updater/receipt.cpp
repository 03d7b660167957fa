#include <velloran/updater/receipt.hpp>

#include <base/json.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <velloran/updater/transport.hpp>
#include <base/os_error.hpp>

namespace velloran::updater {

namespace fs = std::filesystem;
using base::json::Json;

namespace {

using base::os_error_text;


bool is_version(std::string_view s) {
  if (s.empty() || s.size() > 128 || s[0] == '.') return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> write_receipt(const fs::path& updates_dir, const StagedUpdate& staged) {
  Json object = Json::object();
  object["sha256"] = staged.sha256;
  object["version"] = staged.version;
  object["executable"] = staged.executable;
  std::string text = base::json::dump(object);
  fs::path target = updates_dir / "installed.json";
  fs::path partial = updates_dir / "installed.json.partial";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(os_error_text(errno));
  if (::rename(partial.c_str(), target.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::optional<Receipt> parse_receipt(std::string_view text) {
  auto parsed = base::json::parse(text);  // refuses duplicate members and trailing text
  if (!parsed) return std::nullopt;
  const Json& v = *parsed;
  if (v.is_array()) {
    if (v.size() != 3 || !v[0].is_string() || !v[1].is_string() || !v[2].is_string()) return std::nullopt;
    return Receipt{v[2].get<std::string>(), v[0].get<std::string>(), v[1].get<std::string>()};
  }
  if (!v.is_object()) return std::nullopt;
  Receipt r;
  for (auto [key, out] : {std::pair{"sha256", &r.sha256}, {"version", &r.version}, {"executable", &r.executable}}) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    *out = it->get<std::string>();
  }
  return r;
}

const std::optional<std::string>& running_executable_sha256() {
  static const std::optional<std::string> value = []() -> std::optional<std::string> {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto digest = transport::sha256_hex(exe);
    if (!digest) return std::nullopt;
    return *digest;
  }();
  return value;
}

std::optional<std::string> running_receipt(const fs::path& updates_dir,
                                           const std::optional<std::string>& executable_sha256) {
  if (!executable_sha256) return std::nullopt;
  std::ifstream in(updates_dir / "installed.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto receipt = parse_receipt(content.view());
  if (!receipt) return std::nullopt;
  // A receipt written before a swap that then failed names an executable we are not.
  if (receipt->executable != *executable_sha256 || !is_version(receipt->version)) return std::nullopt;
  return receipt->sha256;
}

}  // namespace velloran::updater

namespace velloran::updater::stamp {

std::string_view build_version() { return "0.3.7"; }

BuildStamp running() { return BuildStamp{std::string(build_version()), std::string("stable")}; }

}  // namespace velloran::updater::stamp
