#include <velloran/updater/code_signing.hpp>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include <velloran/updater/transport.hpp>

namespace velloran::updater {

namespace fs = std::filesystem;

namespace {

// The release key; its private half is kept off this machine.
constexpr std::string_view RELEASE_PUBLIC_KEY_HEX = "fc92ff09060a00aee08674e103b11548d647fb216e17b55a135718afab5b69ac";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unhex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]);
    int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

struct SignatureFile {
  std::string identifier;
  std::string team;
  std::string signature;  // raw bytes
};

std::expected<SignatureFile, std::string> read_signature(const fs::path& bundle) {
  std::ifstream in(bundle / signature::FILE, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: code object is not signed at all", bundle.string()));
  SignatureFile out;
  std::string line;
  bool have_signature = false;
  while (std::getline(in, line)) {
    if (line.starts_with("Identifier=")) {
      out.identifier = line.substr(11);
    } else if (line.starts_with("TeamIdentifier=")) {
      out.team = line.substr(15);
    } else if (line.starts_with("Signature=")) {
      auto raw = unhex(line.substr(10));
      if (!raw || raw->size() != 64) break;
      out.signature = std::move(*raw);
      have_signature = true;
    }
  }
  if (!have_signature) return std::unexpected(fmt::format("{}: the signature is unreadable", bundle.string()));
  return out;
}

class Ed25519CodeSigning final : public CodeSigning {
 public:
  explicit Ed25519CodeSigning(const PublicKey& key) : key_(key) {}

  std::expected<void, std::string> verify(const fs::path& bundle, const CodeRequirement& requirement) override {
    auto sig = read_signature(bundle);
    if (!sig) return std::unexpected(sig.error());
    auto message = signature::payload(bundle, sig->identifier, sig->team);
    if (!message) return std::unexpected(fmt::format("{}: {}", bundle.string(), message.error()));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_.data(), key_.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
      return std::unexpected("the signature check is unavailable");
    }
    int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->signature.data()),
                              sig->signature.size(), reinterpret_cast<const unsigned char*>(message->data()),
                              message->size());
    if (ok != 1) {
      return std::unexpected(fmt::format("{}: invalid signature (code or signature have been modified)",
                                         bundle.string()));
    }
    // Only a valid signature makes the signed identity worth comparing.
    if (sig->identifier != requirement.identifier || sig->team != requirement.team) {
      return std::unexpected(fmt::format("{}: does not satisfy its designated Requirement", bundle.string()));
    }
    return {};
  }

  std::expected<std::string, std::string> display(const fs::path& bundle) override {
    auto sig = read_signature(bundle);
    if (!sig) return std::unexpected(sig.error());
    return fmt::format("Executable={}\nIdentifier={}\nTeamIdentifier={}\n",
                       (bundle / "Contents/MacOS/velloran-agent").string(), sig->identifier, sig->team);
  }

 private:
  PublicKey key_;
};

}  // namespace

std::string CodeRequirement::text() const {
  return fmt::format(
      "anchor apple generic and identifier \"{}\" and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
      "certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"{}\" and "
      "notarized",
      identifier, team);
}

std::optional<PublicKey> parse_public_key(std::string_view hex) {
  auto raw = unhex(hex);
  if (!raw || raw->size() != 32) return std::nullopt;
  PublicKey key{};
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

PublicKey release_public_key() { return *parse_public_key(RELEASE_PUBLIC_KEY_HEX); }

std::unique_ptr<CodeSigning> ed25519_code_signing(const PublicKey& key) {
  return std::make_unique<Ed25519CodeSigning>(key);
}

namespace signature {

std::expected<std::string, std::string> payload(const fs::path& bundle, std::string_view identifier,
                                                std::string_view team) {
  if (!printable(identifier) || !printable(team)) return std::unexpected("the signed identity is unreadable");
  std::vector<std::pair<std::string, std::string>> lines;  // (path, line)
  std::error_code ec;
  fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    std::string rel = it->path().lexically_relative(bundle).generic_string();
    if (rel == FILE) continue;
    if (!printable(rel)) return std::unexpected(fmt::format("unsupported file name {:?}", rel));
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected(fmt::format("{}: unreadable", rel));
    if (S_ISDIR(st.st_mode)) {
      lines.emplace_back(rel, fmt::format("d {}\n", rel));
    } else if (S_ISLNK(st.st_mode)) {
      std::string target = fs::read_symlink(it->path(), ec).string();
      if (ec || !printable(target)) return std::unexpected(fmt::format("{}: unreadable link", rel));
      lines.emplace_back(rel, fmt::format("l {} -> {}\n", rel, target));
    } else if (S_ISREG(st.st_mode)) {
      auto digest = transport::sha256_hex(it->path());
      if (!digest) return std::unexpected(fmt::format("{}: {}", rel, digest.error()));
      char exec = (st.st_mode & 0111) ? 'x' : '-';
      lines.emplace_back(rel, fmt::format("f {} {} {}\n", exec, *digest, rel));
    } else {
      return std::unexpected(fmt::format("{}: unsupported file type", rel));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out = fmt::format("velloran code signature 1\nidentifier={}\nteam={}\n", identifier, team);
  for (const auto& [rel, line] : lines) out += line;
  return out;
}

std::string file_text(std::string_view identifier, std::string_view team, std::string_view signature_bytes) {
  std::string hex;
  for (unsigned char c : signature_bytes) hex += fmt::format("{:02x}", c);
  return fmt::format("Identifier={}\nTeamIdentifier={}\nSignature={}\n", identifier, team, hex);
}

}  // namespace signature

}  // namespace velloran::updater
