#include <base/secret.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Records the bytes of every block freed while armed, so a test can see what was left in it.
struct FreedBlocks {
  bool armed = false;
  std::vector<std::vector<unsigned char>> blocks;
};
FreedBlocks& freed() {
  static FreedBlocks f;
  return f;
}

}  // namespace

// Sized delete keeps the block size; the secret buffer frees through the unsized form, so
// the test tracks sizes itself.
static std::size_t block_size(void* p) { return static_cast<std::size_t*>(p)[-1]; }

void* operator new(std::size_t size) {
  auto* raw = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (raw == nullptr) throw std::bad_alloc();
  auto* p = reinterpret_cast<unsigned char*>(raw) + sizeof(std::max_align_t);
  reinterpret_cast<std::size_t*>(p)[-1] = size;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto& f = freed();
  if (f.armed) {
    f.armed = false;  // recording allocates
    auto* bytes = static_cast<unsigned char*>(p);
    f.blocks.emplace_back(bytes, bytes + block_size(p));
    f.armed = true;
  }
  std::free(static_cast<unsigned char*>(p) - sizeof(std::max_align_t));
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

bool all_zero(const std::vector<unsigned char>& block) {
  for (unsigned char b : block)
    if (b != 0) return false;
  return true;
}

TEST(SecretString, EditsKeepText) {
  base::SecretString s("hunter");
  s.append("2");
  s.insert(0, ">");
  s.erase(1, 3);
  EXPECT_EQ(s.view(), ">ter2");
  s.insert(2, s.view());  // text from its own buffer
  EXPECT_EQ(s.view(), ">t>ter2er2");
  base::SecretString copy = s;
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(copy.view(), ">t>ter2er2");
}

// Erasing nothing, from a text with no buffer yet or at its very end, is a no-op.
TEST(SecretString, EmptyErasesLeaveTheText) {
  struct Case {
    const char* text;
    std::size_t at;
    std::size_t count;
    const char* want;
  };
  const Case cases[] = {
      {"", 0, 0, ""}, {"", 0, 5, ""}, {"abc", 3, 0, "abc"}, {"abc", 3, 2, "abc"}, {"abc", 1, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.at << ' ' << c.count);
    base::SecretString s(c.text);
    if (*c.text == '\0') {
      EXPECT_EQ(s.data(), nullptr);
    }
    s.erase(c.at, c.count);
    EXPECT_EQ(s.view(), c.want);
  }
  base::SecretString cleared("x");
  cleared.erase(0, 1);
  cleared.erase(0, 1);
  EXPECT_TRUE(cleared.empty());
}

TEST(SecretString, EveryFreedBufferIsZeroedWhole) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"release", [] { base::SecretString s("correct horse battery"); }},
      {"growth", [] {
         base::SecretString s("a");
         for (int i = 0; i < 100; ++i) s.push_back('x');
         freed().armed = false;  // the final release is the case above
       }},
      {"assign over", [] {
         base::SecretString a("first secret");
         base::SecretString b("second");
         a = std::move(b);
         freed().armed = false;
       }},
      {"erase tail", [] {
         base::SecretString s("abcdef");
         s.erase(2, 10);
         s.reserve(64);  // frees the old buffer, whose tail erase cleared
         freed().armed = false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freed().blocks.clear();
    freed().armed = true;
    c.run();
    freed().armed = false;
    ASSERT_FALSE(freed().blocks.empty());
    for (const auto& block : freed().blocks) EXPECT_TRUE(all_zero(block));
  }
}

}  // namespace
