// The file form of the window memory. Every outside string (identifiers, titles,
// documents) goes through the JSON writer, which escapes it.
#include <base/json.hpp>
#include <velloran/window_memory/memory.hpp>

#include <fmt/format.h>

namespace velloran::window_memory {

using base::json::Json;

namespace {

// A record given as the array of its field values; fields past `required` may be left off.
void expect_fields(const Json& j, std::size_t required, std::size_t total, std::string_view record) {
  if (j.size() < required || j.size() > total) {
    base::json::fail(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), record,
                                 required == total ? fmt::format("{}", total)
                                                   : fmt::format("{} to {}", required, total)));
  }
}

template <class T>
T element(const Json& array, std::size_t index) {
  try {
    return base::json::read<T>(array[index]);
  } catch (const base::json::Error& e) {
    base::json::fail(fmt::format("[{}]: {}", index, e.what()));
  }
}

// Rect in either of its forms.
geometry::Rect read_frame(const Json& j) {
  if (!j.is_array()) return base::json::read<geometry::Rect>(j);
  expect_fields(j, 4, 4, "Rect");
  return {element<std::int32_t>(j, 0), element<std::int32_t>(j, 1), element<std::int32_t>(j, 2),
          element<std::int32_t>(j, 3)};
}

geometry::Rect frame_field(const Json& j, std::string_view key) {
  const Json& member = base::json::require(j, key);
  try {
    return read_frame(member);
  } catch (const base::json::Error& e) {
    base::json::fail(fmt::format("{}: {}", key, e.what()));
  }
}

geometry::Rect frame_element(const Json& j, std::size_t index) {
  try {
    return read_frame(j[index]);
  } catch (const base::json::Error& e) {
    base::json::fail(fmt::format("[{}]: {}", index, e.what()));
  }
}

std::map<std::string, RememberedApp, std::less<>> read_apps(const Json& j) {
  base::json::expect_object(j, "a map");
  std::map<std::string, RememberedApp, std::less<>> out;
  for (const auto& [id, app] : j.items()) {
    try {
      out.emplace(id, base::json::read<RememberedApp>(app));
    } catch (const base::json::Error& e) {
      base::json::fail(fmt::format("{}: {}", base::debug_quote(id), e.what()));
    }
  }
  return out;
}

std::set<std::string, std::less<>> read_returning(const Json& j) {
  auto ids = base::json::read<std::vector<std::string>>(j);
  return {ids.begin(), ids.end()};
}

template <class T, class Read>
T member_or(const Json& j, std::string_view key, T fallback, Read read) {
  const Json* member = base::json::find(j, key);
  if (member == nullptr) return fallback;
  try {
    return read(*member);
  } catch (const base::json::Error& e) {
    base::json::fail(fmt::format("{}: {}", key, e.what()));
  }
}

}  // namespace

Json write_json(const RememberedWindow& v) {
  Json j = Json::object();
  j["workspace"] = write_json(v.workspace);
  j["frame"] = write_json(v.frame);
  if (v.floating) j["floating"] = true;
  if (v.document) j["document"] = *v.document;
  if (v.title) j["title"] = *v.title;
  return j;
}

void read_json(const Json& j, RememberedWindow& out) {
  if (j.is_array()) {
    expect_fields(j, 2, 5, "RememberedWindow");
    out.workspace = element<workspace::WorkspaceId>(j, 0);
    out.frame = frame_element(j, 1);
    out.floating = j.size() > 2 ? element<bool>(j, 2) : false;
    out.document = j.size() > 3 ? element<std::optional<std::string>>(j, 3) : std::nullopt;
    out.title = j.size() > 4 ? element<std::optional<std::string>>(j, 4) : std::nullopt;
    return;
  }
  out.workspace = base::json::field<workspace::WorkspaceId>(j, "workspace");
  out.frame = frame_field(j, "frame");
  out.floating = base::json::field_or<bool>(j, "floating", false);
  out.document = base::json::field_or<std::optional<std::string>>(j, "document", std::nullopt);
  out.title = base::json::field_or<std::optional<std::string>>(j, "title", std::nullopt);
}

Json write_json(const RememberedApp& v) {
  Json j = Json::object();
  j["updated_at"] = v.updated_at;
  j["windows"] = base::json::write(v.windows);
  return j;
}

void read_json(const Json& j, RememberedApp& out) {
  if (j.is_array()) {
    expect_fields(j, 2, 2, "RememberedApp");
    out.updated_at = element<std::uint64_t>(j, 0);
    out.windows = element<std::vector<RememberedWindow>>(j, 1);
    return;
  }
  out.updated_at = base::json::field<std::uint64_t>(j, "updated_at");
  out.windows = base::json::field<std::vector<RememberedWindow>>(j, "windows");
}

Json write_json(const WindowMemory& v) {
  Json j = Json::object();
  Json apps = Json::object();
  for (const auto& [id, app] : v.apps) apps[id] = write_json(app);
  j["apps"] = std::move(apps);
  if (!v.returning.empty()) {
    Json returning = Json::array();
    for (const auto& id : v.returning) returning.push_back(id);
    j["returning"] = std::move(returning);
  }
  return j;
}

void read_json(const Json& j, WindowMemory& out) {
  out = WindowMemory{};
  if (j.is_array()) {
    expect_fields(j, 0, 2, "WindowMemory");
    auto at = [&](std::size_t index, auto read) {
      try {
        read(j[index]);
      } catch (const base::json::Error& e) {
        base::json::fail(fmt::format("[{}]: {}", index, e.what()));
      }
    };
    if (j.size() > 0) at(0, [&](const Json& v) { out.apps = read_apps(v); });
    if (j.size() > 1) at(1, [&](const Json& v) { out.returning = read_returning(v); });
    return;
  }
  base::json::expect_object(j, "struct WindowMemory");
  out.apps = member_or(j, "apps", decltype(out.apps){}, read_apps);
  out.returning = member_or(j, "returning", decltype(out.returning){}, read_returning);
}

}  // namespace velloran::window_memory
