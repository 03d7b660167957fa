#include <velloran/updater/updater.hpp>

#include <fmt/format.h>

#include <velloran/log.hpp>
#include <velloran/updater/protocol.hpp>
#include <velloran/updater/receipt.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <base/os_error.hpp>
#include <platform/main_loop.hpp>

namespace velloran::updater {

namespace fs = std::filesystem;

namespace {

using base::os_error_text;

bool is_final(const Phase& p) {
  return std::holds_alternative<phase::Off>(p) || std::holds_alternative<phase::Installing>(p);
}


void write_stderr(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<fs::path> find_bundle(const fs::path& executable) {
  std::error_code ec;
  fs::path exe = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  fs::path bundle = exe.parent_path().parent_path().parent_path();
  if (bundle.extension() != ".app") return std::nullopt;
  if (!fs::is_regular_file(bundle / "Contents/Info.plist", ec)) return std::nullopt;
  return bundle;
}

bool cannot_replace_itself(const fs::path& bundle) {
  for (const auto& part : bundle) {
    if (part == "AppTranslocation") return true;
  }
  return ::access(bundle.parent_path().c_str(), W_OK) != 0 || ::access(bundle.c_str(), W_OK) != 0;
}

}  // namespace

void Shared::set_phase(Phase next) {
  {
    std::lock_guard lock(mutex);
    if (!is_final(core.phase)) core.phase = std::move(next);
  }
  generation.fetch_add(1, std::memory_order_acq_rel);
  platform::main_loop::wake();  // the tick shows the new status
}

bool Shared::wait(double seconds) {
  std::unique_lock lock(mutex);
  base::Clock& clock = *settings.clock;
  base::Instant deadline =
      clock.now() + std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
  if (settings.on_wait) settings.on_wait(deadline);
  while (!core.check_now && !core.stop) {
    base::Instant now = clock.now();
    if (now >= deadline) break;
    wake.wait_for(lock, deadline.saturating_since(now));
  }
  core.check_now = false;
  return core.stop;
}

void Shared::log(std::string_view message) const {
  std::string line = velloran::log::format_line(settings.clock->unix_millis(), fmt::format("updater: {}", message));
  settings.log_sink(line);
}

std::expected<fs::path, std::string> Shared::updates_dir() const {
  fs::path support;
  if (settings.support_dir) {
    support = *settings.support_dir;
  } else if (const char* env = std::getenv("VELLORAN_APPLICATION_SUPPORT"); env && *env) {
    support = env;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    support = fs::path(xdg) / "velloran";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    support = fs::path(home) / ".config/velloran";
  } else {
    return std::unexpected("HOME is unavailable");
  }
  fs::path dir = support / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(os_error_text(errno));
  return dir;
}

void Shared::discard_staged() {
  std::optional<StagedUpdate> taken;
  {
    std::lock_guard lock(mutex);
    taken = std::exchange(core.staged, std::nullopt);
  }
  if (taken) bundle::discard(taken->bundle);
}

void Shared::poke() {
  { std::lock_guard lock(mutex); }
  wake.notify_all();
}

std::optional<UpdateChannel> Shared::channel_or_stable() const {
  auto channel = settings.load_channel ? settings.load_channel() : std::nullopt;
  return channel.value_or(UpdateChannel::Stable);
}

namespace {

// One check of the release service; the phase it ends in, or the failure text.
class Check {
 public:
  Check(Shared& shared, const fs::path& bundle, bool read_only, transport::ManifestCache& cache,
        std::map<UpdateChannel, std::uint64_t>& highest_sequence, UpdateChannel channel)
      : s_(shared), bundle_(bundle), read_only_(read_only), cache_(cache), highest_(highest_sequence),
        channel_(channel) {}

