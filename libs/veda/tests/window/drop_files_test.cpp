// Files for dropped data: stems from source URLs, names that never overwrite or follow a link,
// and a drop folder only its user can enter.
#include <veda/host/platform/macos/drop_files.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace drop = veda::platform::macos::drop;
namespace fs = std::filesystem;

TEST(DropFiles, AStemComesFromTheLastPathSegmentOfTheSourceUrl) {
  struct Case {
    std::optional<std::string_view> url;
    const char* stem;
  };
  const Case cases[] = {
      {"https://example.com/a/photo.final.jpeg?size=2#top", "photo.final"},
      {"https://example.com/pics/cat/", "cat"},
      {"https://example.com/c:a\\t.png", "cat"},
      {"https://example.com/.hidden", "image"},
      {"https://example.com", "image"},
      {"https://example.com/", "image"},
      {"not a url", "image"},
      {std::nullopt, "image"},
      {"file:///tmp/x.tar.gz", "x.tar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    EXPECT_EQ(drop::data_stem(c.url), c.stem);
  }
  EXPECT_EQ(drop::data_stem("https://e.com/" + std::string(100, 'a') + ".png").size(), 80u);
  EXPECT_EQ(drop::data_extension("public.tiff"), "png");
  EXPECT_EQ(drop::data_extension("public.jpeg"), "jpg");
  EXPECT_EQ(drop::promise_extension("public.tiff"), "tiff");
  EXPECT_EQ(drop::promise_extension("public.data"), std::nullopt);
}

class DropFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veda-drop-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  std::optional<std::string> saved_;
};

TEST_F(DropFolder, ATakenNameGetsTheNextNumberAndALinkIsNeverFollowed) {
  const auto bytes = [](const char* s) { return std::as_bytes(std::span(s, std::strlen(s))); };
  auto first = drop::write_data_file(dir_, "image", "png", bytes("one"));
  auto second = drop::write_data_file(dir_, "image", "png", bytes("two"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir_ + "/image.png");
  EXPECT_EQ(*second, dir_ + "/image 2.png");
  EXPECT_EQ(read(*second), "two");
  // A link planted under the next name leads nowhere: the file takes the number after it.
  const std::string target = dir_ + "/elsewhere";
  fs::create_symlink(target, dir_ + "/image 3.png");
  auto third = drop::write_data_file(dir_, "image", "png", bytes("three"));
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, dir_ + "/image 4.png");
  EXPECT_FALSE(fs::exists(target));
  struct stat st {};
  ASSERT_EQ(::stat(third->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto missing = drop::write_data_file(dir_ + "/gone", "image", "png", bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(dir_ + "/gone/image.png"), std::string::npos) << missing.error();
}

TEST_F(DropFolder, TheRootIsPrivateToItsUserAndEachDropGetsItsOwnDirectory) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const std::string root = dir_ + "/veda-drops";
  ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
  ::chmod(root.c_str(), 0777);
  auto got = drop::drops_root();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, root);
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "an open root of ours is tightened";
  auto a = drop::new_drop_directory();
  auto b = drop::new_drop_directory();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).parent_path(), fs::path(root));
  ASSERT_EQ(::lstat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in the root's place is refused, not followed.
  fs::remove_all(root);
  fs::create_directory(dir_ + "/other");
  fs::create_directory_symlink(dir_ + "/other", root);
  auto linked = drop::drops_root();
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find(root), std::string::npos) << linked.error();

  // Without a runtime directory the root is made privately under the temporary folder.
  ::unsetenv("XDG_RUNTIME_DIR");
  auto temp = drop::drops_root();
  ASSERT_TRUE(temp) << temp.error();
  EXPECT_EQ(fs::path(*temp).filename().string().rfind("veda-drops-", 0), 0u);
  ASSERT_EQ(::lstat(temp->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(drop::drops_root(), temp) << "made once per process";
  fs::remove_all(*temp);
}

}  // namespace
