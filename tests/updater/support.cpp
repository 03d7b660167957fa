#include "support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <velloran/updater/transport.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velloran-updater-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_of(std::string_view content) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(content.data(), content.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

namespace {

int run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A loopback listener that accepts nothing: connections sit in its backlog unanswered.
int silent_listener(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 64);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool can_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

constexpr const char* CONFIG = R"(daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 64; }}
http {{
  log_format probe escape=none '$request_method $uri $status range=$http_range inm=$http_if_none_match';
  access_log {dir}/access.log probe;
  client_body_temp_path {dir}/tmp/body;
  proxy_temp_path {dir}/tmp/proxy;
  fastcgi_temp_path {dir}/tmp/fastcgi;
  uwsgi_temp_path {dir}/tmp/uwsgi;
  scgi_temp_path {dir}/tmp/scgi;
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {dir}/server.crt;
    ssl_certificate_key {dir}/server.key;
    root {dir}/www;
    location /velloran/files/slow/ {{ limit_rate 8k; }}
    location /velloran/files/never/ {{ proxy_pass http://127.0.0.1:{silent}; proxy_read_timeout 120s; }}
    location /velloran/files/bad-range/ {{ add_header Content-Range "bytes 39999-99999/100000"; return 206 "x"; }}
    location /velloran/files/moved/ {{ rewrite ^/velloran/files/moved/(.*)$ /velloran/files/$1 redirect; }}
    location /velloran/files/out/ {{ rewrite ^/velloran/files/out/(.*)$ /velloran/desktop/$1 redirect; }}
    location = /velloran/desktop/longtag.json {{ etag off; add_header ETag "{longtag}"; }}
    location = /velloran/desktop/moved.json {{ return 302 /velloran/desktop/stable.json; }}
    location = /velloran/desktop/plain.json {{ return 302 http://127.0.0.1:{port}/velloran/desktop/stable.json; }}
    location = /velloran/desktop/away.json {{ return 302 https://127.0.0.1:{port}/elsewhere/stable.json; }}
    location = /velloran/desktop/host.json {{ return 302 https://localhost:{port}/velloran/desktop/stable.json; }}
    location /velloran/files/host/ {{ rewrite ^/velloran/files/host/(.*)$ https://localhost:{port}/velloran/files/$1 redirect; }}
  }}
}}
)";

}  // namespace

std::unique_ptr<TestServer> TestServer::start(std::string& why) {
  if (run_quiet("command -v nginx") != 0 && !fs::exists("/usr/sbin/nginx")) {
    why = "nginx is not installed";
    return nullptr;
  }
  std::unique_ptr<TestServer> server(new TestServer());
  server->dir_ = std::make_unique<TempDir>();
  const fs::path& d = server->dir_->path();
  fs::create_directories(d / "tmp");
  server->www_ = d / "www";
  fs::create_directories(server->www_);
  server->ca_ = d / "ca.crt";
  // A throw-away CA and a server certificate for 127.0.0.1.
  std::string q = "'" + d.string() + "'";
  write_file(d / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  const std::string commands[] = {
      fmt::format("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                  "-subj /CN=velloran-test-ca -addext basicConstraints=critical,CA:TRUE "
                  "-addext keyUsage=critical,keyCertSign,cRLSign -keyout {0}/ca.key -out {0}/ca.crt",
                  q),
      fmt::format("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 "
                  "-keyout {0}/server.key -out {0}/server.csr",
                  q),
      fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.crt -CAkey {0}/ca.key -CAcreateserial "
                  "-days 2 -extfile {0}/ext.cnf -out {0}/server.crt",
                  q),
  };
  for (const auto& c : commands) {
    if (run_quiet(c) != 0) {
      why = "openssl could not make the test certificates";
      return nullptr;
    }
  }
  int silent_port = 0;
  server->silent_fd_ = silent_listener(silent_port);
  server->port_ = free_port();
  write_file(d / "nginx.conf",
             fmt::format(CONFIG, fmt::arg("dir", d.string()), fmt::arg("port", server->port_),
                         fmt::arg("silent", silent_port), fmt::arg("longtag", std::string(1025, 'x'))));
  std::string prefix = d.string() + "/", conf = (d / "nginx.conf").string(), err = (d / "error.log").string();
  std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  std::string p = "-p", c = "-c", e = "-e";
  char* argv[] = {nginx.data(), p.data(), prefix.data(), c.data(), conf.data(), e.data(), err.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, nginx.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    why = "nginx could not be started";
    return nullptr;
  }
  server->pid_ = pid;
  // Readiness, not timing: poll until nginx listens or exits.
  for (int i = 0; i < 500; ++i) {
    if (can_connect(server->port_)) return server;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      why = "nginx exited at start: " + read_file(err);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why = "nginx did not start listening";
  return nullptr;
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (silent_fd_ >= 0) ::close(silent_fd_);
}

std::string TestServer::base_url() const { return fmt::format("https://127.0.0.1:{}", port_); }

std::string TestServer::access_log() const { return read_file(dir_->path() / "access.log"); }

void TestServer::clear_access_log() const {
  // nginx appends through its open descriptor; truncating keeps it writing at the start.
  ::truncate((dir_->path() / "access.log").c_str(), 0);
}

bool TestServer::logged(std::string_view needle) const {
  for (int i = 0; i < 200; ++i) {
    if (access_log().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

SigningKey::SigningKey() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

velloran::updater::PublicKey SigningKey::public_key() const {
  velloran::updater::PublicKey key{};
  std::size_t len = key.size();
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), key.data(), &len);
  return key;
}

std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

void sign_bundle(const fs::path& bundle, const SigningKey& key, const BundleSpec& spec) {
  namespace sig = velloran::updater::signature;
  fs::create_directories(bundle / "Contents/_CodeSignature");
  auto payload = sig::payload(bundle, spec.signed_identifier, spec.team);
  if (!payload) throw std::runtime_error(payload.error());
  write_file(bundle / sig::FILE, sig::file_text(spec.signed_identifier, spec.team, key.sign(*payload)));
}

fs::path make_bundle(const fs::path& parent, const SigningKey& key, const BundleSpec& spec, std::string_view name) {
  fs::path bundle = parent / name;
  write_file(bundle / "Contents/Info.plist",
             fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleName</key>
  <string>Velloran</string>
  <key>CFBundleIdentifier</key>
  <string>{}</string>
</dict>
</plist>
)",
                         spec.identifier));
  fs::path exe = bundle / "Contents/MacOS/velloran-agent";
  write_file(exe, spec.executable);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  write_file(bundle / "Contents/Resources/notes.txt", "resources\n");
  if (spec.sign) sign_bundle(bundle, key, spec);
  return bundle;
}

void zip_entries(const fs::path& folder, const std::vector<std::string>& names, const fs::path& zip) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, zip.c_str());
  auto add = [&](const fs::path& path) {
    std::string rel = path.lexically_relative(folder).generic_string();
    struct stat st{};
    ::lstat(path.c_str(), &st);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, rel.c_str());
    archive_entry_copy_stat(e, &st);
    if (S_ISLNK(st.st_mode)) archive_entry_set_symlink(e, fs::read_symlink(path).c_str());
    archive_write_header(a, e);
    if (S_ISREG(st.st_mode)) {
      std::string content = read_file(path);
      archive_write_data(a, content.data(), content.size());
    }
    archive_entry_free(e);
  };
  for (const auto& name : names) {
    fs::path root = folder / name;
    add(root);
    if (fs::is_directory(root)) {
      for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
    }
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace updater_test
