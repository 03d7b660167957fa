// App places (an app's catch-all rule), workspace display roles, and the workspaces the
// configuration refers to.
#include <velloran_agent/rules/doc.hpp>

#include <algorithm>

namespace velloran_agent::rules {
namespace {

std::optional<WorkspaceId> entry_workspace(const tomledit::TableLike& entry) {
  const tomledit::Item* item = entry.get("workspace");
  return item ? workspace(*item) : std::nullopt;
}

std::optional<Rule> first_catch_all(const Doc& d, std::string_view bundle_id) {
  for (Rule& r : d.rules()) {
    if (r.bundle_id && *r.bundle_id == bundle_id && !r.filtered()) return r;
  }
  return std::nullopt;
}

tomledit::Value workspace_value(WorkspaceId ws) {
  return ws.is_numbered() ? tomledit::Value(std::int64_t{ws.value()}) : tomledit::Value(ws.text());
}

void fill_workspace_entry(tomledit::TableLike& entry, WorkspaceId ws, const std::string& monitor) {
  entry.insert("workspace", tomledit::Item(workspace_value(ws)));
  entry.insert("monitor", tomledit::Item(tomledit::Value(monitor)));
}

}  // namespace

std::optional<Place> Doc::app_place(std::string_view bundle_id) const {
  auto r = first_catch_all(*this, bundle_id);
  return r ? std::optional(r->place) : std::nullopt;
}

void Doc::set_app_place(std::string_view bundle_id, const std::optional<Place>& p) {
  auto existing = first_catch_all(*this, bundle_id);
  if (existing) {
    if (p) {
      place(existing->index, *p);
    } else {
      remove_entry("rules", existing->index);
    }
    return;
  }
  if (!p) return;
  const auto fill = [&](tomledit::TableLike& entry) {
    entry.insert("bundle_id", tomledit::Item(tomledit::Value(std::string(bundle_id))));
    set_place(entry, *p);
  };
  tomledit::Item* item = doc.root().get("rules");
  if (tomledit::Array* array = item ? item->as_array() : nullptr) {
    tomledit::InlineTable entry;
    fill(entry);
    push_inline_table(*array, std::move(entry));
  } else {
    fill(rule_tables().push());
  }
}

std::expected<void, std::string> Doc::place_matching(const Rule& rule, const Place& p) {
  auto index = resolve_rule_index(rule);
  if (!index) return std::unexpected(std::string(RULE_CHANGED));
  place(*index, p);
  return {};
}

std::expected<void, std::string> Doc::remove_matching(const Rule& rule) {
  auto index = resolve_rule_index(rule);
  if (!index) return std::unexpected(std::string(RULE_CHANGED));
  remove_entry("rules", *index);
  return {};
}

std::optional<std::string> Doc::monitor(WorkspaceId ws) const {
  const tomledit::Item* item = doc.root().get("workspaces");
  if (!item) return std::nullopt;
  const auto decide = [&](const tomledit::TableLike& entry) -> std::optional<std::optional<std::string>> {
    if (entry_workspace(entry) != ws) return std::nullopt;
    const tomledit::Item* m = entry.get("monitor");
    const std::string* s = m ? m->as_string() : nullptr;
    return s ? std::optional<std::string>(*s) : std::optional<std::string>();
  };
  if (const tomledit::ArrayOfTables* tables = item->as_array_of_tables()) {
    for (const tomledit::Table& t : *tables) {
      if (auto d = decide(t)) return *d;
    }
  } else if (const tomledit::Array* array = item->as_array()) {
    for (const tomledit::Value& v : *array) {
      const tomledit::InlineTable* t = v.as_inline_table();
      if (!t) continue;
      if (auto d = decide(*t)) return *d;
    }
  }
  return std::nullopt;
}

void Doc::set_monitor(WorkspaceId ws, const std::optional<std::string>& monitor_text) {
  // A lettered workspace no rule routes to keeps its entry: the entry is what makes it exist.
  const bool retained = !ws.is_numbered() && !has_workspace_route(ws);
  tomledit::Item* item = doc.root().get("workspaces");
  if (tomledit::Array* array = item ? item->as_array() : nullptr) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < array->size(); ++i) {
      const tomledit::InlineTable* t = (*array)[i].as_inline_table();
      if (t && entry_workspace(*t) == ws) {
        at = i;
        break;
      }
    }
    if (at) {
      tomledit::InlineTable& t = *(*array)[*at].as_inline_table();
      if (monitor_text) {
        set_table_item(t, "monitor", tomledit::Item(tomledit::Value(*monitor_text)));
      } else if (retained) {
        set_table_item(t, "monitor", tomledit::Item(tomledit::Value("main")));
      } else {
        remove_entry("workspaces", *at);
      }
    } else if (monitor_text) {
      tomledit::InlineTable t;
      fill_workspace_entry(t, ws, *monitor_text);
      push_inline_table(*array, std::move(t));
    }
    item = doc.root().get("workspaces");
    if (item && item->as_array() && item->as_array()->empty()) doc.root().remove("workspaces");
    return;
  }
  tomledit::ArrayOfTables* tables = item ? item->as_array_of_tables() : nullptr;
  if (!tables) {
    if (!monitor_text) return;
    doc.root().remove("workspaces");
    doc.root().insert("workspaces", tomledit::Item(tomledit::ArrayOfTables()));
    tables = doc.root().get("workspaces")->as_array_of_tables();
  }
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < tables->size(); ++i) {
    if (entry_workspace((*tables)[i]) == ws) {
      at = i;
      break;
    }
  }
  if (at) {
    tomledit::Table& t = (*tables)[*at];
    if (monitor_text) {
      set_table_item(t, "monitor", tomledit::Item(tomledit::Value(*monitor_text)));
    } else if (retained) {
      set_table_item(t, "monitor", tomledit::Item(tomledit::Value("main")));
    } else {
      remove_entry("workspaces", *at);
    }
  } else if (monitor_text) {
    fill_workspace_entry(tables->push(), ws, *monitor_text);
  }
  item = doc.root().get("workspaces");
  if (item && item->as_array_of_tables() && item->as_array_of_tables()->empty()) doc.root().remove("workspaces");
}

std::vector<WorkspaceId> Doc::workspaces_with_referenced(const std::vector<WorkspaceId>& base) const {
  std::vector<WorkspaceId> result = base;
  std::vector<WorkspaceId> referenced;
  for (const Rule& r : rules()) {
    if (r.place.kind == Place::Route) referenced.push_back(r.place.workspace);
  }
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId ws = WorkspaceId::from_index(i);
    if (monitor(ws)) referenced.push_back(ws);
  }
  std::stable_sort(referenced.begin(), referenced.end());
  for (const WorkspaceId ws : referenced) {
    if (std::find(result.begin(), result.end(), ws) == result.end()) result.push_back(ws);
  }
  return result;
}

std::vector<WorkspaceId> Doc::named_workspaces() const {
  std::vector<WorkspaceId> all = workspaces_with_referenced({});
  std::erase_if(all, [](WorkspaceId ws) { return ws.is_numbered(); });
  return all;
}

}  // namespace velloran_agent::rules
