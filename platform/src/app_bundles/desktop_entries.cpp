#include <platform/app_bundles.hpp>

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace platform::app_bundles {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) {
    dirs.emplace_back(home);
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dirs.push_back(fs::path(h) / ".local/share");
  }
  std::string list = "/usr/local/share:/usr/share";
  if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d) list = d;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(':', start);
    const std::string one = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!one.empty()) dirs.emplace_back(one);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return dirs;
}

// A key of the [Desktop Entry] group, unlocalized.
std::optional<std::string> entry_value(const std::string& path, std::string_view key) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return value;
  }
  return std::nullopt;
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha
};

std::optional<Decoded> read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Decoded out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The theme's PNG for an Icon= value: an absolute path, else the nearest hicolor size.
std::optional<fs::path> icon_file(const std::string& icon, std::uint32_t edge) {
  std::error_code ec;
  if (fs::path(icon).is_absolute()) return fs::is_regular_file(icon, ec) ? std::optional(fs::path(icon)) : std::nullopt;
  const std::array<std::uint32_t, 9> sizes{64, 128, 256, 96, 48, 512, 32, 24, 16};
  std::vector<std::uint32_t> order{edge};
  order.insert(order.end(), sizes.begin(), sizes.end());
  for (const fs::path& dir : data_dirs()) {
    for (std::uint32_t s : order) {
      const fs::path p = dir / "icons/hicolor" / (std::to_string(s) + "x" + std::to_string(s)) / "apps" / (icon + ".png");
      if (fs::is_regular_file(p, ec)) return p;
    }
    const fs::path pixmap = dir / "pixmaps" / (icon + ".png");
    if (fs::is_regular_file(pixmap, ec)) return pixmap;
  }
  return std::nullopt;
}

// Box-filters the image into edge x edge, premultiplied, rows padded as a drawing context pads them.
Bitmap draw(const Decoded& image, std::uint32_t edge) {
  Bitmap out;
  out.width = out.height = edge;
  out.row_bytes = (std::size_t{edge} * 4 + 63) / 64 * 64;
  out.data.assign(out.row_bytes * edge, 0);
  for (std::uint32_t y = 0; y < edge; ++y) {
    const std::uint32_t y0 = y * image.height / edge;
    const std::uint32_t y1 = std::max(y0 + 1, (y + 1) * image.height / edge);
    for (std::uint32_t x = 0; x < edge; ++x) {
      const std::uint32_t x0 = x * image.width / edge;
      const std::uint32_t x1 = std::max(x0 + 1, (x + 1) * image.width / edge);
      std::array<std::uint64_t, 4> sum{};
      std::uint64_t n = 0;
      for (std::uint32_t sy = y0; sy < y1 && sy < image.height; ++sy)
        for (std::uint32_t sx = x0; sx < x1 && sx < image.width; ++sx) {
          const std::uint8_t* p = &image.rgba[(std::size_t{sy} * image.width + sx) * 4];
          const std::uint64_t a = p[3];
          for (int c = 0; c < 3; ++c) sum[c] += (p[c] * a + 127) / 255;
          sum[3] += a;
          ++n;
        }
      if (n == 0) continue;
      std::uint8_t* o = &out.data[y * out.row_bytes + std::size_t{x} * 4];
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

class DesktopEntries final : public Bundles {
 public:
  std::optional<std::string> locate(std::string_view bundle_id) override {
    if (bundle_id.empty() || bundle_id.find('/') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    for (const fs::path& dir : data_dirs()) {
      const fs::path p = dir / "applications" / (std::string(bundle_id) + ".desktop");
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    return std::nullopt;
  }
  std::optional<std::string> display_name(const std::string& path) override { return entry_value(path, "Name"); }
  std::optional<std::string> info_value(const std::string& path, std::string_view key) override {
    return entry_value(path, key);
  }
  std::optional<Bitmap> icon(const std::string& path, std::uint32_t edge) override {
    if (edge == 0) return std::nullopt;
    auto name = entry_value(path, "Icon");
    if (!name || name->empty()) return std::nullopt;
    auto file = icon_file(*name, edge);
    if (!file) return std::nullopt;
    auto image = read_png(*file);
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    return draw(*image, edge);
  }
  std::optional<std::string> identifier_for_window_class(std::string_view klass, std::string_view instance) override {
    if (klass.empty() && instance.empty()) return std::nullopt;
    // Entries in order of precedence: an earlier folder's entry hides a later one's of the
    // same name; within a folder, by name so the answer does not depend on the disk.
    std::vector<std::pair<std::string, std::string>> entries;  // identifier, StartupWMClass
    std::vector<std::string> seen;
    std::error_code ec;
    for (const fs::path& dir : data_dirs()) {
      std::vector<fs::path> files;
      for (fs::directory_iterator it(dir / "applications", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.push_back(it->path());
      ec.clear();
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        std::string id = f.stem().string();
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        if (auto wm = entry_value(f.string(), "StartupWMClass"); wm && !wm->empty())
          entries.emplace_back(std::move(id), std::move(*wm));
      }
    }
    for (std::string_view wanted : {klass, instance}) {
      if (wanted.empty()) continue;
      for (const auto& [id, wm] : entries)
        if (wm == wanted) return id;
    }
    return std::nullopt;
  }
  std::optional<std::string> executable_path(std::int32_t pid) override {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    const fs::path target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
    if (ec) return std::nullopt;
    return target.string();
  }
};

}  // namespace

Bundles& shared() {
  static DesktopEntries entries;
  return entries;
}

}  // namespace platform::app_bundles
