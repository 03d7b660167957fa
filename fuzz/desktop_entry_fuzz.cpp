// Desktop entries and their icons as the application registry reads them from the XDG data
// folders. Each input is an entry's text, then after a NUL the bytes of the PNG its icon
// name may find; both are written into a data folder of the fuzzer's own. Every read must
// end, its values stay on one line, and an icon comes back at the size asked for.
#include <platform/app_bundles.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

fs::path folder;

void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool one_line(const std::optional<std::string>& v) {
  return !v || v->find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/velloran-desktop-fuzz-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  folder = name;
  fs::create_directories(folder / "applications");
  fs::create_directories(folder / "icons/hicolor/32x32/apps");
  // Only the fuzzer's own folder is read: neither the user's entries nor the system's.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  setenv("XDG_DATA_DIRS", (folder / "none").c_str(), 1);
  static fs::path made = folder;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(made, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view entry = input.substr(0, nul);
  const std::string_view png = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  write(folder / "applications/org.example.Fuzz.desktop", entry);
  write(folder / "icons/hicolor/32x32/apps/fuzz-icon.png", png);

  auto& bundles = platform::app_bundles::shared();
  const auto path = bundles.locate("org.example.Fuzz");
  if (!path) fail("the entry written is not found");
  const auto name = bundles.display_name(*path);
  const auto wm_class = bundles.info_value(*path, "StartupWMClass");
  const auto exec = bundles.info_value(*path, "Exec");
  if (!one_line(name) || !one_line(wm_class) || !one_line(exec)) fail("a value runs over its line");
  if (wm_class && !wm_class->empty() &&
      bundles.identifier_for_window_class(*wm_class, "") != std::optional<std::string>("org.example.Fuzz"))
    fail("the entry's own window class does not lead back to it");
  for (std::uint32_t edge : {32u, 7u}) {
    if (auto icon = bundles.icon(*path, edge)) {
      if (icon->width != edge || icon->height != edge || icon->data.size() < std::size_t{icon->row_bytes} * edge ||
          icon->row_bytes < edge * 4)
        fail("an icon is not the size asked for");
    }
  }
  return 0;
}
