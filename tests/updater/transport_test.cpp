#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velloran/updater/transport.hpp>

#include <filesystem>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = velloran::updater::transport;
using updater_test::read_file;
using updater_test::sha256_of;
using updater_test::TempDir;
using updater_test::TestServer;
using updater_test::write_file;

constexpr std::string_view UA = "velloran/stable/0.3.7";

// One nginx for the whole suite; each test gets its own updates folder.
class Transport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = TestServer::start(why_).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no HTTPS test service: " << why_;
    settings_.ca_bundle = server_->ca_file();
    settings_.manifest_timeout = std::chrono::seconds(5);
    settings_.archive_timeout = std::chrono::seconds(5);
    settings_.stall_timeout = std::chrono::seconds(5);
    server_->clear_access_log();
  }
  std::string base() const { return server_->base_url(); }
  std::string files() const { return base() + "/velloran/files/"; }
  // Serves `content` at "/velloran/files/{name}" and returns its target.
  velloran::updater::protocol::Target serve(const std::string& name, const std::string& content) {
    write_file(server_->www() / "velloran/files" / name, content);
    return {files() + name, sha256_of(content), content.size()};
  }
  std::expected<fs::path, std::string> download(const std::string& url,
                                                const velloran::updater::protocol::Target& target) {
    return t::download(url, UA, target, updates_.path(), settings_, files());
  }
  std::string partial_of(const velloran::updater::protocol::Target& target, const std::string& name) {
    return (updates_.path() / target.sha256 / (name + ".partial")).string();
  }

  static TestServer* server_;
  static std::string why_;
  t::Settings settings_;
  TempDir updates_;
};
TestServer* Transport::server_ = nullptr;
std::string Transport::why_;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

TEST_F(Transport, ManifestIsFetchedThenRevalidated) {
  write_file(server_->www() / "velloran/desktop/stable.json", R"({"v": 1})");
  t::ManifestCache cache;
  std::string url = base() + "/velloran/desktop/stable.json";
  auto first = cache.fetch(url, UA, settings_, base() + "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, R"({"v": 1})");
  ASSERT_TRUE(cache.etag.has_value());
  auto second = cache.fetch(url, UA, settings_, base() + "/");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, R"({"v": 1})");
  EXPECT_TRUE(server_->logged("GET /velloran/desktop/stable.json 200 range= inm=\n")) << server_->access_log();
  EXPECT_TRUE(server_->logged(fmt::format("GET /velloran/desktop/stable.json 304 range= inm={}", *cache.etag)))
      << server_->access_log();

  // Another address forgets the cached text and tag.
  write_file(server_->www() / "velloran/desktop/dev.json", R"({"v": 2})");
  auto dev = cache.fetch(base() + "/velloran/desktop/dev.json", UA, settings_, base() + "/");
  ASSERT_TRUE(dev.has_value());
  EXPECT_EQ(*dev, R"({"v": 2})");
}

TEST_F(Transport, OverlongEntityTagIsNotKept) {
  write_file(server_->www() / "velloran/desktop/longtag.json", R"({"v": 3})");
  t::ManifestCache cache;
  std::string url = base() + "/velloran/desktop/longtag.json";
  ASSERT_EQ(cache.fetch(url, UA, settings_, base() + "/").value(), R"({"v": 3})");
  EXPECT_EQ(cache.etag, std::nullopt);
  ASSERT_TRUE(cache.fetch(url, UA, settings_, base() + "/").has_value());
  const std::string line = "GET /velloran/desktop/longtag.json 200 range= inm=\n";
  EXPECT_TRUE(server_->logged(line + line)) << server_->access_log();
}

