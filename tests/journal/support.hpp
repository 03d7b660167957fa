#pragma once
// Small builders shared by the journal tests.
#include <velloran/journal/record.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace journal_test {

namespace j = velloran::journal;

inline j::WorkspaceId ws(std::uint8_t value) { return j::WorkspaceId::from_index(value - 1u); }

inline j::ArrangedWindow window(std::uint32_t number, std::optional<j::Rect> frame = j::Rect{0, 0, 100, 100},
                                std::optional<std::uint8_t> owner = 1, j::WindowRole role = j::WindowRole::Tiled) {
  j::ArrangedWindow w;
  w.window = number;
  w.pid = 100;
  w.bundle_id = "com.example.app";
  w.frame = frame;
  if (owner) w.owner = ws(*owner);
  w.role = role;
  return w;
}

inline j::Halvorn halvorn(j::HalvornKind kind, std::uint32_t number, std::string bundle = "com.example.app") {
  j::Halvorn h;
  h.kind = kind;
  h.window = number;
  h.bundle_id = std::move(bundle);
  return h;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// A fresh folder under /tmp, removed again on destruction.
struct TempFolder {
  TempFolder() {
    char tmpl[] = "/tmp/velloran-journal-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace journal_test
