#pragma once
// The code-signature check of a downloaded bundle, as a small service: on macOS it is
// codesign; here it is an Ed25519 signature over the whole bundle tree, made with the
// release key and checked against the public key held in a setting.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::updater {

// What a bundle must be signed as.
struct CodeRequirement {
  std::string identifier;  // the bundle identifier
  std::string team;        // the maker's team identifier

  // The designated-requirement expression the macOS check is given.
  std::string text() const;
};

using PublicKey = std::array<std::uint8_t, 32>;

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;
  // Verifies every file of the bundle against its signature and the requirement; the
  // error is the checker's own diagnostic.
  virtual std::expected<void, std::string> verify(const std::filesystem::path& bundle,
                                                  const CodeRequirement& requirement) = 0;
  // The signing details as "Key=value" lines, including "TeamIdentifier=...".
  virtual std::expected<std::string, std::string> display(const std::filesystem::path& bundle) = 0;
};

// The release key's public half (the private half never lives in the source tree).
PublicKey release_public_key();
// Parses 64 hexadecimal characters.
std::optional<PublicKey> parse_public_key(std::string_view hex);

// The Linux service, trusting `key`.
std::unique_ptr<CodeSigning> ed25519_code_signing(const PublicKey& key);

namespace signature {
// Where the signature lives inside a bundle.
inline constexpr std::string_view FILE = "Contents/_CodeSignature/signature";
// The bytes a release key signs: the identity and a listing of every entry of the bundle
// (kind, mode, SHA-256 or link target, path). Nothing when an entry cannot be described.
std::expected<std::string, std::string> payload(const std::filesystem::path& bundle, std::string_view identifier,
                                                std::string_view team);
// The signature file's text for a signature value (64 bytes).
std::string file_text(std::string_view identifier, std::string_view team, std::string_view signature_bytes);
}  // namespace signature

}  // namespace velloran::updater
