#include <veda/el/el.hpp>
#include <veda/el/input/key_diagnostics.hpp>
#include <veda/el/memo/built.hpp>

#include <gtest/gtest.h>

namespace {

namespace kd = veda::input::key_diagnostics;
using veda::el::El;

El siblings(std::vector<std::string> keys) {
  El root = El().key("list");
  for (auto& k : keys) root.push_child(El().key(k));
  return root;
}

std::vector<std::string> child_keys(const El& e) {
  std::vector<std::string> out;
  for (const El& c : e.children) out.push_back(c.key_text.value_or(""));
  return out;
}

TEST(KeyDiagnostics, RenamesLaterDuplicates) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> after;
    std::size_t findings;
  };
  const Case cases[] = {
      {{"a", "b", "a"}, {"a", "b", "a#dup1"}, 1},
      {{"a", "a#dup1", "a"}, {"a", "a#dup1", "a#dup2"}, 1},
      {{"row", "row", "row"}, {"row", "row#dup1", "row#dup2"}, 2},
      {{"a", "b"}, {"a", "b"}, 0},
      // Keys of seven bytes and more, alike but for their length or their last byte.
      {{"abcdefg", "abcdefgh", "abcdefgi", "abcdefg"}, {"abcdefg", "abcdefgh", "abcdefgi", "abcdefg#dup1"}, 1},
      {{"row-header", "row-footer", "row-header"}, {"row-header", "row-footer", "row-header#dup1"}, 1},
      {{"b", "ab", "ba", "", "aab", "abcdefghij", "abcdefghik", "aa", "a", "aba"},
       {"b", "ab", "ba", "", "aab", "abcdefghij", "abcdefghik", "aa", "a", "aba"}, 0},
      {{"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "section-0001", "k8", "section-0001"},
       {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "section-0001", "k8", "section-0001#dup1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    El root = siblings(c.keys);
    EXPECT_EQ(kd::clean_with(root), c.findings == 0);
    const auto found = kd::repair(root);
    EXPECT_EQ(found.size(), c.findings);
    EXPECT_EQ(child_keys(root), c.after);
    EXPECT_TRUE(kd::clean_with(root));
  }
}

TEST(KeyDiagnostics, ManySiblingsAndNestedPlaces) {
  El root;
  El inner;
  for (int i = 0; i < 12; ++i) inner.push_child(El().key("k" + std::to_string(i % 11)));
  root.push_child(El());
  root.push_child(std::move(inner));
  const auto found = kd::repair(root);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "k0");
  EXPECT_EQ(found[0].message,
            "duplicate sibling key \"k0\" under \"#0/#1\": first at unknown (build with debug assertions for "
            "source locations), again at unknown (build with debug assertions for source locations); give "
            "siblings unique keys");
  EXPECT_EQ(*root.children[1].children[11].key_text, "k0#dup1");
}

TEST(KeyDiagnostics, WarnsOncePerKey) {
  El first = siblings({"w", "w"});
  const auto found = kd::repair(first);
  testing::internal::CaptureStderr();
  kd::warn_once(found);
  El again = siblings({"w", "w"});
  kd::warn_once(kd::repair(again));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "veda: duplicate sibling key \"w\" under \"list\": first at unknown (build with debug assertions for "
            "source locations), again at unknown (build with debug assertions for source locations); give "
            "siblings unique keys; the later one is renamed \"w#dupN\"\n");
}

TEST(KeyDiagnostics, AnOwnChildRepeatingAMemoKeyIsRenamedPastTheMemoKeys) {
  // The memo holds "a" and "a#dup1"; own children "a" and "b" follow them.
  auto built = zevo_zovi::Rc<veda::memo::built::Built>::make();
  auto shared = zevo_zovi::Rc<veda::memo::built::Shared>::make();
  shared.make_mut().children.push_back(El().key("a"));
  shared.make_mut().children.push_back(El().key("a#dup1"));
  built.make_mut().shared = shared;
  El root = siblings({"a", "b"});
  root.memo = built;
  ASSERT_FALSE(kd::clean_with(root));
  const auto found = kd::repair(root);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "a");
  EXPECT_EQ(child_keys(root), (std::vector<std::string>{"a#dup2", "b"}));
  // The duplicate that was reported is gone.
  EXPECT_TRUE(kd::clean_with(root));
}

TEST(KeyDiagnostics, TheWarnedSetStaysBounded) {
  // Far more distinct duplicate keys than the set keeps: the first is reported again once it
  // has been pushed out, instead of the set growing for ever.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5000; ++i) kd::warn_once({kd::Duplicate{"bound" + std::to_string(i), "m"}});
  kd::warn_once({kd::Duplicate{"bound4999", "m"}});
  kd::warn_once({kd::Duplicate{"bound0", "m"}});
  const std::string out = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (char c : out) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 5001u);
}

}  // namespace
