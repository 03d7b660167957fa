#include <velloran/updater/bundle.hpp>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utf8.hpp"
#include <base/os_error.hpp>

extern char** environ;

namespace velloran::updater {

std::string_view channel_name(UpdateChannel channel) { return channel == UpdateChannel::Dev ? "dev" : "stable"; }

}  // namespace velloran::updater

namespace velloran::updater::bundle {

namespace fs = std::filesystem;

namespace {

using base::os_error_text;


// A relative entry path that stays inside the folder it is unpacked into.
bool is_contained(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t at = path.find('/', start);
    std::string_view seg = path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (seg == "..") return false;
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return true;
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Extracts a zip archive into `into`; the error is the reader's description. Only files
// and folders are unpacked: a link could point the bundle's contents anywhere.
std::expected<void, std::string> extract(const fs::path& archive_path, const fs::path& into,
                                         const UnpackLimits& limits) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected("out of memory");
  archive_read_support_format_zip(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return std::unexpected(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable archive");
  }
  auto fail = [](archive* a) {
    const char* s = archive_error_string(a);
    return std::unexpected(std::string(s ? s : "unreadable archive"));
  };
  auto too_large = [&] {
    return std::unexpected(fmt::format("the update unpacks to more than {} bytes", limits.bytes));
  };
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return fail(in.get());
    if (++entries > limits.entries) {
      return std::unexpected(fmt::format("the update holds more than {} entries", limits.entries));
    }
    const char* name = archive_entry_pathname(entry);
    if (!name || !is_contained(name)) return std::unexpected(fmt::format("{} lies outside the archive", name ? name : ""));
    if (archive_entry_hardlink(entry)) return std::unexpected(fmt::format("{} is a hard link", name));
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) return std::unexpected(fmt::format("{} is a symbolic link", name));
    if (type != AE_IFREG && type != AE_IFDIR) return std::unexpected(fmt::format("{} is not a file or folder", name));
    // The declared size refuses early; the bytes read are counted too, since it can lie.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.bytes - bytes) {
      return too_large();
    }
    archive_entry_set_pathname(entry, (into / name).c_str());
    // Never set-id bits from a download.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return fail(out.get());
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (size > limits.bytes - bytes) return too_large();
      bytes += size;
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return fail(out.get());
    }
    if (r != ARCHIVE_EOF) return fail(in.get());
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return fail(out.get());
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(out.get());
  return {};
}

}  // namespace

fs::path staging_folder(const fs::path& running_bundle, std::string_view version, std::string_view sha256) {
  return running_bundle.parent_path() /
         fmt::format("{}{}", STAGING_PREFIX, fmt::format("{}-{}", version, sha256.substr(0, 12)));
}

std::expected<Staged, std::string> unpack(const fs::path& archive_path, std::string_view version,
                                          std::string_view sha256, const fs::path& running_bundle,
                                          const Tools& tools) {
  if (running_bundle.parent_path().empty()) return std::unexpected("Velloran.app has no parent folder");
  fs::path folder = staging_folder(running_bundle, version, sha256);
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
    fs::remove_all(folder, ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (::mkdir(folder.c_str(), 0777) != 0) return std::unexpected(os_error_text(errno));
  auto result = [&]() -> std::expected<Staged, std::string> {
    if (auto ok = extract(archive_path, folder, tools.limits); !ok) {
      return std::unexpected(fmt::format("couldn't unpack the update ({})", ok.error()));
    }
    std::vector<std::string> names;
    std::error_code list_ec;
    fs::directory_iterator it(folder, list_ec);
    if (list_ec) return std::unexpected(list_ec.message());
    for (const auto& entry : it) names.push_back(entry.path().filename().string());
    if (names.size() != 1 || names[0] != BUNDLE_NAME) return std::unexpected("the update must hold exactly Velloran.app");
    fs::path staged = folder / BUNDLE_NAME;
    if (auto ok = verify_bundle(staged, tools); !ok) return std::unexpected(ok.error());
    return Staged{staged, running_bundle};
  }();
  if (!result) {
    std::error_code rm;
    fs::remove_all(folder, rm);
  }
  return result;
}

std::optional<std::string> read_bundle_identifier(const fs::path& info_plist) {
  pugi::xml_document doc;
  if (!doc.load_file(info_plist.c_str())) return std::nullopt;
  pugi::xml_node dict = doc.child("plist").child("dict");
  for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
    if (std::string_view(key.child_value()) != "CFBundleIdentifier") continue;
    pugi::xml_node value = key.next_sibling();
    while (value && value.type() != pugi::node_element) value = value.next_sibling();
    if (!value || std::string_view(value.name()) != "string") return std::nullopt;
    return std::string(utf8::trim(value.child_value()));
  }
  return std::nullopt;
}

