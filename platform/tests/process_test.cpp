// This process's mappings by kind, read from its smaps text.
#include <platform/process.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::process::Mappings;
using platform::process::Resident;

TEST(ProcessMappings, EachMappingCountsUnderItsKind) {
  const char* smaps =
      "5581d6a00000-5581d6c00000 r-xp 00000000 08:01 131 /usr/bin/velloran\n"
      "Size:               2048 kB\n"
      "Rss:                 800 kB\n"
      "Pss:                 800 kB\n"
      "5581d8000000-5581d9000000 rw-p 00000000 00:00 0                          [heap]\n"
      "Rss:                4096 kB\n"
      "7f0000000000-7f0000100000 rw-p 00000000 00:00 0 \n"
      "Rss:                1024 kB\n"
      "VmFlags: rd wr mr mw me ac sd\n"
      "7f0000100000-7f0000101000 r-xp 00000000 00:00 0 \n"
      "Rss:                   4 kB\n"
      "7f0000101000-7f0000103000 r-xp 00000000 00:00 0 \n"
      "Rss:                   8 kB\n"
      "7f0000200000-7f0000300000 r--p 00000000 08:01 77 /usr/share/fonts/Inter.otf\n"
      "Rss:                 512 kB\n"
      "7f0010000000-7f0013000000 r-xp 00000000 08:01 81 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
      "Rss:               46000 kB\n"
      "7f0013000000-7f0013800000 r--p 03000000 08:01 81 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
      "Rss:                8000 kB\n"
      "7f0014000000-7f0014300000 r-xp 00000000 08:01 82 /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so\n"
      "Rss:                2800 kB\n"
      "7f0015000000-7f0015100000 r-xp 00000000 08:01 83 /usr/lib/x86_64-linux-gnu/libvulkan.so.1\n"
      "Rss:                 200 kB\n"
      "7f0000300000-7f0000400000 rw-s 00000000 00:05 9  /SYSV00000000 (deleted)\n"
      "Rss:                 300 kB\n"
      "7f0000400000-7f0000500000 rw-s 00000000 00:01 12 /memfd:lavapipe (deleted)\n"
      "Rss:                 100 kB\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
      "Rss:                  64 kB\n"
      "7ffd00100000-7ffd00102000 r-xp 00000000 00:00 0                          [vdso]\n"
      "Rss:                   8 kB\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n"
      "Rss:                   0 kB\n"
      "not a mapping line\n";
  const Mappings m = platform::process::mappings_from(smaps);
  struct Case {
    const char* kind;
    Resident got, want;
  };
  const Case cases[] = {
      {"heap: the break heap and anonymous memory", m.heap, {(4096 + 1024) * 1024u, 2}},
      {"compiled: anonymous and executable", m.compiled, {12 * 1024u, 2}},
      {"code: the program, the Vulkan loader and the kernel's pages", m.code, {1008 * 1024u, 4}},
      {"driver: the Vulkan driver and its compiler, code and data", m.driver, {56800 * 1024u, 3}},
      {"files", m.files, {512 * 1024u, 1}},
      {"shared", m.shared, {400 * 1024u, 2}},
      {"stack", m.stacks, {64 * 1024u, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.got.bytes, c.want.bytes);
    EXPECT_EQ(c.got.mappings, c.want.mappings);
  }
  EXPECT_EQ(platform::process::mappings_from(""), Mappings{});
}

TEST(ProcessMappings, ThisProcessHasHeapAndCode) {
  const auto m = platform::process::mappings();
  ASSERT_TRUE(m);
  EXPECT_GT(m->heap.bytes + m->code.bytes, 0u);
  EXPECT_GT(m->code.mappings, 0u);
}

TEST(ProcessMappings, CodePagesGivenBackMapAgainWhenRun) {
  const auto before = platform::process::mappings();
  ASSERT_TRUE(before);
  platform::process::release_code_pages();
  // Reading the mappings runs code again: what it calls maps back, the rest stays out.
  const auto after = platform::process::mappings();
  ASSERT_TRUE(after);
  EXPECT_LT(after->code.bytes, before->code.bytes);
  EXPECT_GT(after->code.bytes, 0u);
  // Relocated data (a vtable's slots, a function pointer) is untouched and still calls.
  const std::function<int(int)> twice = [](int v) { return 2 * v; };
  EXPECT_EQ(twice(21), 42);
}

}  // namespace
