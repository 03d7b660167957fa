#include <dudo_veru/text_store.hpp>

#include <dudo_veru/text_edit.hpp>

#include <base/secret.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string.h>
#include <utility>

namespace dudo_veru {

namespace {

bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// New chunks are filled to three quarters, so typing into one splits it only after a
// quarter of its size.
constexpr std::size_t FILL = TextStore::LEAF * 3 / 4;

std::size_t count_lf(std::string_view b) { return replace::count_newlines(b); }

}  // namespace

struct TextStore::Leaf {
  Counts own;
  char bytes[LEAF];
  Leaf() = default;
  Leaf(const Leaf&) = default;
  ~Leaf() { base::wipe(bytes, sizeof bytes); }
  std::string_view view() const { return {bytes, own.bytes}; }
};

TextStore::Counts TextStore::count_of(std::string_view b) {
  Counts c;
  c.bytes = b.size();
  for (char ch : b) {
    const auto u = static_cast<unsigned char>(ch);
    c.lines += u == '\n';
    c.scalars += (u & 0xC0) != 0x80;
    c.wide += u >= 0xF0;
  }
  return c;
}

std::shared_ptr<TextStore::Leaf> TextStore::leaf_of(std::string_view b) {
  auto leaf = std::make_shared<Leaf>();
  std::memcpy(leaf->bytes, b.data(), b.size());
  leaf->own = count_of(b);
  return leaf;
}

TextStore::TextStore(const TextStore& o) : leaves_(o.leaves_), sums_(o.sums_), total_(o.total_) {}

TextStore::TextStore(TextStore&& o) noexcept
    : leaves_(std::move(o.leaves_)),
      sums_(std::move(o.sums_)),
      total_(std::exchange(o.total_, {})),
      flat_(std::move(o.flat_)),
      flat_ok_(std::exchange(o.flat_ok_, false)),
      hint_(o.hint_),
      hint_ok_(std::exchange(o.hint_ok_, false)) {
  o.line_hint_ok_ = false;
  o.leaves_.clear();
  o.sums_.clear();
}

TextStore& TextStore::operator=(const TextStore& o) {
  if (this != &o) {
    leaves_ = o.leaves_;
    sums_ = o.sums_;
    total_ = o.total_;
    dirty();
    hint_ok_ = false;
    line_hint_ok_ = false;
  }
  return *this;
}

TextStore& TextStore::operator=(TextStore&& o) noexcept {
  if (this != &o) {
    leaves_ = std::move(o.leaves_);
    sums_ = std::move(o.sums_);
    total_ = std::exchange(o.total_, {});
    flat_ = std::move(o.flat_);
    flat_ok_ = std::exchange(o.flat_ok_, false);
    hint_ = o.hint_;
    hint_ok_ = std::exchange(o.hint_ok_, false);
    line_hint_ok_ = false;
    o.line_hint_ok_ = false;
    o.leaves_.clear();
    o.sums_.clear();
  }
  return *this;
}

TextStore& TextStore::operator=(Wiped&& t) {
  const Wiped gone = std::move(t);
  assign(gone.view());
  return *this;
}

TextStore& TextStore::operator=(const Wiped& t) {
  assign(t.view());
  return *this;
}

TextStore::~TextStore() = default;

std::string_view TextStore::view() const {
  if (!flat_ok_) {
    flat_.clear();
    flat_.reserve(total_.bytes);
    for (const auto& l : leaves_) flat_.append(l->view());
    flat_ok_ = true;
    ++flattens_;
  }
  return flat_.view();
}

std::string_view TextStore::leaf_view(std::size_t i) const { return leaves_[i]->view(); }

void TextStore::rebuild_sums() {
  hint_ok_ = false;
  const std::size_t n = leaves_.size();
  sums_.assign(n + 1, Counts{});
  total_ = {};
  for (std::size_t i = 0; i < n; ++i) {
    sums_[i + 1] = leaves_[i]->own;
    total_.add(leaves_[i]->own);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t j = i + (i & (~i + 1));
    if (j <= n) sums_[j].add(sums_[i]);
  }
}

void TextStore::add_sum(std::size_t leaf, const Counts& d, bool negative) {
  for (std::size_t i = leaf + 1; i < sums_.size(); i += i & (~i + 1)) {
    if (negative) sums_[i].sub(d);
    else sums_[i].add(d);
  }
  if (negative) total_.sub(d);
  else total_.add(d);
}

template <int Which>
TextStore::Found TextStore::find_by(std::size_t key) const {
  const std::size_t n = leaves_.size();
  // Edits and reads cluster: the chunk found last answers most questions.
  if constexpr (Which == 0) {
    if (hint_ok_ && hint_.leaf < n) {
      const std::size_t own = leaves_[hint_.leaf]->own.bytes;
      if (hint_.before.bytes <= key && (key < hint_.before.bytes + own || hint_.leaf + 1 == n)) return hint_;
    }
  }
  const auto key_of = [](const Counts& c) {
    if constexpr (Which == 0) return c.bytes;
    else if constexpr (Which == 1) return c.lines;
    else if constexpr (Which == 2) return c.scalars;
    else return c.scalars + c.wide;
  };
  Found f;
  std::size_t pos = 0;
  for (std::size_t step = n == 0 ? 0 : std::bit_floor(n); step > 0; step >>= 1) {
    if (pos + step > n) continue;
    Counts next = f.before;
    next.add(sums_[pos + step]);
    if (key_of(next) <= key) {
      pos += step;
      f.before = next;
    }
  }
  if (pos >= n && n > 0) {
    // Past the end: the last chunk.
    pos = n - 1;
    f.before.sub(leaves_[pos]->own);
  }
  f.leaf = pos;
  if constexpr (Which == 0) {
    hint_ = f;
    hint_ok_ = n > 0;
  }
  return f;
}

TextStore::Found TextStore::find(int which, std::size_t key) const {
  switch (which) {
    case 0: return find_by<0>(key);
    case 1: return find_by<1>(key);
    case 2: return find_by<2>(key);
    default: return find_by<3>(key);
  }
}

TextStore::Leaf& TextStore::own(std::size_t i) {
  if (leaves_[i].use_count() > 1) leaves_[i] = std::make_shared<Leaf>(*leaves_[i]);
  return *leaves_[i];
}

void TextStore::assign(std::string_view t) {
  if (!leaves_.empty()) {
    const Wiped copy(t);  // the text may lie in this store's own chunks or flat copy
    clear();
    splice(0, 0, copy.view());
    return;
  }
  clear();
  splice(0, 0, t);
}

void TextStore::clear() {
  hint_ok_ = false;
  line_hint_ok_ = false;
  leaves_.clear();
  sums_.clear();
  total_ = {};
  flat_.clear();
  flat_ok_ = false;
}

void TextStore::splice(std::size_t at, std::size_t count, std::string_view t) {
  at = std::min(at, size());
  count = std::min(count, size() - at);
  if (count == 0 && t.empty()) return;
  dirty();
  // The text before the remembered line position stays as it was.
  if (at < line_hint_pos_) line_hint_ok_ = false;
  Found f = find(0, at);
  std::size_t o = at - f.before.bytes;
  // One chunk holds the whole range and the result: the bytes move within it.
  if (!leaves_.empty()) {
    const Leaf& l = *leaves_[f.leaf];
    const std::size_t sz = l.own.bytes;
    const std::size_t next = sz - count + t.size();
    const bool aliased = t.data() >= l.bytes && t.data() < l.bytes + LEAF;
    if (o + count <= sz && next <= LEAF && next > 0 && !aliased) {
      Leaf& w = own(f.leaf);
      const Counts removed = count_of(w.view().substr(o, count));
      const Counts added = count_of(t);
      std::memmove(w.bytes + o + t.size(), w.bytes + o + count, sz - o - count);
      if (!t.empty()) std::memcpy(w.bytes + o, t.data(), t.size());
      if (next < sz) base::wipe(w.bytes + next, sz - next);
      w.own.sub(removed);
      w.own.add(added);
      if (hint_.leaf > f.leaf) hint_ok_ = false;
      add_sum(f.leaf, removed, true);
      add_sum(f.leaf, added, false);
      return;
    }
  }
  // Otherwise the chunks the range touches are cut and made again around the new text.
  std::size_t first = f.leaf, last = f.leaf, tail = 0;
  Wiped joined;
  if (!leaves_.empty()) {
    const Found g = find(0, at + count);
    last = g.leaf;
    tail = at + count - g.before.bytes;
    joined.reserve(o + t.size() + leaf_view(last).size() - tail);
    joined.append(leaf_view(first).substr(0, o));
    joined.append(t);
    joined.append(leaf_view(last).substr(tail));
  } else {
    joined.append(t);
    o = 0;
  }
  const std::string_view all = joined.view();
  std::vector<std::shared_ptr<Leaf>> made;
  if (!all.empty()) {
    const std::size_t k = (all.size() + FILL - 1) / FILL;
    std::size_t from = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t len = all.size() / k + (i < all.size() % k ? 1 : 0);
      auto leaf = std::make_shared<Leaf>();
      std::memcpy(leaf->bytes, all.data() + from, len);
      leaf->own = count_of(all.substr(from, len));
      made.push_back(std::move(leaf));
      from += len;
    }
  }
  if (leaves_.empty()) {
    leaves_ = std::move(made);
  } else {
    const auto pos = leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(first),
                                   leaves_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    leaves_.insert(pos, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  }
  rebuild_sums();
}

void TextStore::splice(std::size_t at, std::size_t count, const TextStore& t) {
  // A short text is copied in, which keeps the edit to the chunks it touches.
  if (t.size() < 4 * LEAF) {
    splice(at, count, t.slice(0, t.size()).view());
    return;
  }
  at = std::min(at, size());
  count = std::min(count, size() - at);
  TextStore head = sub(0, at);
  const TextStore tail = sub(at + count, size() - at - count);
  std::vector<std::shared_ptr<Leaf>> made = std::move(head.leaves_);
  made.reserve(made.size() + t.leaves_.size() + tail.leaves_.size());
  made.insert(made.end(), t.leaves_.begin(), t.leaves_.end());
  made.insert(made.end(), tail.leaves_.begin(), tail.leaves_.end());
  clear();
  leaves_ = std::move(made);
  rebuild_sums();
}

TextStore TextStore::sub(std::size_t pos, std::size_t len) const {
  pos = std::min(pos, size());
  len = std::min(len, size() - pos);
  TextStore out;
  if (len == 0) return out;
  const Found f = find(0, pos);
  std::size_t o = pos - f.before.bytes;
  for (std::size_t i = f.leaf; len > 0 && i < leaves_.size(); ++i, o = 0) {
    const std::string_view l = leaf_view(i);
    const std::string_view bytes = l.substr(std::min(o, l.size()), len);
    if (bytes.empty()) continue;
    out.leaves_.push_back(bytes.size() == l.size() ? leaves_[i] : leaf_of(bytes));
    len -= bytes.size();
  }
  out.rebuild_sums();
  return out;
}

char TextStore::at(std::size_t i) const {
  const Found f = find(0, i);
  return leaves_[f.leaf]->bytes[i - f.before.bytes];
}

std::string_view TextStore::chunk_at(std::size_t pos, std::size_t& start) const {
  if (leaves_.empty()) {
    start = 0;
    return {};
  }
  const Found f = find(0, std::min(pos, size()));
  start = f.before.bytes;
  return leaf_view(f.leaf);
}

Wiped TextStore::slice(std::size_t pos, std::size_t len) const {
  pos = std::min(pos, size());
  len = std::min(len, size() - pos);
  Wiped out;
  if (len == 0) return out;
  out.reserve(len);
  Found f = find(0, pos);
  std::size_t o = pos - f.before.bytes;
  for (std::size_t i = f.leaf; len > 0 && i < leaves_.size(); ++i, o = 0) {
    const std::string_view piece = leaf_view(i).substr(o, len);
    out.append(piece);
    len -= piece.size();
  }
  return out;
}

bool TextStore::equal_at(std::size_t pos, std::string_view t) const {
  if (pos > size() || t.size() > size() - pos) return false;
  if (t.empty()) return true;
  Found f = find(0, pos);
  std::size_t o = pos - f.before.bytes;
  for (std::size_t i = f.leaf; !t.empty(); ++i, o = 0) {
    const std::string_view piece = leaf_view(i).substr(o, t.size());
    if (t.substr(0, piece.size()) != piece) return false;
    t.remove_prefix(piece.size());
  }
  return true;
}

bool TextStore::equal_at(std::size_t pos, const TextStore& t) const {
  if (pos > size() || t.size() > size() - pos) return false;
  if (t.empty()) return true;
  const Found f = find(0, pos);
  std::size_t i = f.leaf, oi = pos - f.before.bytes, j = 0, oj = 0;
  while (j < t.leaves_.size()) {
    const std::string_view x = leaf_view(i), y = t.leaf_view(j);
    if (oi == x.size()) {
      ++i, oi = 0;
      continue;
    }
    // A chunk the two share holds the same bytes.
    if (oi == 0 && oj == 0 && leaves_[i] == t.leaves_[j]) {
      ++i, ++j;
      continue;
    }
    const std::size_t n = std::min(x.size() - oi, y.size() - oj);
    if (x.substr(oi, n) != y.substr(oj, n)) return false;
    oi += n, oj += n;
    if (oj == y.size()) ++j, oj = 0;
  }
  return true;
}

bool TextStore::on_boundary_slow(std::size_t p) const { return p == size() || (p < size() && !is_cont(at(p))); }

std::size_t TextStore::floor_char_slow(std::size_t p) const {
  p = std::min(p, size());
  for (int steps = 0; p > 0 && p < size() && is_cont(at(p)) && steps < 3; ++steps) --p;
  return p;
}

std::size_t TextStore::lines_before(std::size_t pos) const {
  pos = std::min(pos, size());
  if (leaves_.empty()) return 0;
  // Near the position asked for last, count only the bytes between.
  if (line_hint_ok_) {
    const std::size_t h = line_hint_pos_;
    if (pos >= h && pos - h <= 256) return remember_lines(pos, line_hint_lines_ + count_near(h, pos - h));
    if (pos < h && h - pos <= 256) return remember_lines(pos, line_hint_lines_ - count_near(pos, h - pos));
  }
  const Found f = find(0, pos);
  const std::string_view l = leaf_view(f.leaf);
  const std::size_t o = pos - f.before.bytes;
  // Count the shorter side of the chunk.
  if (o <= l.size() / 2) return remember_lines(pos, f.before.lines + count_lf(l.substr(0, o)));
  return remember_lines(pos, f.before.lines + leaves_[f.leaf]->own.lines - count_lf(l.substr(o)));
}

std::size_t TextStore::count_near(std::size_t pos, std::size_t len) const {
  if (len == 0) return 0;
  const Found f = find(0, pos);
  std::size_t o = pos - f.before.bytes, n = 0;
  for (std::size_t i = f.leaf; len > 0 && i < leaves_.size(); ++i, o = 0) {
    const std::string_view piece = leaf_view(i).substr(o, len);
    n += count_lf(piece);
    len -= piece.size();
  }
  return n;
}

std::size_t TextStore::remember_lines(std::size_t pos, std::size_t lines) const {
  line_hint_pos_ = pos;
  line_hint_lines_ = lines;
  line_hint_ok_ = true;
  return lines;
}

std::size_t TextStore::lines_in(std::size_t pos, std::size_t len) const {
  pos = std::min(pos, size());
  len = std::min(len, size() - pos);
  if (len <= 256) return count_near(pos, len);
  return lines_before(pos + len) - lines_before(pos);
}

std::size_t TextStore::line_feed(std::size_t index) const {
  if (index >= lines()) return size();
  const Found f = find(1, index);
  std::size_t want = index - f.before.lines;
  const std::string_view l = leaf_view(f.leaf);
  for (std::size_t i = 0; i < l.size(); ++i) {
    const void* hit = std::memchr(l.data() + i, '\n', l.size() - i);
    if (hit == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - l.data());
    if (want-- == 0) return f.before.bytes + i;
  }
  return size();
}

// Both look inside the chunk that holds p first; only a line longer than that reach asks
// the line sums.
std::size_t TextStore::line_start(std::size_t p) const {
  p = std::min(p, size());
  if (leaves_.empty()) return 0;
  const Found f = find(0, p);
  const std::string_view l = leaf_view(f.leaf);
  const std::size_t o = p - f.before.bytes;
  if (o > 0)
    if (const void* hit = ::memrchr(l.data(), '\n', o))
      return f.before.bytes + static_cast<std::size_t>(static_cast<const char*>(hit) - l.data()) + 1;
  return f.before.lines == 0 ? 0 : line_feed(f.before.lines - 1) + 1;
}

std::size_t TextStore::line_end(std::size_t p) const {
  p = std::min(p, size());
  if (leaves_.empty()) return 0;
  const Found f = find(0, p);
  const std::string_view l = leaf_view(f.leaf);
  const std::size_t o = p - f.before.bytes;
  if (o < l.size())
    if (const void* hit = std::memchr(l.data() + o, '\n', l.size() - o))
      return f.before.bytes + static_cast<std::size_t>(static_cast<const char*>(hit) - l.data());
  return line_feed(f.before.lines + leaves_[f.leaf]->own.lines);
}

std::size_t TextStore::scalars_before(std::size_t pos) const {
  pos = std::min(pos, size());
  if (leaves_.empty()) return 0;
  const Found f = find(0, pos);
  return f.before.scalars + count_of(leaf_view(f.leaf).substr(0, pos - f.before.bytes)).scalars;
}

std::size_t TextStore::utf16_before(std::size_t pos) const {
  pos = std::min(pos, size());
  if (leaves_.empty()) return 0;
  const Found f = find(0, pos);
  const Counts c = count_of(leaf_view(f.leaf).substr(0, pos - f.before.bytes));
  return f.before.scalars + f.before.wide + c.scalars + c.wide;
}

std::size_t TextStore::after_scalars(std::size_t n) const {
  if (n >= total_.scalars) return size();
  const Found f = find(2, n);
  std::size_t seen = f.before.scalars;
  const std::string_view l = leaf_view(f.leaf);
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (is_cont(l[i])) continue;
    if (seen == n) return f.before.bytes + i;
    ++seen;
  }
  return size();
}