  std::expected<Phase, std::string> run() {
    auto dir = s_.updates_dir();
    if (!dir) return std::unexpected(dir.error());
    dir_ = *dir;
    const auto& exe_sha = s_.settings.executable_sha256 ? s_.settings.executable_sha256 : running_executable_sha256();
    auto installed = running_receipt(dir_, exe_sha);
    auto stamp = stamp::running();
    std::string_view name = channel_name(channel_);
    const std::string& base = s_.settings.base_url;
    manifest_url_ = protocol::manifest_url(base, name);
    user_agent_ = transport::user_agent(stamp.channel.value_or(std::string(name)), stamp.version);
    auto body = cache_.fetch(manifest_url_, user_agent_, s_.settings.transport, base + "/");
    if (!body) return std::unexpected(body.error());
    auto bucket = protocol::rollout_bucket(dir_);
    if (!bucket) return std::unexpected(bucket.error());
    protocol::Install install{stamp.version, std::string(protocol::TARGET), std::string(protocol::INSTALL_KIND),
                              installed,     stamp.channel,                  *bucket};
    auto manifest = protocol::parse(*body);
    protocol::Decision decision = manifest ? protocol::decide(protocol::APP, protocol::ARTIFACT, name, *manifest, install)
                                           : protocol::Decision{protocol::Rejected{"malformed"}};

    std::optional<std::string> staged_sha;
    std::optional<std::pair<UpdateChannel, std::string>> approved;
    {
      std::lock_guard lock(s_.mutex);
      if (s_.core.staged && s_.core.staged->channel == channel_) staged_sha = s_.core.staged->sha256;
      approved = std::exchange(s_.core.approved, std::nullopt);
    }
    if (approved && approved->first != channel_) approved.reset();
    if (manifest && !std::holds_alternative<protocol::Rejected>(decision)) {
      // An older manifest than one already seen on this channel is a replay.
      std::uint64_t& highest = highest_[channel_];
      if (manifest->sequence < highest) return std::unexpected("the update manifest was rejected: rollback");
      highest = manifest->sequence;
    }

    if (auto* r = std::get_if<protocol::Rejected>(&decision)) {
      return std::unexpected(fmt::format("the update manifest was rejected: {}", r->word));
    }
    if (std::holds_alternative<protocol::NoUpdate>(decision) ||
        std::holds_alternative<protocol::ViaDistribution>(decision)) {
      s_.discard_staged();
      transport::prune(dir_, std::nullopt);
      return phase::UpToDate{};
    }
    const auto& update = std::get<protocol::Update>(decision);
    if (read_only_) {
      auto url = release_address(update);
      if (!url) return std::unexpected(url.error());
      return phase::Available{update.version, *url};
    }
    if (staged_sha && *staged_sha == update.sha256) return phase::Idle{};
    if (update.reason == protocol::UpdateReason::ChannelSwitch && !(approved && approved->second == update.sha256)) {
      s_.discard_staged();
      return phase::SwitchOffered{update.version, update.sha256, channel_};
    }
    return fetch_and_stage(update);
  }

 private:
  std::expected<std::string, std::string> release_address(const protocol::Update& update) const {
    auto url = protocol::resolve_url(manifest_url_, update.url);
    if (!url || !protocol::is_release_file(s_.settings.base_url, *url)) {
      return std::unexpected(fmt::format("the update URL {} is not the release service's", update.url));
    }
    return *url;
  }

  std::expected<Phase, std::string> fetch_and_stage(const protocol::Update& update) {
    auto url = release_address(update);
    if (!url) return std::unexpected(url.error());
    s_.set_phase(phase::Downloading{});
    transport::prune(dir_, update.sha256);
    protocol::Target target{update.url, update.sha256, update.size};
    auto archive = transport::download(*url, user_agent_, target, dir_, s_.settings.transport,
                                       protocol::file_prefix(s_.settings.base_url));
    if (!archive) return std::unexpected(archive.error());
    auto staged = bundle::unpack(*archive, update.version, update.sha256, bundle_, s_.tools);
    if (!staged) return std::unexpected(staged.error());
    transport::prune(dir_, std::nullopt);
    auto executable = transport::sha256_hex(staged->bundle / bundle::EXECUTABLE);
    if (!executable) {
      bundle::discard(staged->bundle);
      return std::unexpected(executable.error());
    }
    if (s_.channel_or_stable() != channel_) {
      bundle::discard(staged->bundle);
      return phase::Idle{};
    }
    s_.log(fmt::format("{} is ready to install", update.version));
    StagedUpdate next{staged->bundle, staged->destination, update.sha256, update.version, *executable, channel_};
    {
      std::lock_guard lock(s_.mutex);
      if (!is_final(s_.core.phase)) {
        if (s_.core.staged && s_.core.staged->bundle != next.bundle) bundle::discard(s_.core.staged->bundle);
        s_.core.staged = next;
        bundle::remove_beside(bundle_, next.bundle);
        s_.core.phase = phase::Idle{};
      }
    }
    s_.generation.fetch_add(1, std::memory_order_acq_rel);
    platform::main_loop::wake();  // the tick shows the new status
    return phase::Idle{};
  }

