#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velloran/updater/bundle.hpp>
#include <velloran/updater/receipt.hpp>
#include <velloran/updater/transport.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace b = velloran::updater::bundle;
using updater_test::BundleSpec;
using updater_test::make_bundle;
using updater_test::read_file;
using updater_test::sha256_of;
using updater_test::SigningKey;
using updater_test::TempDir;
using updater_test::write_file;
using velloran::updater::StagedUpdate;

const std::string SHA(64, 'a');

class Bundle : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = dir_.path() / "Applications";
    fs::create_directories(apps_);
    BundleSpec old_spec;
    old_spec.executable = "#!/bin/sh\necho old\n";
    running_ = make_bundle(apps_, key_, old_spec);
    signing_ = velloran::updater::ed25519_code_signing(key_.public_key());
    tools_.signing = signing_.get();
  }
  // An archive holding `names` built by `build` in a scratch folder.
  fs::path archive(const std::function<void(const fs::path&)>& build, const std::vector<std::string>& names) {
    fs::path scratch = dir_.path() / fmt::format("scratch{}", counter_);
    fs::path zip = dir_.path() / fmt::format("update{}.zip", counter_++);
    fs::create_directories(scratch);
    build(scratch);
    updater_test::zip_entries(scratch, names, zip);
    return zip;
  }
  fs::path good_archive(const BundleSpec& spec = {}) {
    return archive([&](const fs::path& s) { make_bundle(s, key_, spec); }, {"Velloran.app"});
  }
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(apps_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  fs::path apps_;
  fs::path running_;
  SigningKey key_;
  std::unique_ptr<velloran::updater::CodeSigning> signing_;
  b::Tools tools_;
  int counter_ = 0;
};

