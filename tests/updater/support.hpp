#pragma once
// Test support for the updater: temporary folders, a real HTTPS service on 127.0.0.1
// (nginx with a test CA made by openssl), and signed bundles and their zip archives.
#include <velloran/updater/code_signing.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater_test {

// A fresh folder under /tmp, removed with everything inside when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
std::string sha256_of(std::string_view content);

// nginx serving `www()` over HTTPS on a free loopback port until dropped.
class TestServer {
 public:
  // Nothing (with the reason in `why`) when nginx or openssl cannot run here.
  static std::unique_ptr<TestServer> start(std::string& why);
  ~TestServer();

  // "https://127.0.0.1:{port}" — the release-service base of the tests.
  std::string base_url() const;
  const std::filesystem::path& www() const { return www_; }
  const std::filesystem::path& ca_file() const { return ca_; }
  // Requests nginx logged, one line each: "{method} {uri} {status} range={range} inm={if-none-match}".
  std::string access_log() const;
  void clear_access_log() const;
  // Whether a logged request holds `needle`; nginx logs just after answering, so this
  // waits briefly for the line to land.
  bool logged(std::string_view needle) const;

 private:
  TestServer() = default;
  std::unique_ptr<TempDir> dir_;
  std::filesystem::path www_;
  std::filesystem::path ca_;
  int port_ = 0;
  int pid_ = -1;
  int silent_fd_ = -1;  // a listener that never answers, behind /velloran/files/never/
};

// An Ed25519 key pair made for a test.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  velloran::updater::PublicKey public_key() const;
  std::string sign(std::string_view message) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

struct BundleSpec {
  std::string identifier = "com.halvorn.velloran";
  std::string signed_identifier = "com.halvorn.velloran";
  std::string team = "H4LV0RN7QX";
  std::string executable = "#!/bin/sh\necho new\n";
  bool sign = true;
};

// Builds "{parent}/{name}" as a bundle, signed with `key` as `spec` describes.
std::filesystem::path make_bundle(const std::filesystem::path& parent, const SigningKey& key,
                                  const BundleSpec& spec = {}, std::string_view name = "Velloran.app");
// Re-signs a bundle after a change.
void sign_bundle(const std::filesystem::path& bundle, const SigningKey& key, const BundleSpec& spec);
// Zips the named entries of `folder` (recursively, links as links) into `zip`.
void zip_entries(const std::filesystem::path& folder, const std::vector<std::string>& names,
                 const std::filesystem::path& zip);

}  // namespace updater_test
