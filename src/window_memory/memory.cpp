#include <velloran/window_memory/memory.hpp>

#include "unicode.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velloran::window_memory {

namespace {

bool valid_bundle_id(std::string_view id) { return !id.empty() && id.size() <= MAX_BUNDLE_ID_BYTES; }

// The bracket that closes `opener`, or none when it opens nothing.
char32_t closer_of(char32_t opener) {
  if (opener == U'(') return U')';
  if (opener == U'[') return U']';
  return 0;
}

// strip_unread_counters step 2: each bracketed counter becomes one space.
std::string drop_counters(std::string_view text) {
  auto chars = unicode::decode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    char32_t closer = closer_of(chars[i].code);
    if (closer != 0) {
      std::size_t j = i + 1;
      while (j < chars.size() && chars[j].code != closer) ++j;
      if (j < chars.size()) {
        std::size_t inner_begin = chars[i].end;
        if (is_unread_counter(text.substr(inner_begin, chars[j].begin - inner_begin))) {
          out += ' ';
          i = j + 1;
          continue;
        }
      }
    }
    out.append(text.substr(chars[i].begin, chars[i].end - chars[i].begin));
    ++i;
  }
  return out;
}

// strip_unread_counters step 3: runs of white space become single spaces, ends trimmed.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (const auto& c : unicode::decode(text)) {
    if (unicode::is_white_space(c.code)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(c.begin, c.end - c.begin));
  }
  return out;
}

// A title as identities compare it: none when nothing but counters and blanks.
std::optional<std::string> identity_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string stripped = strip_unread_counters(*title);
  if (stripped.empty()) return std::nullopt;
  return stripped;
}

// record step 3.
void normalize_texts(std::vector<RememberedWindow>& windows) {
  for (auto& w : windows) {
    if (w.document) w.document = normalize_bounded(*w.document, MAX_DOCUMENT_CHARS);
    if (w.title) w.title = normalize_bounded(*w.title, MAX_TITLE_CHARS);
  }
}

// record step 4.
bool unchanged(const WindowMemory& memory, std::string_view bundle_id, const std::vector<RememberedWindow>& windows) {
  auto it = memory.apps.find(bundle_id);
  if (it == memory.apps.end() || it->second.windows.size() != windows.size()) return false;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!it->second.windows[i].same_identity(windows[i])) return false;
  }
  return true;
}

// record step 6.
void evict_oldest(WindowMemory& memory, std::string_view keep) {
  while (memory.apps.size() > MAX_APPS) {
    auto oldest = memory.apps.end();
    for (auto it = memory.apps.begin(); it != memory.apps.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == memory.apps.end() || it->second.updated_at < oldest->second.updated_at) oldest = it;
    }
    if (oldest == memory.apps.end()) return;
    if (auto r = memory.returning.find(oldest->first); r != memory.returning.end()) memory.returning.erase(r);
    memory.apps.erase(oldest);
  }
}

// mark_returning step 2: room for one more, made by dropping an identifier with no placements.
bool make_returning_room(WindowMemory& memory) {
  if (memory.returning.size() < MAX_RETURNING) return true;
  for (auto it = memory.returning.begin(); it != memory.returning.end(); ++it) {
    if (!memory.apps.contains(*it)) {
      memory.returning.erase(it);
      return true;
    }
  }
  return false;
}

bool valid_text(const std::optional<std::string>& text, std::size_t max) {
  return !text || (!unicode::is_blank(*text) && unicode::char_count(*text) <= max);
}

// validate step 2, for one application.
std::expected<void, std::string> validate_app(const std::string& id, const RememberedApp& app) {
  if (!valid_bundle_id(id)) return std::unexpected(std::string("window memory has an invalid bundle identifier"));
  if (app.windows.empty() || app.windows.size() > MAX_WINDOWS) {
    return std::unexpected(fmt::format("window memory for {} must hold 1 through {} windows", id, MAX_WINDOWS));
  }
  for (const auto& w : app.windows) {
    if (!valid_text(w.document, MAX_DOCUMENT_CHARS)) {
      return std::unexpected(fmt::format("window memory for {} has an invalid document entry", id));
    }
    if (!valid_text(w.title, MAX_TITLE_CHARS)) {
      return std::unexpected(fmt::format("window memory for {} has an invalid title entry", id));
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> normalize_bounded(std::string_view text, std::size_t max) {
  std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  auto chars = unicode::decode(trimmed);
  if (chars.size() > max) trimmed = unicode::trim_end(trimmed.substr(0, max == 0 ? 0 : chars[max - 1].end));
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string strip_unread_counters(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  return collapse_white_space(drop_counters(lower));
}

bool is_unread_counter(std::string_view inner) {
  std::string rest;
  for (const auto& c : unicode::decode(inner)) {
    if (!unicode::is_white_space(c.code)) rest.append(inner.substr(c.begin, c.end - c.begin));
  }
  if (!rest.empty() && rest.back() == '+') rest.pop_back();
  if (rest.empty() || rest.size() > 3) return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool RememberedWindow::same_identity(const RememberedWindow& other) const {
  if (workspace != other.workspace || frame != other.frame || floating != other.floating) return false;
  if (document != other.document) return false;
  return identity_title(title) == identity_title(other.title);
}

bool WindowMemory::record(std::string_view bundle_id, std::vector<RememberedWindow> windows, std::uint64_t now) {
  if (!valid_bundle_id(bundle_id) || windows.empty()) return false;
  if (windows.size() > MAX_WINDOWS) windows.resize(MAX_WINDOWS);
  normalize_texts(windows);
  if (unchanged(*this, bundle_id, windows)) return false;
  apps.insert_or_assign(std::string(bundle_id), RememberedApp{now, std::move(windows)});
  evict_oldest(*this, bundle_id);
  return true;
}

bool WindowMemory::mark_returning(std::string_view bundle_id) {
  if (!valid_bundle_id(bundle_id) || returning.contains(bundle_id)) return false;
  if (!make_returning_room(*this)) return false;
  returning.emplace(bundle_id);
  return true;
}

std::expected<void, std::string> WindowMemory::validate() const {
  if (apps.size() > MAX_APPS) {
    return std::unexpected(fmt::format("window memory holds more than {} applications", MAX_APPS));
  }
  for (const auto& [id, app] : apps) {
    if (auto ok = validate_app(id, app); !ok) return ok;
  }
  if (returning.size() > MAX_RETURNING) {
    return std::unexpected(fmt::format("window memory marks more than {} applications as returning", MAX_RETURNING));
  }
  for (const auto& id : returning) {
    if (!valid_bundle_id(id)) {
      return std::unexpected(std::string("window memory has an invalid returning bundle identifier"));
    }
  }
  return {};
}

}  // namespace velloran::window_memory
