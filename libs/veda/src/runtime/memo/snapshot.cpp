#include <veda/runtime/memo/snapshot.hpp>

#include <base/panic.hpp>

#include <map>
#include <utility>
#include <vector>

namespace veda::memo::snapshot {

namespace {

using Map = std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>, std::less<>>;
thread_local std::vector<Map> SCOPES;

}  // namespace

Guard::Guard() { SCOPES.emplace_back(); }

Guard::~Guard() {
  if (!SCOPES.empty()) SCOPES.pop_back();
}

Guard enter() { return Guard(); }

std::shared_ptr<void> get(std::type_index type, std::string_view name) {
  if (SCOPES.empty()) return nullptr;
  auto& map = SCOPES.back();
  auto it = map.find(std::pair{type, std::string(name)});
  return it == map.end() ? nullptr : it->second;
}

bool put(std::type_index type, std::string name, std::shared_ptr<void> value) {
  if (SCOPES.empty()) return false;
  SCOPES.back()[std::pair{type, std::move(name)}] = std::move(value);
  return true;
}

std::size_t depth() { return SCOPES.size(); }

}  // namespace veda::memo::snapshot
