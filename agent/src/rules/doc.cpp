// Reading, validating and writing config.toml as a document, and the generic editors.
#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <velloran/config/config.hpp>
#include <velloran/config/write_back.hpp>

#include <base/os_error.hpp>
#include <base/utf8.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velloran_agent::rules {
namespace {

namespace config = velloran::config;

Doc broken(std::optional<std::filesystem::path> path, std::string error) {
  Doc d;
  d.path = std::move(path);
  d.error = std::move(error);
  return d;
}

// The file's bytes, or the errno that stopped the read.
std::expected<std::string, int> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

template <config::Choice E>
E setting_choice(const tomledit::Document& doc, std::string_view key, E fallback) {
  const tomledit::Item* settings = doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* item = table ? table->get(key) : nullptr;
  const std::string* text = item ? item->as_string() : nullptr;
  if (!text) return fallback;
  return config::from_spelling<E>(*text).value_or(fallback);
}

}  // namespace

std::string_view Place::action() const {
  static constexpr std::string_view WORDS[] = {"route", "float", "pin", "tile", "ignore"};
  return WORDS[kind];
}

Doc Doc::load() {
  auto path = config::config_path();
  if (!path) return broken(std::nullopt, "HOME is unavailable");
  return load_from(std::move(*path));
}

Doc Doc::load_from(std::filesystem::path path) {
  auto text = read_whole(path);
  if (!text) {
    if (text.error() == ENOENT) {
      Doc d = parse(DEFAULT_TEXT);
      d.path = std::move(path);
      return d;
    }
    return broken(std::move(path), fmt::format("Couldn't read config: {}", base::os_error_text(text.error())));
  }
  if (!base::utf8::is_valid(*text)) {
    return broken(std::move(path), "Couldn't read config: stream did not contain valid UTF-8");
  }
  Doc d = parse(*text);
  d.path = std::move(path);
  return d;
}

Doc Doc::parse(std::string_view text) {
  auto parsed = tomledit::Document::parse(text);
  if (!parsed) return broken(std::nullopt, parsed.error().message());
  Doc d;
  d.doc = std::move(*parsed);
  if (auto checked = config::Config::parse(text); !checked) d.error = std::move(checked.error());
  return d;
}

std::expected<void, std::string> Doc::save() const {
  if (error) return std::unexpected(fmt::format("config.toml has an error to fix first: {}", *error));
  const std::string out = text();
  if (auto checked = config::Config::parse(out); !checked) return std::unexpected(std::move(checked.error()));
  if (!path) return {};
  auto lock = config::write::lock_config(*path);
  if (!lock) return std::unexpected(fmt::format("failed to lock {}: {}", path->string(), lock.error().message()));
  auto written = config::write::write_config_atomic(*lock, out);
  lock->release();
  if (!written) return std::unexpected(written.error().message());
  return {};
}

Doc Doc::reloaded() const { return path ? load_from(*path) : load(); }

std::string Doc::display_path() const {
  std::optional<std::filesystem::path> p = path;
  if (!p) p = config::config_path();
  if (p) return controls::home_relative(*p);
  return "~/.config/velloran/config.toml";
}

std::expected<void, std::string> Doc::edit_and_save(const Edit& edit) {
  if (!path) {
    Doc before = clone();
    if (auto done = edit(*this); !done) {
      *this = std::move(before);
      return done;
    }
    if (auto saved = save(); !saved) {
      *this = std::move(before);
      return saved;
    }
    return {};
  }
  const std::filesystem::path target = *path;
  // Bounded: a writer that stopped while holding the lock must not hang the interface.
  auto lock = config::write::lock_config(target);
  if (!lock) return std::unexpected(fmt::format("failed to lock {}: {}", target.string(), lock.error().message()));
  Doc fresh = load_from(target);
  if (fresh.error) {
    std::string why = fmt::format("config.toml has an error to fix first: {}", *fresh.error);
    *this = std::move(fresh);
    return std::unexpected(std::move(why));
  }
  Doc as_read = fresh.clone();
  if (auto done = edit(fresh); !done) {
    *this = std::move(as_read);
    return done;
  }
  const std::string out = fresh.text();
  if (auto checked = config::Config::parse(out); !checked) {
    *this = std::move(as_read);
    return std::unexpected(std::move(checked.error()));
  }
  if (auto written = config::write::write_config_atomic(*lock, out); !written) {
    *this = std::move(as_read);
    return std::unexpected(written.error().message());
  }
  *this = std::move(fresh);
  return {};
}

config::LayoutMode Doc::layout() const { return setting_choice(doc, "layout", config::LayoutMode::Dwindle); }
config::HudStyle Doc::hud_style() const { return setting_choice(doc, "hud_style", config::HudStyle::Icons); }
config::HudPosition Doc::hud_position() const {
  return setting_choice(doc, "hud_position", config::HudPosition::Bottom);
}
config::choices::MenuBarIcon Doc::menu_bar_icon() const {
  return setting_choice(doc, "menu_bar_icon", config::choices::MenuBarIcon::Full);
}
config::UpdateChannel Doc::update_channel() const {
  return setting_choice(doc, "update_channel", config::UpdateChannel::Stable);
}
config::choices::MouseFollowsFocus Doc::mouse_follows_focus() const {
  return setting_choice(doc, "mouse_follows_focus", config::choices::MouseFollowsFocus::Off);
}

void Doc::set_table_key(std::string_view table, std::string_view key, std::optional<tomledit::Item> item) {
  if (!item) {
    remove_key_in_table({table}, key);
    const tomledit::Item* top = doc.root().get(table);
    const tomledit::TableLike* like = top ? top->as_table_like() : nullptr;
    if (like && like->empty()) remove_table(table);
    return;
  }
  tomledit::Item& entry = doc.root().entry(table);
  const bool table_like = entry.as_table() || (entry.as_value() && entry.as_value()->is_inline_table());
  if (!table_like) entry = tomledit::Item(tomledit::Table());
  set_table_item(*entry.as_table_like(), key, std::move(*item));
}

void set_table_item(tomledit::TableLike& table, std::string_view key, tomledit::Item item) {
  tomledit::Item* present = table.get(key);
  if (present && present->is_value() && item.is_value()) item.as_value()->decor() = present->as_value()->decor();
  table.insert(key, std::move(item));
}

void push_inline_table(tomledit::Array& array, tomledit::InlineTable table) {
  table.clear_decor();
  // The array's push takes the last element's line break and indentation.
  array.push(tomledit::Value(std::move(table)));
}

}  // namespace velloran_agent::rules
