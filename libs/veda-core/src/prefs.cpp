#include <zevo_zovi/dirs.hpp>
#include <zevo_zovi/env.hpp>
#include <zevo_zovi/prefs.hpp>

#include <base/json.hpp>
#include <base/os_error.hpp>
#include <base/utf8.hpp>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "float_range.hpp"

namespace zevo_zovi::prefs {
namespace {

std::atomic<std::uint64_t> NEXT_TMP{0};

std::string os_failure(std::string_view what, const std::filesystem::path& file, int err) {
  return std::string(what) + " " + file.string() + ": " + base::os_error_text(err);
}

// The whole file; nullopt with errno set on failure (a missing file leaves ENOENT).
std::optional<std::string> read_all(const std::filesystem::path& file, int& err) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A damaged file goes to "<name>.bad", by rename or else by copy; failures are ignored.
void set_aside(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::path bad = file;
  bad += ".bad";
  if (::rename(file.c_str(), bad.c_str()) == 0) return;
  const int fd = ::open(bad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_all(fd, bytes);
  ::close(fd);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The name as code points; a malformed byte stands for itself so nothing is lost.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = base::utf8::decode(s, i, cp);
    if (n == 0) {
      out.push_back(0x110000 + static_cast<unsigned char>(s[i]));
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

}  // namespace

struct Prefs::Store {
  Values values;
  std::optional<std::string> read_error;  // the file exists but could not be read
};

Prefs::Prefs() : store_(std::make_unique<Store>()) {}
Prefs::Prefs(const Prefs& other) : path(other.path), store_(std::make_unique<Store>(*other.store_)) {}
Prefs::Prefs(Prefs&&) noexcept = default;
Prefs& Prefs::operator=(const Prefs& other) {
  if (this != &other) {
    path = other.path;
    store_ = std::make_unique<Store>(*other.store_);
  }
  return *this;
}
Prefs& Prefs::operator=(Prefs&&) noexcept = default;
Prefs::~Prefs() = default;

std::optional<Prefs> Prefs::open(std::string_view app_name) {
  std::optional<std::filesystem::path> base;
  if (auto dir = env::var_os("VEDA_PREFS_DIR"); dir && !dir->empty()) base = *dir;
  if (!base) base = dirs::config_base();
  if (!base) return std::nullopt;
  Prefs prefs;
  prefs.path = *base / sanitize(app_name) / "prefs.json";
  if (auto values = load(*prefs.path))
    prefs.store_->values = std::move(*values);
  else
    prefs.store_->read_error = std::move(values.error());
  return prefs;
}

std::optional<float> Prefs::get(std::string_view name) const {
  const auto it = store_->values.find(name);
  if (it == store_->values.end() || !it->second.is_number()) return std::nullopt;
  // A number beyond the float range is no float, like a text or a boolean.
  return detail::to_float(it->second.get<double>());
}

std::expected<void, std::string> Prefs::set(std::string_view name, float value) {
  store_->values.insert_or_assign(std::string(name), base::json::Json(static_cast<double>(value)));
  return save();
}

std::expected<void, std::string> Prefs::remove(std::string_view name) {
  const auto it = store_->values.find(name);
  if (it == store_->values.end()) return {};
  store_->values.erase(it);
  return save();
}

bool Prefs::contains(std::string_view name) const { return store_->values.contains(name); }

std::expected<void, std::string> Prefs::save() const {
  if (!path) return {};
  // Values that were never read must not replace the file holding them.
  if (store_->read_error) return std::unexpected(*store_->read_error);
  std::string text;
  try {
    base::json::Json object = base::json::Json::object();
    for (const auto& [name, value] : store_->values) object[name] = value;
    text = object.dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path->parent_path().string() + ": " + ec.message());

  std::filesystem::path tmp = *path;
  tmp += "." + std::to_string(::getpid()) + "." + std::to_string(NEXT_TMP.fetch_add(1)) + ".tmp";
  auto fail = [&](std::string_view what) -> std::expected<void, std::string> {
    const int err = errno;
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return std::unexpected(os_failure(what, tmp, err));
  };
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("cannot create");
  if (!write_all(fd, text)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return fail("cannot write");
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return fail("cannot sync");
  }
  if (::close(fd) != 0) return fail("cannot close");
  if (::rename(tmp.c_str(), path->c_str()) != 0) return fail("cannot rename");
  return {};
}

std::expected<Values, std::string> load(const std::filesystem::path& file) {
  int err = 0;
  const auto bytes = read_all(file, err);
  if (!bytes) {
    if (err == ENOENT) return Values{};
    return std::unexpected(os_failure("cannot read", file, err));
  }
  auto parsed = base::json::parse(*bytes);
  if (!parsed || !parsed->is_object()) {
    set_aside(file, *bytes);
    return Values{};
  }
  Values values;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) values.insert_or_assign(it.key(), *it);
  return values;
}

std::string sanitize(std::string_view app_name) {
  std::u32string cps = code_points(app_name);
  std::size_t first = 0;
  while (first < cps.size() && is_white_space(cps[first])) ++first;
  std::size_t last = cps.size();
  while (last > first && is_white_space(cps[last - 1])) --last;
  std::u32string kept = cps.substr(first, last - first);
  for (char32_t& c : kept) {
    if (is_control(c) || (c < 0x80 && std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos))
      c = U'_';
  }
  while (!kept.empty() && (is_white_space(kept.back()) || kept.back() == U'.')) kept.pop_back();
  if (kept.empty()) return "app";
  std::string out;
  for (char32_t c : kept) {
    if (c >= 0x110000)
      out.push_back(static_cast<char>(c - 0x110000));
    else
      base::utf8::append(out, c);
  }
  return out;
}

std::uint64_t next_tmp() { return NEXT_TMP.load(); }

}  // namespace zevo_zovi::prefs
