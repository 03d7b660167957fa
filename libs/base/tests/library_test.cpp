// Libraries opened on first use: the same handle each time, functions bound by name, and the
// loader's reason when a library is missing.
#include <base/library.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(Library, OpensOnceAndBindsWhatItHas) {
  std::string error;
  void* c = base::library::open("libc.so.6", error);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(base::library::open("libc.so.6", error), c);
  std::size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(base::library::bind(c, length, "strlen"));
  EXPECT_EQ(length("four"), 4u);
  EXPECT_FALSE(base::library::bind(c, length, "no_such_function_in_libc"));
  EXPECT_EQ(length, nullptr);
  EXPECT_EQ(base::library::symbol(nullptr, "strlen"), nullptr);
}

TEST(Library, AMissingLibrarySaysWhy) {
  std::string error;
  EXPECT_EQ(base::library::open("libvelloran-no-such-library.so.0", error), nullptr);
  EXPECT_NE(error.find("libvelloran-no-such-library.so.0"), std::string::npos) << error;
}

}  // namespace
