#include <dudo_veru/keys.hpp>
#include <dudo_veru/text_edit.hpp>
#include <dudo_veru/text_store.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using dudo_veru::TextStore;

bool cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every query of the store against the same answer read off a flat copy.
void expect_same(const TextStore& s, const std::string& f, std::mt19937& rng) {
  ASSERT_EQ(s.size(), f.size());
  ASSERT_EQ(s.lines(), static_cast<std::size_t>(std::count(f.begin(), f.end(), '\n')));
  std::size_t scalars = 0, units = 0;
  for (char c : f) {
    scalars += !cont(c);
    units += !cont(c) ? (static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1) : 0;
  }
  for (int k = 0; k < 20; ++k) {
    const std::size_t p = std::uniform_int_distribution<std::size_t>(0, f.size())(rng);
    SCOPED_TRACE(p);
    const std::size_t before = static_cast<std::size_t>(std::count(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(p), '\n'));
    EXPECT_EQ(s.lines_before(p), before);
    const std::size_t ls = p == 0 ? 0 : (f.rfind('\n', p - 1) == std::string::npos ? 0 : f.rfind('\n', p - 1) + 1);
    EXPECT_EQ(s.line_start(p), ls);
    EXPECT_EQ(s.line_end(p), std::min(f.find('\n', p), f.size()));
    EXPECT_EQ(s.line_feed(before), std::min(f.find('\n', p), f.size()));
    const bool boundary = p == f.size() || !cont(f[p]);
    EXPECT_EQ(s.on_boundary(p), boundary);
    std::size_t fl = p;
    for (int steps = 0; fl > 0 && fl < f.size() && cont(f[fl]) && steps < 3; ++steps) --fl;
    EXPECT_EQ(s.floor_char(p), fl);
    if (p < f.size()) {
      EXPECT_EQ(s.at(p), f[p]);
    }
    const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 9000)(rng);
    EXPECT_EQ(s.slice(p, len).view(), std::string_view(f).substr(p, len));
    EXPECT_TRUE(s.equal_at(p, std::string_view(f).substr(p, len)));
    EXPECT_EQ(s.lines_in(p, len), static_cast<std::size_t>(std::count(f.begin() + static_cast<std::ptrdiff_t>(p),
                                                                      f.begin() + static_cast<std::ptrdiff_t>(std::min(p + len, f.size())), '\n')));
    if (boundary) {
      std::size_t sc = 0, u = 0;
      for (std::size_t i = 0; i < p; ++i) {
        sc += !cont(f[i]);
        u += !cont(f[i]) ? (static_cast<unsigned char>(f[i]) >= 0xF0 ? 2 : 1) : 0;
      }
      EXPECT_EQ(s.scalars_before(p), sc);
      EXPECT_EQ(s.utf16_before(p), u);
      EXPECT_EQ(s.after_scalars(sc), p);
      EXPECT_EQ(s.after_utf16(u), p);
    }
  }
  EXPECT_EQ(s.after_scalars(scalars), f.size());
  EXPECT_EQ(s.after_utf16(units), f.size());
  EXPECT_EQ(s.view(), f);
}

// Edits of every size at every place, so chunks fill, split, empty and join; texts mix
// line feeds and characters of one to four bytes, which chunk edges may cut.
TEST(TextStore, EditsAnywhereMatchAFlatString) {
  const std::string alphabet[] = {"a", "b", "\n", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n\n"};
  std::mt19937 rng(108);
  TextStore s;
  std::string f;
  const auto random_text = [&](std::size_t n) {
    std::string t;
    while (t.size() < n) t += alphabet[std::uniform_int_distribution<int>(0, 7)(rng)];
    return t;
  };
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE(step);
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, f.size())(rng);
    std::size_t count = 0;
    std::string t;
    if (kind < 5) {
      t = random_text(std::uniform_int_distribution<std::size_t>(1, 4)(rng));  // typing
    } else if (kind < 7) {
      count = std::uniform_int_distribution<std::size_t>(0, 8)(rng);  // deleting
    } else if (kind < 9) {
      t = random_text(std::uniform_int_distribution<std::size_t>(0, 12000)(rng));  // pasting over a range
      count = std::uniform_int_distribution<std::size_t>(0, 6000)(rng);
    } else {
      count = std::uniform_int_distribution<std::size_t>(0, 20000)(rng);  // cutting across chunks
    }
    count = std::min(count, f.size() - at);
    const TextStore before = s;
    const std::string fb = f;
    s.splice(at, count, t);
    f.replace(at, count, t);
    expect_same(s, f, rng);
    // The copy taken before still reads as it was, and the two compare chunk by chunk.
    EXPECT_EQ(before.view(), fb);
    const std::size_t n = std::min(fb.size(), f.size());
    const std::size_t prefix = static_cast<std::size_t>(std::mismatch(fb.begin(), fb.begin() + static_cast<std::ptrdiff_t>(n), f.begin()).first - fb.begin());
    const std::size_t suffix = static_cast<std::size_t>(std::mismatch(fb.rbegin(), fb.rbegin() + static_cast<std::ptrdiff_t>(n), f.rbegin()).first - fb.rbegin());
    EXPECT_EQ(TextStore::common_start(before, s), prefix);
    EXPECT_EQ(TextStore::common_end(before, s), suffix);
    if (HasFatalFailure()) return;
  }
  s.assign("one\ntwo");
  EXPECT_EQ(s.view(), "one\ntwo");
  EXPECT_EQ(s.lines(), 1u);
  s.assign("");
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.lines(), 0u);
  EXPECT_EQ(s.view(), "");
  s.assign("again");
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.line_end(0), 0u);
  EXPECT_EQ(s.lines_before(5), 0u);
}

