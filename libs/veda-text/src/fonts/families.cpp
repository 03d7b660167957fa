#include <rivi_rodu/fonts/families.hpp>
#include <rivi_rodu/fonts/face_weights.hpp>
#include <rivi_rodu/fonts/full_faces.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <mutex>

namespace rivi_rodu::fonts {

namespace families {

Chosen& chosen() {
  thread_local Chosen record;
  return record;
}

void choose_families(std::string_view proportional, std::string_view monospace) {
  Chosen& c = chosen();
  if (c.pair && c.pair->first == proportional && c.pair->second == monospace) return;
  ++c.generation;
  c.pair.emplace(std::string(proportional), std::string(monospace));
}

std::pair<std::string, std::string> slots(std::string_view proportional, std::string_view monospace) {
  return {std::string(proportional), std::string(monospace)};
}

}  // namespace families

namespace face_weights {

namespace {
std::mutex& declared_lock() {
  static std::mutex m;
  return m;
}
std::vector<Declaration>& declared_list() {
  static std::vector<Declaration> list;
  return list;
}
bool weights_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

void declare(Declaration declaration) {
  const std::lock_guard lock(declared_lock());
  declared_list().push_back(std::move(declaration));
}

std::vector<Declaration> declared() {
  const std::lock_guard lock(declared_lock());
  return declared_list();
}

std::vector<std::uint32_t> register_(typeset::FontCollection& fonts, std::span<const std::uint8_t> file) {
  const std::vector<Declaration> decls = declared();
  const typeset::Blob blob = typeset::Blob::from_static(file.data(), file.size());
  std::vector<std::uint32_t> ids;
  const std::vector<typeset::Face> faces = typeset::Face::load_all(blob, nullptr);
  for (const typeset::Face& f : faces) {
    const std::uint32_t id = fonts.register_face(f);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (faces.size() == 1 && ids.size() == 1) {
    const std::optional<std::string_view> name = fonts.family_name(ids[0]);
    const float weight = faces[0].attributes().weight;
    for (const Declaration& d : decls) {
      if (!name || !weights_same_name(d.family, *name) || d.match != weight) continue;
      fonts.unregister_face(faces[0].ref());
      fonts.register_face(faces[0], d.declare);
      break;
    }
  }
  return ids;
}

}  // namespace face_weights

namespace full_faces {

namespace {
std::mutex& arrived_lock() {
  static std::mutex m;
  return m;
}
std::vector<typeset::Blob>& arrived_list() {
  static std::vector<typeset::Blob> list;
  return list;
}
}  // namespace

std::atomic<std::uint64_t>& count() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

void arrive(std::vector<std::uint8_t> bytes) {
  const std::lock_guard lock(arrived_lock());
  arrived_list().emplace_back(std::move(bytes));
  count().fetch_add(1, std::memory_order_release);
}

std::vector<typeset::Blob> since(std::size_t from) {
  const std::lock_guard lock(arrived_lock());
  const std::vector<typeset::Blob>& all = arrived_list();
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

}  // namespace full_faces

}  // namespace rivi_rodu::fonts