TEST_F(Transport, ManifestFailures) {
  t::ManifestCache cache;
  auto missing = cache.fetch(base() + "/velloran/desktop/none.json", UA, settings_, base() + "/");
  EXPECT_EQ(missing.error(), "the update service answered HTTP 404");

  // 304 with nothing cached: the cache pretends to hold a tag but no text.
  write_file(server_->www() / "velloran/desktop/stable.json", R"({"v": 1})");
  t::ManifestCache warm;
  std::string url = base() + "/velloran/desktop/stable.json";
  ASSERT_TRUE(warm.fetch(url, UA, settings_, base() + "/").has_value());
  t::ManifestCache tag_only{url, warm.etag, std::nullopt};
  EXPECT_EQ(tag_only.fetch(url, UA, settings_, base() + "/").value(), R"({"v": 1})");  // unconditional

  write_file(server_->www() / "velloran/desktop/big.json", std::string(262'145, ' '));
  auto big = cache.fetch(base() + "/velloran/desktop/big.json", UA, settings_, base() + "/");
  ASSERT_FALSE(big.has_value());
  EXPECT_TRUE(big.error().starts_with("couldn't read the update manifest: ")) << big.error();

  write_file(server_->www() / "velloran/desktop/latin1.json", "\"caf\xE9\"");
  auto latin1 = cache.fetch(base() + "/velloran/desktop/latin1.json", UA, settings_, base() + "/");
  ASSERT_FALSE(latin1.has_value());
  EXPECT_TRUE(latin1.error().starts_with("couldn't read the update manifest: ")) << latin1.error();

  // Trusting only the system store, the test CA is unknown: no response at all.
  t::Settings system_store = settings_;
  system_store.ca_bundle.reset();
  auto untrusted = cache.fetch(url, UA, system_store, base() + "/");
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_TRUE(untrusted.error().starts_with("couldn't reach the update service: ")) << untrusted.error();
}

TEST_F(Transport, RedirectsStayOnTheService) {
  write_file(server_->www() / "velloran/desktop/stable.json", R"({"v": 1})");
  t::ManifestCache cache;
  auto moved = cache.fetch(base() + "/velloran/desktop/moved.json", UA, settings_, base() + "/");
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(*moved, R"({"v": 1})");
  // To plain http, or away from the allowed prefix: the redirect itself is the answer.
  EXPECT_EQ(cache.fetch(base() + "/velloran/desktop/plain.json", UA, settings_, base() + "/").error(),
            "the update service answered HTTP 302");
  EXPECT_EQ(cache.fetch(base() + "/velloran/desktop/away.json", UA, settings_, base() + "/velloran/").error(),
            "the update service answered HTTP 302");
  // Another https host, even one serving the same paths.
  EXPECT_EQ(cache.fetch(base() + "/velloran/desktop/host.json", UA, settings_, base() + "/").error(),
            "the update service answered HTTP 302");

  std::string content = pattern(5000);
  auto target = serve("r.zip", content);
  auto followed = download(files() + "moved/r.zip", target);
  ASSERT_TRUE(followed.has_value()) << followed.error();
  EXPECT_EQ(read_file(*followed), content);
  TempDir other;
  auto out = t::download(files() + "out/r.zip", UA, target, other.path(), settings_, files());
  EXPECT_EQ(out.error(), "the update service answered HTTP 302");
  auto host = t::download(files() + "host/r.zip", UA, target, other.path(), settings_, files());
  EXPECT_EQ(host.error(), "the update service answered HTTP 302");
}

TEST_F(Transport, DownloadAndReuse) {
  std::string content = pattern(100'000);
  auto target = serve("velloran-0.4.0.zip", content);
  auto path = download(target.url, target);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, updates_.path() / target.sha256 / "velloran-0.4.0.zip");
  EXPECT_EQ(read_file(*path), content);
  EXPECT_FALSE(fs::exists(partial_of(target, "velloran-0.4.0.zip")));
  // nginx logs just after answering: the first download's line comes before the log is cleared.
  ASSERT_TRUE(server_->logged("GET /velloran/files/velloran-0.4.0.zip 200")) << server_->access_log();
  server_->clear_access_log();
  ASSERT_TRUE(download(target.url, target).has_value());
  EXPECT_EQ(server_->access_log(), "");  // verified copy: no request
}

TEST_F(Transport, ResumesAPartialFile) {
  std::string content = pattern(100'000);
  auto target = serve("resume.zip", content);
  fs::create_directories(updates_.path() / target.sha256);
  write_file(partial_of(target, "resume.zip"), content.substr(0, 40'000));
  auto path = download(target.url, target);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(read_file(*path), content);
  EXPECT_TRUE(server_->logged("GET /velloran/files/resume.zip 206 range=bytes=40000-")) << server_->access_log();
}

TEST_F(Transport, TruncatedTransfersAreResumed) {
  // The service sends 8 KiB/s and each request is cut after a second: every attempt
  // ends early with new bytes, and the next one resumes where it stopped.
  std::string content = pattern(20'000);
  auto target = serve("slow/cut.zip", content);
  settings_.archive_timeout = std::chrono::seconds(1);
  auto path = download(target.url, target);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(read_file(*path), content);
  EXPECT_TRUE(server_->logged("206 range=bytes=")) << server_->access_log();

  // A truncated manifest is a read failure.
  write_file(server_->www() / "velloran/files/slow/m.json", std::string(40'000, ' '));
  t::Settings quick = settings_;
  quick.manifest_timeout = std::chrono::seconds(1);
  t::ManifestCache cache;
  auto cut = cache.fetch(files() + "slow/m.json", UA, quick, base() + "/");
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().starts_with("couldn't read the update manifest: ")) << cut.error();
}

TEST_F(Transport, CorruptDownloadsAreRefused) {
  std::string content = pattern(3000);
  struct Case {
    const char* name;
    std::string served;
    std::uint64_t size;
    std::string sha256;
    std::string error;
  };
  const Case cases[] = {
      {"shorter than the manifest", content.substr(0, 2000), 3000, sha256_of(content),
       "the update has 2000 bytes, expected 3000"},
      {"longer than the manifest", content + "extra", 3000, sha256_of(content),
       "the update is larger than the manifest says"},
      {"wrong digest", std::string(3000, 'x'), 3000, sha256_of(content),
       "the update's SHA-256 does not match the manifest"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = fmt::format("corrupt{}.zip", n++);
    write_file(server_->www() / "velloran/files" / name, c.served);
    velloran::updater::protocol::Target target{files() + name, c.sha256, c.size};
    auto result = download(target.url, target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(updates_.path() / c.sha256 / name));
    EXPECT_FALSE(fs::exists(partial_of(target, name)));
  }
}

TEST_F(Transport, RangeAnswersThatCannotResume) {
  // 416: the partial file (1,500 bytes) lies past the served file's end; it is deleted,
  // the next attempt starts over and the whole, short file fails verification.
  std::string served = pattern(1000);
  write_file(server_->www() / "velloran/files/short.zip", served);
  velloran::updater::protocol::Target target{files() + "short.zip", sha256_of(pattern(2000)), 2000};
  fs::create_directories(updates_.path() / target.sha256);
  write_file(partial_of(target, "short.zip"), pattern(1500));
  auto result = download(target.url, target);
  EXPECT_EQ(result.error(), "the update has 1000 bytes, expected 2000");
  EXPECT_TRUE(server_->logged("GET /velloran/files/short.zip 416"));
  EXPECT_FALSE(fs::exists(partial_of(target, "short.zip")));

  // A 206 for another part of the file fails every attempt and keeps the partial.
  velloran::updater::protocol::Target bad{files() + "bad-range/x.zip", std::string(64, 'c'), 100'000};
  fs::create_directories(updates_.path() / bad.sha256);
  write_file(partial_of(bad, "x.zip"), pattern(40'000));
  EXPECT_EQ(download(bad.url, bad).error(), "the update service sent a different part of the file than asked for");
  EXPECT_EQ(fs::file_size(partial_of(bad, "x.zip")), 40'000u);

  // A partial file larger than the manifest's size is dropped before any request.
  std::string content = pattern(500);
  auto small = serve("small.zip", content);
  fs::create_directories(updates_.path() / small.sha256);
  write_file(partial_of(small, "small.zip"), pattern(900));
  ASSERT_TRUE(download(small.url, small).has_value());
  EXPECT_TRUE(server_->logged("GET /velloran/files/small.zip 200 range= "));
}

TEST_F(Transport, StalledServiceEndsAfterThreeAttempts) {
  settings_.archive_timeout = std::chrono::seconds(1);
  settings_.stall_timeout = std::chrono::seconds(1);
  velloran::updater::protocol::Target target{files() + "never/x.zip", std::string(64, 'd'), 1000};
  auto result = download(target.url, target);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("couldn't reach the update service: ")) << result.error();
  EXPECT_FALSE(fs::exists(updates_.path() / target.sha256 / "x.zip"));
}

TEST_F(Transport, FileNamesAndStatuses) {
  velloran::updater::protocol::Target target{"", std::string(64, 'e'), 10};
  for (std::string url : {files(), files() + ".hidden.zip", files() + "a b.zip", files() + "x?.zip"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(download(url, target).error(), "the update file name is not usable");
  }
  EXPECT_EQ(server_->access_log(), "");
  EXPECT_EQ(download(files() + "absent.zip", target).error(), "the update service answered HTTP 404");
}

TEST(TransportLocal, VerifyShaAndPrune) {
  TempDir dir;
  write_file(dir.path() / "f", "hello");
  EXPECT_EQ(t::sha256_hex(dir.path() / "f").value(), sha256_of("hello"));
  EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(t::sha256_hex(dir.path() / "missing").has_value());
  velloran::updater::protocol::Target good{"", sha256_of("hello"), 5};
  EXPECT_TRUE(t::verify(dir.path() / "f", good).has_value());
  EXPECT_EQ(t::verify(dir.path() / "f", {"", sha256_of("hello"), 6}).error(), "the update has 5 bytes, expected 6");

  std::string keep(64, '1'), drop(64, '2');
  fs::create_directories(dir.path() / keep);
  fs::create_directories(dir.path() / drop / "inner");
  fs::create_directories(dir.path() / "short-name");
  write_file(dir.path() / std::string(64, '3'), "a file named like a folder");
  t::prune(dir.path(), keep);
  EXPECT_TRUE(fs::exists(dir.path() / keep));
  EXPECT_FALSE(fs::exists(dir.path() / drop));
  EXPECT_TRUE(fs::exists(dir.path() / "short-name"));
  EXPECT_TRUE(fs::exists(dir.path() / std::string(64, '3')));
  t::prune(dir.path(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / keep));
  t::prune(dir.path() / "missing", std::nullopt);
}

}  // namespace