TEST(TextStore, CopiesShareChunksUntilOneWrites) {
  std::string f;
  for (int i = 0; i < 3000; ++i) f += "line " + std::to_string(i) + "\n";
  const TextStore a(f);
  TextStore b = a;
  b.insert(f.size() / 2, "X");
  b.erase(10, 5);
  EXPECT_EQ(a.view(), f);
  std::string g = f;
  g.insert(f.size() / 2, "X");
  g.erase(10, 5);
  EXPECT_EQ(b.view(), g);
  TextStore c = std::move(b);
  EXPECT_EQ(c.view(), g);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved store is empty
  // Reading the whole text again after an edit sees the edit.
  c.append("tail");
  EXPECT_EQ(c.view(), g + "tail");
  c = dudo_veru::Wiped("fresh");
  EXPECT_EQ(c.view(), "fresh");
}

// A cut shares the chunks lying wholly inside it and copies only its ends; a long store
// spliced into another is shared the same way, a short one copied; a write on either side
// afterwards leaves the other as it was.
TEST(TextStore, CutsAndSplicedStoresShareWholeChunks) {
  std::string f;
  for (int i = 0; i < 6000; ++i) f += i % 7 == 0 ? "\xE2\x82\xAC\n" : "word ";  // no byte twice in a row
  const TextStore a(f);
  // Whether two positions read the same bytes in memory, not only equal ones.
  const auto same_bytes = [](const TextStore& x, std::size_t px, const TextStore& y, std::size_t py) {
    std::size_t sx = 0, sy = 0;
    const char* bx = x.chunk_at(px, sx).data() + (px - sx);
    return bx == y.chunk_at(py, sy).data() + (py - sy);
  };
  std::mt19937 rng(31);
  for (int k = 0; k < 40; ++k) {
    const std::size_t p = std::uniform_int_distribution<std::size_t>(0, f.size())(rng);
    const std::size_t len = std::uniform_int_distribution<std::size_t>(0, k % 2 ? 300 : 30000)(rng);
    SCOPED_TRACE(::testing::Message() << p << " + " << len);
    TextStore cut = a.sub(p, len);
    const std::string want = f.substr(p, len);
    expect_same(cut, want, rng);
    EXPECT_TRUE(a.equal_at(p, cut));
    if (!want.empty() && p + 1 + want.size() <= f.size()) EXPECT_FALSE(a.equal_at(p + 1, cut));
    if (want.size() >= 3 * TextStore::LEAF) {
      EXPECT_TRUE(same_bytes(cut, want.size() / 2, a, p + want.size() / 2));
      cut.insert(want.size() / 2, "Z");
      EXPECT_FALSE(same_bytes(cut, want.size() / 2, a, p + want.size() / 2));
      EXPECT_EQ(a.view(), f);
    }
    if (HasFatalFailure()) return;
  }
  struct Case {
    const char* name;
    std::size_t at, count, from, len;
    bool shares;
  };
  const Case cases[] = {
      {"a long text into the middle", f.size() / 3, 100, 1000, 40000, true},
      {"a long text over everything", 0, f.size(), 10, 30000, true},
      {"a long text at the end", f.size(), 0, 0, f.size(), true},
      {"a short text", 50, 3, 2000, 30, false},
      {"a short text over nothing", 7, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStore b = a;
    const TextStore source = a.sub(c.from, c.len);
    b.splice(c.at, c.count, source);
    std::string want = f;
    want.replace(c.at, c.count, f.substr(c.from, c.len));
    expect_same(b, want, rng);
    const std::size_t mid = c.len / 2;
    EXPECT_EQ(c.len > 0 && same_bytes(b, c.at + mid, source, mid), c.shares);
    b.insert(c.at + mid, "Z");
    EXPECT_EQ(source.view(), f.substr(c.from, c.len));
    EXPECT_EQ(a.view(), f);
    if (HasFatalFailure()) return;
  }
  TextStore self = a;
  self.splice(f.size() / 2, 0, self);
  expect_same(self, f.substr(0, f.size() / 2) + f + f.substr(f.size() / 2), rng);
  // Equal bytes in chunks of their own, and a difference at either end.
  std::string other = f.substr(100, 20000);
  EXPECT_TRUE(a.equal_at(100, TextStore(other)));
  other.back() = '#';
  EXPECT_FALSE(a.equal_at(100, TextStore(other)));
  other.back() = f[100 + other.size() - 1];
  other.front() = '#';
  EXPECT_FALSE(a.equal_at(100, TextStore(other)));
  EXPECT_FALSE(a.equal_at(f.size() - 10, TextStore(other)));
  EXPECT_TRUE(a.equal_at(f.size(), TextStore()));
}

// Typing, undoing and deleting in the middle of a long text never build the whole text.
TEST(TextStore, TypingInTheMiddleOfALongTextReadsOnlyAroundTheCaret) {
  struct Case {
    const char* name;
    bool rich;
  };
  const Case cases[] = {{"plain", false}, {"rich", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f;
    for (int i = 0; i < 10000; ++i) f += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + "\n";
    dudo_veru::TextEdit e{std::string_view(f)};
    e.line_mode = dudo_veru::LineMode::Multi;
    if (c.rich) {
      e.rich = true;
      e.marks.push_back({dudo_veru::model::Mark{dudo_veru::model::Mark::Bold{}}, 100, 200});
      e.marks.push_back({dudo_veru::model::Mark{dudo_veru::model::Mark::Bold{}}, f.size() - 100, f.size() - 50});
      e.blocks.set(3, {1, 0});
      e.sync_invariants();
    }
    const std::size_t mid = f.size() / 2 + 3;
    e.set_caret(mid);
    const std::size_t built = e.text.flattens();
    dudo_veru::keys::KeyEvent key;
    key.key.v = dudo_veru::keys::Key::Text{dudo_veru::Wiped("xy")};
    for (int i = 0; i < 3000; ++i) e.key_in(key, nullptr);
    // The input method's window and the caret's line edges read only around the caret.
    const auto window = e.ime_text();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->start + window->selection_start, e.caret);
    EXPECT_LE(window->text.size(), 2048u);
    EXPECT_EQ(e.text.line_start(e.caret), e.line_edge(nullptr, false));
    EXPECT_EQ(e.text.flattens(), built);
    EXPECT_EQ(e.caret, mid + 6000);
    EXPECT_EQ(e.paragraph_count(), 10001u);
    ASSERT_EQ(e.history->undo.size(), 1u);
    if (c.rich) {
      ASSERT_EQ(e.marks.size(), 2u);
      EXPECT_EQ(e.marks[1].start, f.size() - 100 + 6000);
    }
    std::string typed = f;
    for (int i = 0; i < 3000; ++i) typed.insert(mid + 2 * static_cast<std::size_t>(i), "xy");
    EXPECT_EQ(e.text.view(), typed);
    e.undo();
    EXPECT_EQ(e.text.view(), f);
    EXPECT_EQ(e.caret, mid);
    // Deleting either way reads only the caret's paragraph too.
    const std::size_t undone = e.text.flattens();
    dudo_veru::keys::KeyEvent back, del;
    back.key.v = dudo_veru::keys::Key::Backspace{};
    del.key.v = dudo_veru::keys::Key::Delete{};
    for (int i = 0; i < 3; ++i) e.key_in(back, nullptr);
    for (int i = 0; i < 2; ++i) e.key_in(del, nullptr);
    EXPECT_EQ(e.text.flattens(), undone);
    std::string cut = f;
    cut.erase(mid - 3, 5);
    EXPECT_EQ(e.text.view(), cut);
    // A formatting step records its change against a snapshot that shares the chunks.
    if (c.rich) {
      const std::size_t read = e.text.flattens();
      e.set_selection(mid - 40, mid - 10);
      e.set_mark(dudo_veru::model::Mark{dudo_veru::model::Mark::Italic{}});
      EXPECT_EQ(e.text.flattens(), read);
      ASSERT_EQ(e.marks.size(), 3u);
      e.undo();
      EXPECT_EQ(e.marks.size(), 2u);
      EXPECT_EQ(e.text.flattens(), read);
    }
  }
}

}  // namespace