  Shared& s_;
  const fs::path& bundle_;
  bool read_only_;
  transport::ManifestCache& cache_;
  std::map<UpdateChannel, std::uint64_t>& highest_;
  UpdateChannel channel_;
  fs::path dir_;
  std::string manifest_url_;
  std::string user_agent_;
};

}  // namespace

void run(std::shared_ptr<Shared> shared, fs::path bundle, bool read_only) {
  Shared& s = *shared;
  if (!read_only) bundle::remove_beside(bundle, std::nullopt);
  if (s.wait(10)) return;
  transport::ManifestCache cache;
  std::map<UpdateChannel, std::uint64_t> highest_sequence;
  int failures = 0;
  while (true) {
    UpdateChannel channel = *s.channel_or_stable();
    std::optional<fs::path> leftover;
    {
      std::lock_guard lock(s.mutex);
      if (!is_final(s.core.phase)) {
        if (s.core.approved && s.core.approved->first != channel) s.core.approved.reset();
        if (s.core.staged && s.core.staged->channel != channel) {
          leftover = s.core.staged->bundle;
          s.core.staged.reset();
        }
        s.core.phase = phase::Checking{};
      }
    }
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    platform::main_loop::wake();  // the tick shows the new status
    if (leftover) bundle::discard(*leftover);
    double period = channel == UpdateChannel::Dev ? 900 : 3600;
    auto outcome = Check(s, bundle, read_only, cache, highest_sequence, channel).run();
    double delay = period;
    if (!outcome) {
      s.log(fmt::format("check failed: {}", outcome.error()));
      failures = std::min(failures + 1, 4);
      s.set_phase(phase::Failed{});
      delay = std::min(period, 300.0 * static_cast<double>(1 << (failures - 1)));
    } else {
      s.set_phase(std::move(*outcome));
      failures = 0;
    }
    if (s.wait(delay)) return;
  }
}

Updater Updater::start(Settings settings) {
  if (!settings.clock) settings.clock = std::shared_ptr<base::Clock>(&base::real_clock(), [](base::Clock*) {});
  if (!settings.log_sink) settings.log_sink = write_stderr;
  auto shared = std::make_shared<Shared>();
  shared->signing = ed25519_code_signing(settings.public_key);
  shared->tools.signing = shared->signing.get();
  shared->tools.opener = settings.opener;
  shared->settings = std::move(settings);
  Settings& s = shared->settings;

  std::error_code ec;
  fs::path exe = s.executable ? *s.executable : fs::read_symlink("/proc/self/exe", ec);
  std::optional<fs::path> bundle = ec ? std::nullopt : find_bundle(exe);
  const char* disabled = std::getenv("VELLORAN_DISABLE_UPDATES");
  bool off = (disabled && std::string_view(disabled) == "1") || !bundle || !s.base_url.starts_with("https://");
  if (off) {
    shared->core.phase = phase::Off{UiUpdateStatus{UiUpdateStatus::Kind::Unavailable, {}, {}, false}};
    return Updater(std::move(shared));
  }
  bool read_only = cannot_replace_itself(*bundle);
  try {
    std::thread thread([shared, path = *bundle, read_only] {
      pthread_setname_np(pthread_self(), "updater");
      run(shared, path, read_only);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    shared->log(fmt::format("couldn't start: {}", e.code().message()));
    shared->set_phase(phase::Failed{});
  }
  return Updater(std::move(shared));
}

Updater::~Updater() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->core.stop = true;
  }
  shared_->wake.notify_all();
}

UiUpdateStatus Updater::status() const {
  using K = UiUpdateStatus::Kind;
  auto plain = [](K kind) { return UiUpdateStatus{kind, {}, {}, false}; };
  std::lock_guard lock(shared_->mutex);
  const Core& c = shared_->core;
  if (auto* off = std::get_if<phase::Off>(&c.phase)) return off->status;
  if (auto* a = std::get_if<phase::Available>(&c.phase)) return {K::Available, a->version, {}, false};
  if (auto* sw = std::get_if<phase::SwitchOffered>(&c.phase)) {
    return {K::ChannelSwitch, sw->version, std::string(channel_name(sw->channel)), false};
  }
  if (auto* i = std::get_if<phase::Installing>(&c.phase)) return plain(i->restart_required ? K::RestartRequired : K::Restarting);
  if (c.staged) return {K::Ready, c.staged->version, {}, false};
  if (std::holds_alternative<phase::Idle>(c.phase)) return plain(K::Idle);
  if (std::holds_alternative<phase::Checking>(c.phase)) return plain(K::Checking);
  if (std::holds_alternative<phase::UpToDate>(c.phase)) return plain(K::UpToDate);
  if (std::holds_alternative<phase::Downloading>(c.phase)) return plain(K::Downloading);
  return {K::Failed, {}, {}, std::get<phase::Failed>(c.phase).install};
}

void Updater::check_now() {
  {
    std::lock_guard lock(shared_->mutex);
    Phase& p = shared_->core.phase;
    if (is_final(p)) return;
    if (!std::holds_alternative<phase::Checking>(p) && !std::holds_alternative<phase::Downloading>(p)) {
      p = phase::Checking{};
    }
    shared_->core.check_now = true;
  }
  shared_->generation.fetch_add(1, std::memory_order_acq_rel);
  platform::main_loop::wake();  // the tick shows the new status
  shared_->wake.notify_all();
}

void Updater::accept_switch() {
  {
    std::lock_guard lock(shared_->mutex);
    auto* offer = std::get_if<phase::SwitchOffered>(&shared_->core.phase);
    if (!offer) return;
    shared_->core.approved = std::pair{offer->channel, offer->sha256};
    shared_->core.phase = phase::Checking{};
    shared_->core.check_now = true;
  }
  shared_->generation.fetch_add(1, std::memory_order_acq_rel);
  platform::main_loop::wake();  // the tick shows the new status
  shared_->wake.notify_all();
}

std::optional<std::string> Updater::download_url() const {
  std::lock_guard lock(shared_->mutex);
  auto* a = std::get_if<phase::Available>(&shared_->core.phase);
  // Only ever an https address on the release service.
  if (!a || !protocol::is_release_file(shared_->settings.base_url, a->url)) return std::nullopt;
  return a->url;
}

std::expected<InstallResult, std::string> Updater::install_staged(bool relaunch) {
  Shared& s = *shared_;
  UpdateChannel channel = *s.channel_or_stable();
  auto dir = s.updates_dir();
  std::expected<InstallResult, std::string> result = std::unexpected(std::string("no update is ready"));
  std::optional<fs::path> wrong_channel;
  {
    std::lock_guard lock(s.mutex);
    Core& c = s.core;
    if (is_final(c.phase) || !c.staged) return result;
    if (c.staged->channel != channel) {
      wrong_channel = c.staged->bundle;
      c.staged.reset();
    } else {
      StagedUpdate staged = *std::exchange(c.staged, std::nullopt);
      std::expected<bundle::Installed, std::string> installed = std::unexpected(std::string());
      if (!dir) {
        installed = std::unexpected(dir.error());
      } else if (auto written = write_receipt(*dir, staged); !written) {
        installed = std::unexpected(written.error());
      } else {
        installed = bundle::install(staged, relaunch, s.tools);
      }
      if (!installed) {
        bundle::discard(staged.bundle);
        c.phase = phase::Failed{true};
        result = std::unexpected(installed.error());
      } else {
        // After the swap the new version is in place whatever happens to the relaunch.
        InstallResult done;
        if (installed->relaunch_failure) {
          s.log(*installed->relaunch_failure);
          done.restart_notice = fmt::format("Velloran {} is installed; quit and reopen it to finish ({})",
                                            staged.version, *installed->relaunch_failure);
        }
        c.phase = phase::Installing{installed->relaunch_failure.has_value()};
        c.stop = true;
        result = std::move(done);
      }
    }
  }
  if (wrong_channel) bundle::discard(*wrong_channel);
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  platform::main_loop::wake();  // the tick shows the new status
  s.wake.notify_all();
  return result;
}

}  // namespace velloran::updater
