#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velloran/updater/protocol.hpp>

#include "support.hpp"

namespace {

using nlohmann::json;
namespace p = velloran::updater::protocol;

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');
const std::string BASE = "https://releases.test";
const std::string STABLE = BASE + "/velloran/desktop/stable.json";

json valid_manifest() {
  return json::parse(R"({
    "schema": 1, "app": "velloran", "artifact": "desktop", "channel": "stable",
    "sequence": 7, "published_at": "2026-12-01T10:00:00Z",
    "release": {
      "version": "0.4.0", "rollout_percent": 100,
      "targets": {"macos-arm64": {"url": "../files/velloran-0.4.0.zip", "size": 1048576,
                                  "sha256": ")" + SHA_A + R"("}},
      "distributions": [{"kind": "direct"},
                        {"kind": "brew", "version": "0.3.9", "command": "brew upgrade velloran", "cask": "velloran"}],
      "notes_url": "https://releases.test/notes/0.4.0"
    }})");
}

p::Install direct_install() {
  return p::Install{"0.3.7", "macos-arm64", "direct", std::nullopt, std::string("stable"), 50};
}

TEST(Manifest, ValidationTable) {
  struct Case {
    const char* name;
    const char* pointer;  // into the valid manifest
    const char* raw;      // JSON text to put there; nullptr removes the key
    bool accepted;
  };
  const Case cases[] = {
      {"valid as is", "/schema", "1", true},
      {"schema written 1.0", "/schema", "1.0", false},
      {"schema 2", "/schema", "2", false},
      {"schema missing", "/schema", nullptr, false},
      {"app not an identifier", "/app", R"("Velloran")", false},
      {"app of 33 bytes", "/app", R"("abcdefghijklmnopqrstuvwxyzabcdefg")", false},
      {"artifact starting with a digit", "/artifact", R"("1desktop")", false},
      {"channel missing", "/channel", nullptr, false},
      {"sequence 0", "/sequence", "0", false},
      {"sequence 2^53-1", "/sequence", "9007199254740991", true},
      {"sequence 2^53", "/sequence", "9007199254740992", false},
      {"sequence whole fraction", "/sequence", "8.0", true},
      {"published_at not text", "/published_at", "5", false},
      {"published_at of 2049 chars", "/published_at", nullptr, false},
      {"release not an object", "/release", "[]", false},
      {"targets not an object", "/release/targets", "[]", false},
      {"targets empty", "/release/targets", "{}", true},
      {"version starting with a dot", "/release/version", R"(".4.0")", false},
      {"version with a slash", "/release/version", R"("0.4/0")", false},
      {"rollout 101", "/release/rollout_percent", "101", false},
      {"rollout -1", "/release/rollout_percent", "-1", false},
      {"rollout 50.0", "/release/rollout_percent", "50.0", true},
      {"rollout missing", "/release/rollout_percent", nullptr, false},
      {"required a string", "/release/required", R"("true")", false},
      {"required true", "/release/required", "true", true},
      {"size -1", "/release/targets/macos-arm64/size", "-1", false},
      {"size 1048576.0", "/release/targets/macos-arm64/size", "1048576.0", true},
      {"size 1048576.5", "/release/targets/macos-arm64/size", "1048576.5", false},
      {"size 2^53", "/release/targets/macos-arm64/size", "9007199254740992", false},
      {"size beyond u64", "/release/targets/macos-arm64/size", "18446744073709551616", false},
      {"sha256 uppercase", "/release/targets/macos-arm64/sha256",
       "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"", false},
      {"sha256 of 63", "/release/targets/macos-arm64/sha256",
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", false},
      {"url not a string", "/release/targets/macos-arm64/url", "1", false},
      {"target not an object", "/release/targets/macos-arm64", "1", false},
      {"target key with underscore later", "/release/targets/macos-arm_64",
       R"({"url": "x.zip", "size": 1, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", true},
      {"target key with underscore first", "/release/targets/mac_os-arm64",
       R"({"url": "x.zip", "size": 1, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", false},
      {"target key of five segments", "/release/targets/a-b-c-d-e",
       R"({"url": "x.zip", "size": 1, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", false},
      {"target key with empty segment", "/release/targets/macos--arm64",
       R"({"url": "x.zip", "size": 1, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", false},
      {"target key uppercase", "/release/targets/macOS-arm64",
       R"({"url": "x.zip", "size": 1, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", false},
      {"distributions missing", "/release/distributions", nullptr, false},
      {"distribution not an object", "/release/distributions/1", "\"brew\"", false},
      {"distribution kind uppercase", "/release/distributions/1/kind", R"("Brew")", false},
      {"distribution version bad", "/release/distributions/1/version", R"("1 0")", false},
      {"distribution command with a line feed", "/release/distributions/1/command", R"("brew\nupgrade")", false},
      {"distribution package key with a space", "/release/distributions/1/cask", R"("vell oran")", false},
      {"distribution package key empty", "/release/distributions/1/formula", R"("")", false},
      {"direct distribution not looked into", "/release/distributions/0/command", "5", true},
      {"duplicate distribution kinds", "/release/distributions/0/kind", R"("brew")", false},
      {"notes_url plain http", "/release/notes_url", R"("http://releases.test/notes")", false},
      {"notes_url with a space", "/release/notes_url", R"("https://releases.test/a b")", false},
      {"notes_url of 8 bytes", "/release/notes_url", R"("https://")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = valid_manifest();
    json::json_pointer ptr(c.pointer);
    if (c.raw) {
      doc[ptr] = json::parse(c.raw);
    } else if (std::string_view(c.name) == "published_at of 2049 chars") {
      doc[ptr] = std::string(2049, 'x');
    } else {
      doc[ptr.parent_pointer()].erase(ptr.back());
    }
    auto decision = p::decide("velloran", "desktop", "stable", doc.dump(), direct_install());
    EXPECT_EQ(!std::holds_alternative<p::Rejected>(decision), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(std::get<p::Rejected>(decision).word, "malformed");
    }
  }
}

TEST(Manifest, DocumentWideRules) {
  auto decide_text = [](const std::string& text) {
    return p::decide("velloran", "desktop", "stable", text, direct_install());
  };
  EXPECT_EQ(decide_text("not json"), p::Decision(p::Rejected{"malformed"}));
  EXPECT_EQ(decide_text("[1]"), p::Decision(p::Rejected{"malformed"}));
  // Sixty-four targets pass, sixty-five refuse.
  for (int n : {64, 65}) {
    json doc = valid_manifest();
    for (int i = 0; i < n - 1; ++i) {
      doc["release"]["targets"][fmt::format("t{}", i)] = {{"url", "x.zip"}, {"size", 1}, {"sha256", SHA_A}};
    }
    EXPECT_EQ(std::holds_alternative<p::Rejected>(decide_text(doc.dump())), n == 65) << n;
  }
  // A later duplicate key replaces the earlier one.
  std::string dup = valid_manifest().dump();
  dup.insert(1, R"("schema": 5, )");
  EXPECT_FALSE(std::holds_alternative<p::Rejected>(decide_text(dup)));
  // Text is counted in characters, not bytes.
  json doc = valid_manifest();
  std::string text;
  for (int i = 0; i < 2048; ++i) text += "\xC3\xA9";  // 2048 characters, 4096 bytes
  doc["published_at"] = text;
  EXPECT_FALSE(std::holds_alternative<p::Rejected>(decide_text(doc.dump())));
}

TEST(Decide, Outcomes) {
  json manifest = valid_manifest();
  auto with = [&](auto&& change) {
    json doc = manifest;
    change(doc);
    return doc.dump();
  };
  auto install = direct_install();
  struct Case {
    const char* name;
    std::string channel;
    std::string body;
    p::Install install;
    p::Decision expected;
  };
  p::Install receipt = install;
  receipt.installed_sha256 = SHA_A;
  p::Install other_receipt = install;
  other_receipt.installed_sha256 = SHA_B;
  p::Install same_version = install;
  same_version.version = "0.4.0";
  p::Install newer = install;
  newer.version = "0.9.0";
  p::Install bucket42 = install;
  bucket42.bucket = 42;
  p::Install dev_build = install;
  p::Install brew = install;
  brew.kind = "brew";
  p::Install scoop = install;
  scoop.kind = "scoop";
  p::Install unknown = install;
  unknown.kind = "unknown";
  p::Install unknown_same = unknown;
  unknown_same.version = "0.4.0";
  p::Install other_target = install;
  other_target.target = "linux-x64";
  p::Update update{"0.4.0", "../files/velloran-0.4.0.zip", SHA_A, 1048576, p::UpdateReason::Rollout};
  auto reason = [&](p::UpdateReason r) {
    p::Update u = update;
    u.reason = r;
    return u;
  };
  const Case cases[] = {
      {"wrong app", "stable", with([](json& d) { d["app"] = "other"; }), install, p::Rejected{"wrong_app"}},
      {"wrong artifact", "stable", with([](json& d) { d["artifact"] = "cli"; }), install, p::Rejected{"wrong_artifact"}},
      {"dev manifest for stable", "stable", with([](json& d) { d["channel"] = "dev"; }), install,
       p::Rejected{"wrong_channel"}},
      {"offered by rollout", "stable", manifest.dump(), install, update},
      {"receipt digest equal despite other version", "stable", manifest.dump(), receipt, p::NoUpdate{"up_to_date"}},
      {"receipt digest differs, same version", "stable", manifest.dump(),
       [&] { auto i = other_receipt; i.version = "0.4.0"; return i; }(), update},
      {"same version without receipt", "stable", manifest.dump(), same_version, p::NoUpdate{"up_to_date"}},
      {"older release still offered", "stable", manifest.dump(), newer, update},
      {"no target", "stable", manifest.dump(), other_target, p::NoUpdate{"no_target"}},
      {"bucket 42 at 42 defers", "stable", with([](json& d) { d["release"]["rollout_percent"] = 42; }), bucket42,
       p::NoUpdate{"rollout_deferred"}},
      {"bucket 42 at 43 offers", "stable", with([](json& d) { d["release"]["rollout_percent"] = 43; }), bucket42,
       update},
      {"required at rollout 0", "stable", with([](json& d) {
         d["release"]["rollout_percent"] = 0;
         d["release"]["required"] = true;
       }),
       install, reason(p::UpdateReason::Required)},
      {"stable build on dev channel switches", "dev", with([](json& d) {
         d["channel"] = "dev";
         d["release"]["rollout_percent"] = 0;
       }),
       dev_build, reason(p::UpdateReason::ChannelSwitch)},
      {"distribution with version", "stable", manifest.dump(), brew,
       p::ViaDistribution{"0.3.9", "brew", std::string("brew upgrade velloran"),
                          std::string("https://releases.test/notes/0.4.0"), p::UpdateReason::Rollout}},
      {"distribution pending", "stable", with([](json& d) { d["release"]["distributions"][1].erase("version"); }),
       brew, p::NoUpdate{"distribution_pending"}},
      {"distribution unlisted", "stable", manifest.dump(), scoop, p::NoUpdate{"distribution_unlisted"}},
      {"unknown kind", "stable", manifest.dump(), unknown,
       p::ViaDistribution{"0.4.0", "unknown", std::nullopt, std::string("https://releases.test/notes/0.4.0"),
                          p::UpdateReason::Rollout}},
      {"unknown kind up to date", "stable", manifest.dump(), unknown_same, p::NoUpdate{"up_to_date"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p::decide("velloran", "desktop", c.channel, c.body, c.install), c.expected);
  }
}

TEST(ResolveUrl, Cases) {
  const std::string archive = BASE + "/velloran/files/velloran-0.4.0.zip";
  struct Case {
    const char* reference;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/velloran/files/velloran-0.4.0.zip", archive},
      {"https://releases.test/velloran/files/velloran-0.4.0.zip", archive},
      {"../files/velloran-0.4.0.zip", archive},
      {"./../files/./velloran-0.4.0.zip", archive},
      {"velloran-0.4.0.zip", BASE + "/velloran/desktop/velloran-0.4.0.zip"},
      {"../files//x.zip", BASE + "/velloran/files/x.zip"},
      {"//releases.test/velloran/files/x.zip", std::nullopt},
      {"../files/x.zip?token=1", std::nullopt},
      {"../files/x.zip#top", std::nullopt},
      {"..\\files\\x.zip", std::nullopt},
      {"../files/x .zip", std::nullopt},
      {"../files/x\t.zip", std::nullopt},
      {"../files/x\xC2\xA0.zip", std::nullopt},       // no-break space
      {"../files/x\xE2\x80\xA8.zip", std::nullopt},   // line separator
      {"../../../x.zip", std::nullopt},                // above the root
      {"https://elsewhere.test/velloran/files/x.zip", std::nullopt},
      {"https://releases.test", std::nullopt},
      {"http://releases.test/velloran/files/x.zip", std::nullopt},
      {"ftp://releases.test/x", std::nullopt},
      // No percent-decoding happens, so escapes are refused outright.
      {"%2e%2e/%2e%2e/elsewhere/x.zip", std::nullopt},
      {"../files/velloran%2D0.4.0.zip", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(p::resolve_url(STABLE, c.reference), c.expected);
  }
  EXPECT_EQ(p::resolve_url("http://releases.test/a.json", "b.zip"), std::nullopt);
  EXPECT_EQ(p::resolve_url("https://releases.test", "b.zip"), "https://releases.test/b.zip");
}

// A resolved address resolves to itself: no empty segment survives to be refused, or to
// put "://" into the path, on the second pass.
TEST(ResolveUrl, ResultsResolveToThemselves) {
  struct Case {
    const char* reference;
    std::string expected;
  };
  const Case cases[] = {
      {"../..//", BASE + "/"},
      {"../../", BASE + "/"},
      {"/", BASE + "/"},
      {"", BASE + "/velloran/desktop"},
      {".", BASE + "/velloran/desktop"},
      {"a:/.//b", BASE + "/velloran/desktop/a:/b"},
      {"x:/..//y:/./", BASE + "/velloran/desktop/y:"},
      {"..//files///x.zip", BASE + "/velloran/files/x.zip"},
      {"../files/x.zip/", BASE + "/velloran/files/x.zip"},
      {"https://releases.test//velloran//files/x.zip", BASE + "/velloran/files/x.zip"},
      {"https://releases.test/", BASE + "/"},
      {"velloran-0.4.0.zip", BASE + "/velloran/desktop/velloran-0.4.0.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto once = p::resolve_url(STABLE, c.reference);
    ASSERT_EQ(once, c.expected);
    EXPECT_EQ(p::resolve_url(STABLE, *once), once);
    EXPECT_EQ(p::resolve_url(*once, *once), once);
    EXPECT_EQ(once->find("://", 8), std::string::npos);
  }
}

TEST(ReleaseAddress, PrefixAndManifest) {
  EXPECT_EQ(p::manifest_url(BASE, "dev"), BASE + "/velloran/desktop/dev.json");
  EXPECT_EQ(p::file_prefix(BASE), BASE + "/velloran/files/");
  EXPECT_TRUE(p::is_release_file(BASE, BASE + "/velloran/files/x.zip"));
  EXPECT_FALSE(p::is_release_file(BASE, BASE + "/velloran/desktop/x.zip"));
  EXPECT_FALSE(p::is_release_file(BASE, BASE + "/velloran/filesx/x.zip"));
  EXPECT_FALSE(p::is_release_file(BASE, "https://releases.test.evil/velloran/files/x.zip"));
}

TEST(RolloutBucket, KeptAndRedrawn) {
  updater_test::TempDir dir;
  auto file = dir.path() / "bucket";
  struct Case {
    const char* content;
    std::optional<std::uint32_t> kept;
  };
  const Case cases[] = {
      {" \n1234567\t\n", 67},
      {"+42", 42},
      {"4294967295\n", 95},
      {"4294967296\n", std::nullopt},
      {"-5\n", std::nullopt},
      {"abc\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    updater_test::write_file(file, c.content);
    auto bucket = p::rollout_bucket(dir.path());
    ASSERT_TRUE(bucket.has_value());
    EXPECT_LT(*bucket, 100u);
    if (c.kept) {
      EXPECT_EQ(*bucket, *c.kept);
      EXPECT_EQ(updater_test::read_file(file), c.content);  // never rewritten once it parses
    } else {
      std::string fresh = updater_test::read_file(file);
      ASSERT_FALSE(fresh.empty());
      EXPECT_EQ(fresh.back(), '\n');
      EXPECT_EQ(std::stoull(fresh) % 100, *bucket);
      EXPECT_EQ(p::rollout_bucket(dir.path()), bucket);
    }
  }
  std::filesystem::remove(file);
  EXPECT_TRUE(p::rollout_bucket(dir.path()).has_value());
  EXPECT_FALSE(p::rollout_bucket(dir.path() / "missing").has_value());
}

}  // namespace