TEST_F(Bundle, UnpacksASignedBundle) {
  auto staged = b::unpack(good_archive(), "0.4.0", SHA, running_, tools_);
  ASSERT_TRUE(staged.has_value()) << staged.error();
  EXPECT_EQ(staged->bundle, apps_ / ".Velloran-update-0.4.0-aaaaaaaaaaaa" / "Velloran.app");
  EXPECT_EQ(staged->destination, running_);
  EXPECT_EQ(read_file(staged->bundle / b::EXECUTABLE), "#!/bin/sh\necho new\n");
  EXPECT_TRUE((fs::status(staged->bundle / b::EXECUTABLE).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // A leftover folder of the same version and digest is replaced.
  write_file(staged->bundle.parent_path() / "stray", "x");
  auto again = b::unpack(good_archive(), "0.4.0", SHA, running_, tools_);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_FALSE(fs::exists(staged->bundle.parent_path() / "stray"));
}

// A checker whose signature check passes but whose display lacks the maker's team.
class NoTeamSigning final : public velloran::updater::CodeSigning {
 public:
  std::expected<void, std::string> verify(const fs::path&, const velloran::updater::CodeRequirement&) override {
    return {};
  }
  std::expected<std::string, std::string> display(const fs::path&) override {
    return std::string("Identifier=com.halvorn.velloran\nTeamIdentifier=OTHERTEAM1\n");
  }
};

TEST_F(Bundle, RefusesWhatIsNotThisProgramSigned) {
  SigningKey stranger;
  const std::string sig_prefix = "the update's code signature is not Halvorn's notarized Developer ID: ";
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"a second entry",
       [&] {
         return archive([&](const fs::path& s) { make_bundle(s, key_); write_file(s / "README", "x"); },
                        {"Velloran.app", "README"});
       },
       "the update must hold exactly Velloran.app"},
      {"another bundle name",
       [&] { return archive([&](const fs::path& s) { make_bundle(s, key_, {}, "Other.app"); }, {"Other.app"}); },
       "the update must hold exactly Velloran.app"},
      {"another identifier, unsigned", [&] {
         BundleSpec spec;
         spec.identifier = "com.example.other";
         spec.sign = false;
         return good_archive(spec);
       },
       "the update is not com.halvorn.velloran"},
      {"unsigned", [&] {
         BundleSpec spec;
         spec.sign = false;
         return good_archive(spec);
       },
       sig_prefix},
      {"tampered after signing",
       [&] {
         return archive(
             [&](const fs::path& s) {
               auto bundle = make_bundle(s, key_);
               write_file(bundle / b::EXECUTABLE, "#!/bin/sh\necho evil\n");
             },
             {"Velloran.app"});
       },
       sig_prefix},
      {"a file added after signing",
       [&] {
         return archive(
             [&](const fs::path& s) {
               auto bundle = make_bundle(s, key_);
               write_file(bundle / "Contents/MacOS/helper", "x");
             },
             {"Velloran.app"});
       },
       sig_prefix},
      {"signed by another key",
       [&] { return archive([&](const fs::path& s) { make_bundle(s, stranger); }, {"Velloran.app"}); }, sig_prefix},
      {"signed as another identifier", [&] {
         BundleSpec spec;
         spec.signed_identifier = "com.example.other";
         return good_archive(spec);
       },
       sig_prefix},
      {"signed for another team", [&] {
         BundleSpec spec;
         spec.team = "OTHERTEAM1";
         return good_archive(spec);
       },
       sig_prefix},
      {"an entry climbing out",
       [&] {
         fs::path zip = dir_.path() / "climb.zip";
         fs::path scratch = dir_.path() / "climb";
         write_file(scratch / "inner" / "x", "x");
         updater_test::zip_entries(scratch / "inner", {"../inner/x"}, zip);
         return zip;
       },
       "couldn't unpack the update ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = b::unpack(c.make(), "0.4.0", SHA, running_, tools_);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    EXPECT_EQ(beside(), std::vector<std::string>{"Velloran.app"});  // staging folder gone
  }
  NoTeamSigning no_team;
  b::Tools tools = tools_;
  tools.signing = &no_team;
  EXPECT_EQ(b::unpack(good_archive(), "0.4.0", SHA, running_, tools).error(),
            "the update is not signed by team H4LV0RN7QX");
}

// Unpacking stops at a link entry and at its caps, before verification, leaving nothing
// beside the running bundle. (Zip has no hard-link entries: a hard link reads as a file.)
TEST_F(Bundle, UnpackingRefusesLinksAndStopsAtItsCaps) {
  // The good archive's own size in bytes and entries, to put the caps right at it.
  fs::path measured = dir_.path() / "measure";
  make_bundle(measured, key_);
  std::uint64_t bytes = 0;
  std::uint64_t entries = 1;  // Velloran.app itself
  for (const auto& e : fs::recursive_directory_iterator(measured / "Velloran.app")) {
    ++entries;
    if (e.is_regular_file()) bytes += e.file_size();
  }
  auto with_link = [&](const std::string& target) {
    return archive(
        [&](const fs::path& s) {
          auto bundle = make_bundle(s, key_);
          fs::create_symlink(target, bundle / "Contents/Resources/link");
          updater_test::sign_bundle(bundle, key_, {});
        },
        {"Velloran.app"});
  };
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    b::UnpackLimits limits;
    std::string error;  // empty: unpacked
  };
  const Case cases[] = {
      {"a link inside the bundle", [&] { return with_link("notes.txt"); }, {},
       "couldn't unpack the update (Velloran.app/Contents/Resources/link is a symbolic link)"},
      {"a link out of it", [&] { return with_link("/etc"); }, {},
       "couldn't unpack the update (Velloran.app/Contents/Resources/link is a symbolic link)"},
      {"at the size cap", [&] { return good_archive(); }, {bytes, b::MAX_UNPACKED_ENTRIES}, ""},
      {"one byte over the size cap", [&] { return good_archive(); }, {bytes - 1, b::MAX_UNPACKED_ENTRIES},
       fmt::format("couldn't unpack the update (the update unpacks to more than {} bytes)", bytes - 1)},
      {"at the entry cap", [&] { return good_archive(); }, {b::MAX_UNPACKED_BYTES, entries}, ""},
      {"one entry over the entry cap", [&] { return good_archive(); }, {b::MAX_UNPACKED_BYTES, entries - 1},
       fmt::format("couldn't unpack the update (the update holds more than {} entries)", entries - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::Tools tools = tools_;
    tools.limits = c.limits;
    auto result = b::unpack(c.make(), "0.4.0", SHA, running_, tools);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      b::discard(result->bundle);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(beside(), std::vector<std::string>{"Velloran.app"});
  }
}

TEST_F(Bundle, RemoveBesideKeepsWhatItShould) {
  for (auto name : {".Velloran-update-0.4.0-aaaaaaaaaaaa", ".Velloran-update-0.3.9-bbbbbbbbbbbb", ".Velloran-update-",
                    ".Velloran-update", "Other.app"}) {
    fs::create_directories(apps_ / name / "Velloran.app");
  }
  write_file(apps_ / ".Velloran-update-file-aaaaaaaaaaa", "a file named like one");
  fs::create_directory_symlink(apps_ / "Other.app", apps_ / ".Velloran-update-link-aaaaaa");
  b::remove_beside(running_, apps_ / ".Velloran-update-0.4.0-aaaaaaaaaaaa" / "Velloran.app");
  EXPECT_EQ(beside(), (std::vector<std::string>{".Velloran-update", ".Velloran-update-0.4.0-aaaaaaaaaaaa",
                                                ".Velloran-update-file-aaaaaaaaaaa", ".Velloran-update-link-aaaaaa",
                                                "Other.app", "Velloran.app"}));

  // The folder really holding the running bundle survives even when reached by a link.
  fs::path real_holder = apps_ / ".Velloran-update-real-000000000000";
  fs::create_directories(real_holder);
  fs::rename(running_, real_holder / "Velloran.app");
  fs::create_directory_symlink(real_holder / "Velloran.app", apps_ / "Velloran.app");
  b::remove_beside(apps_ / "Velloran.app", std::nullopt);
  EXPECT_TRUE(fs::exists(real_holder / "Velloran.app/Contents/Info.plist"));
  EXPECT_FALSE(fs::exists(apps_ / ".Velloran-update-0.4.0-aaaaaaaaaaaa"));
}

TEST_F(Bundle, InstallSwapsAndTheReceiptIsTrusted) {
  auto staged = b::unpack(good_archive(), "0.4.0", SHA, running_, tools_);
  ASSERT_TRUE(staged.has_value()) << staged.error();
  std::string new_exe = velloran::updater::transport::sha256_hex(staged->bundle / b::EXECUTABLE).value();
  std::string old_exe = velloran::updater::transport::sha256_hex(running_ / b::EXECUTABLE).value();
  StagedUpdate update{staged->bundle, staged->destination, SHA, "0.4.0", new_exe,
                      velloran::updater::UpdateChannel::Stable};
  fs::path updates = dir_.path() / "updates";
  fs::create_directories(updates);
  ASSERT_TRUE(velloran::updater::write_receipt(updates, update).has_value());
  EXPECT_EQ(read_file(updates / "installed.json"),
            fmt::format(R"({{"sha256":"{}","version":"0.4.0","executable":"{}"}})", SHA, new_exe));
  auto installed = b::install(update, false, tools_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_FALSE(installed->relaunch_failure);
  EXPECT_EQ(read_file(running_ / b::EXECUTABLE), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(staged->bundle / b::EXECUTABLE), "#!/bin/sh\necho old\n");  // old copy in staging
  EXPECT_EQ(velloran::updater::running_receipt(updates, new_exe), SHA);
  EXPECT_EQ(velloran::updater::running_receipt(updates, old_exe), std::nullopt);
  // The next start clears the folder holding the old copy.
  b::remove_beside(running_, std::nullopt);
  EXPECT_EQ(beside(), std::vector<std::string>{"Velloran.app"});
}

TEST_F(Bundle, FailedSwapLeavesTheOldBundleAndIgnoresTheReceipt) {
  // Staged on another file system: the exchange cannot happen.
  TempDir elsewhere;
  fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : elsewhere.path();
  fs::path other = shm / fmt::format("velloran-test-{}", ::getpid());
  fs::create_directories(other);
  auto staged_bundle = make_bundle(other, key_);
  std::string new_exe = velloran::updater::transport::sha256_hex(staged_bundle / b::EXECUTABLE).value();
  std::string old_exe = velloran::updater::transport::sha256_hex(running_ / b::EXECUTABLE).value();
  StagedUpdate update{staged_bundle, running_, SHA, "0.4.0", new_exe, velloran::updater::UpdateChannel::Stable};
  fs::path updates = dir_.path() / "updates";
  fs::create_directories(updates);
  ASSERT_TRUE(velloran::updater::write_receipt(updates, update).has_value());
  auto installed = b::install(update, false, tools_);
  if (shm == elsewhere.path()) GTEST_SKIP() << "no second file system to fail the swap";
  ASSERT_FALSE(installed.has_value());
  EXPECT_TRUE(installed.error().starts_with("couldn't swap in the updated Velloran.app: ")) << installed.error();
  EXPECT_EQ(read_file(running_ / b::EXECUTABLE), "#!/bin/sh\necho old\n");
  // The receipt describes the bundle that never arrived; the old executable ignores it.
  EXPECT_EQ(velloran::updater::running_receipt(updates, old_exe), std::nullopt);
  fs::remove_all(other);

  // A tampered staged bundle is refused again at install time.
  auto staged = b::unpack(good_archive(), "0.4.0", SHA, running_, tools_);
  ASSERT_TRUE(staged.has_value());
  write_file(staged->bundle / "Contents/Resources/notes.txt", "changed\n");
  StagedUpdate tampered{staged->bundle, running_, SHA, "0.4.0", new_exe, velloran::updater::UpdateChannel::Stable};
  auto refused = b::install(tampered, false, tools_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("the update's code signature is not")) << refused.error();
  EXPECT_EQ(read_file(running_ / b::EXECUTABLE), "#!/bin/sh\necho old\n");
}

TEST_F(Bundle, RelaunchWaitsForTheOldProcessThroughTheEnvironment) {
  auto staged = b::unpack(good_archive(), "0.4.0", SHA, running_, tools_);
  ASSERT_TRUE(staged.has_value());
  fs::path marker = dir_.path() / "opened";
  fs::path opener = dir_.path() / "opener.sh";
  write_file(opener, fmt::format("#!/bin/sh\nif kill -0 \"$VELLORAN_PID\" 2>/dev/null; then s=alive; else s=gone; fi\n"
                                 "printf '%s %s %s' \"$1\" \"$VELLORAN_PID\" \"$s\" > '{}.tmp'\nmv '{}.tmp' '{}'\n",
                                 marker.string(), marker.string(), marker.string()));
  fs::permissions(opener, fs::perms::owner_all);
  b::Tools tools = tools_;
  tools.opener = opener.string();
  StagedUpdate update{staged->bundle, running_, SHA, "0.4.0", "", velloran::updater::UpdateChannel::Stable};
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto ok = b::install(update, true, tools);
    ::_exit(ok && !ok->relaunch_failure ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Wait for the script to finish (a readiness wait, not a timing rule).
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), fmt::format("{} {} gone", running_.string(), child));
  EXPECT_EQ(b::relaunch_script("/usr/bin/open"),
            "while kill -0 \"$VELLORAN_PID\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$VELLORAN_BUNDLE\"");
}

TEST(Receipt, Forms) {
  const std::string S(64, 's'), E(64, 'e');
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {fmt::format(R"({{"sha256":"{}","version":"1.0","executable":"{}"}})", S, E), true},
      {fmt::format(R"({{"executable":"{}","version":"1.0","sha256":"{}","extra":1}})", E, S), true},
      {fmt::format("{{\"sha256\":\"{}\",\"version\":\"1.0\",\"executable\":\"{}\"}} \n\t", S, E), true},
      {fmt::format(R"(["1.0","{}","{}"])", E, S), true},
      {fmt::format(R"({{"sha256":"{}","version":"1.0"}})", S), false},
      {fmt::format(R"({{"sha256":"{}","sha256":"{}","version":"1.0","executable":"{}"}})", S, S, E), false},
      {fmt::format(R"({{"sha256":"{}","version":1,"executable":"{}"}})", S, E), false},
      {fmt::format(R"({{"sha256":"{}","version":"1.0","executable":"{}"}} x)", S, E), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = velloran::updater::parse_receipt(c.text);
    EXPECT_EQ(r.has_value(), c.readable);
    if (r) {
      EXPECT_EQ(*r, (velloran::updater::Receipt{S, "1.0", E}));
    }
  }
  TempDir dir;
  write_file(dir.path() / "installed.json", fmt::format(R"({{"sha256":"{}","version":".1","executable":"{}"}})", S, E));
  EXPECT_EQ(velloran::updater::running_receipt(dir.path(), E), std::nullopt);  // bad version
  EXPECT_EQ(velloran::updater::running_receipt(dir.path(), std::nullopt), std::nullopt);
  EXPECT_EQ(velloran::updater::stamp::running().version, "0.3.7");
  EXPECT_EQ(velloran::updater::stamp::running().channel, "stable");
}

TEST(CodeRequirement, Text) {
  velloran::updater::CodeRequirement req{"com.halvorn.velloran", "H4LV0RN7QX"};
  EXPECT_EQ(req.text(),
            "anchor apple generic and identifier \"com.halvorn.velloran\" and certificate "
            "1[field.1.2.840.113635.100.6.2.6] exists and certificate leaf[field.1.2.840.113635.100.6.1.13] exists "
            "and certificate leaf[subject.OU] = \"H4LV0RN7QX\" and notarized");
}

}  // namespace