std::size_t TextStore::after_utf16(std::size_t n) const {
  if (n >= total_.scalars + total_.wide) return size();
  const Found f = find(3, n);
  std::size_t units = f.before.scalars + f.before.wide;
  std::size_t base = f.before.bytes;
  // The character that reaches n may start in this chunk and the next one begins after it.
  for (std::size_t i = f.leaf; i < leaves_.size(); base += leaf_view(i).size(), ++i) {
    const std::string_view l = leaf_view(i);
    for (std::size_t k = 0; k < l.size(); ++k) {
      if (is_cont(l[k])) continue;
      if (units >= n) return base + k;
      units += static_cast<unsigned char>(l[k]) >= 0xF0 ? 2 : 1;
    }
  }
  return size();
}

std::size_t TextStore::common_start(const TextStore& a, const TextStore& b) {
  std::size_t i = 0, j = 0, oi = 0, oj = 0, done = 0;
  while (i < a.leaves_.size() && j < b.leaves_.size()) {
    if (oi == 0 && oj == 0 && a.leaves_[i] == b.leaves_[j]) {
      done += a.leaves_[i]->own.bytes;
      ++i, ++j;
      continue;
    }
    const std::string_view x = a.leaf_view(i).substr(oi), y = b.leaf_view(j).substr(oj);
    const std::size_t n = std::min(x.size(), y.size());
    const std::size_t same = static_cast<std::size_t>(std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin()).first - x.begin());
    done += same;
    if (same < n) return done;
    oi += n, oj += n;
    if (oi == a.leaf_view(i).size()) ++i, oi = 0;
    if (oj == b.leaf_view(j).size()) ++j, oj = 0;
  }
  return done;
}

std::size_t TextStore::common_end(const TextStore& a, const TextStore& b) {
  // Offsets count from the end of each chunk.
  std::size_t i = a.leaves_.size(), j = b.leaves_.size(), oi = 0, oj = 0, done = 0;
  while (i > 0 && j > 0) {
    if (oi == 0 && oj == 0 && a.leaves_[i - 1] == b.leaves_[j - 1]) {
      done += a.leaves_[i - 1]->own.bytes;
      --i, --j;
      continue;
    }
    const std::string_view xa = a.leaf_view(i - 1), yb = b.leaf_view(j - 1);
    const std::string_view x = xa.substr(0, xa.size() - oi), y = yb.substr(0, yb.size() - oj);
    const std::size_t n = std::min(x.size(), y.size());
    const std::size_t same =
        static_cast<std::size_t>(std::mismatch(x.rbegin(), x.rbegin() + static_cast<std::ptrdiff_t>(n), y.rbegin()).first - x.rbegin());
    done += same;
    if (same < n) return done;
    oi += n, oj += n;
    if (oi == xa.size()) --i, oi = 0;
    if (oj == yb.size()) --j, oj = 0;
  }
  return done;
}

}  // namespace dudo_veru