std::expected<void, std::string> verify_bundle(const fs::path& bundle, const Tools& tools) {
  if (!tools.signing) base::panic("the bundle check needs a code-signing service");
  auto identifier = read_bundle_identifier(bundle / "Contents/Info.plist");
  if (!identifier || *identifier != tools.requirement.identifier) {
    return std::unexpected(fmt::format("the update is not {}", tools.requirement.identifier));
  }
  if (auto ok = tools.signing->verify(bundle, tools.requirement); !ok) {
    return std::unexpected(fmt::format("the update's code signature is not Halvorn's notarized Developer ID: {}",
                                       utf8::trim(ok.error())));
  }
  std::string wanted = fmt::format("TeamIdentifier={}", tools.requirement.team);
  auto shown = tools.signing->display(bundle);
  bool found = false;
  if (shown) {
    std::string_view rest = *shown;
    while (!found && !rest.empty()) {
      std::size_t nl = rest.find('\n');
      found = utf8::trim(rest.substr(0, nl)) == wanted;
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
  }
  if (!found) return std::unexpected(fmt::format("the update is not signed by team {}", tools.requirement.team));
  return {};
}

void remove_beside(const fs::path& running_bundle, const std::optional<fs::path>& keep_bundle) {
  std::error_code ec;
  fs::path parent = fs::canonical(running_bundle.parent_path(), ec);
  if (ec) return;
  fs::directory_iterator it(parent, ec);
  if (ec) return;
  std::optional<std::string> keep;
  if (keep_bundle) keep = keep_bundle->parent_path().filename().string();
  std::optional<fs::path> holder;
  if (fs::path real = fs::canonical(running_bundle, ec); !ec) holder = real.parent_path();
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
    std::string name = entry.path().filename().string();
    if (!utf8::decode(name) || name.size() < 17 || !name.starts_with(STAGING_PREFIX)) continue;
    if (keep && name == *keep) continue;
    if (holder && entry.path() == *holder) continue;
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
  }
}

std::string relaunch_script(std::string_view opener) {
  return fmt::format("while kill -0 \"$VELLORAN_PID\" 2>/dev/null; do sleep 0.2; done; exec {} \"$VELLORAN_BUNDLE\"",
                     opener);
}

namespace {

std::expected<void, std::string> spawn_relaunch(const fs::path& bundle, const std::string& opener) {
  // The opener is a fixed path of ours; everything variable goes through the environment.
  bool safe = opener.starts_with('/') && std::all_of(opener.begin(), opener.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-';
              });
  if (!safe) base::panic("the relaunch opener must be a plain absolute path");
  std::string script = relaunch_script(opener);
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("VELLORAN_PID=") || entry.starts_with("VELLORAN_BUNDLE=")) continue;
    env_strings.emplace_back(entry);
  }
  env_strings.push_back(fmt::format("VELLORAN_PID={}", ::getpid()));
  env_strings.push_back(fmt::format("VELLORAN_BUNDLE={}", bundle.string()));
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c";
  char* argv[] = {sh.data(), dash_c.data(), script.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  return {};
}

}  // namespace

std::expected<Installed, std::string> install(const StagedUpdate& staged, bool relaunch, const Tools& tools) {
  if (auto ok = verify_bundle(staged.bundle, tools); !ok) return std::unexpected(ok.error());
  if (::renameat2(AT_FDCWD, staged.bundle.c_str(), AT_FDCWD, staged.destination.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(fmt::format("couldn't swap in the updated Velloran.app: {}", os_error_text(errno)));
  }
  Installed done;
  if (relaunch) {
    if (auto ok = spawn_relaunch(staged.destination, tools.opener); !ok) {
      done.relaunch_failure = fmt::format("couldn't schedule the relaunch: {}", ok.error());
    }
  }
  return done;
}

void discard(const fs::path& staged_bundle) {
  std::error_code ec;
  fs::remove_all(staged_bundle.parent_path(), ec);
}

}  // namespace velloran::updater::bundle
