#include <base/testing/golden.hpp>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_golden {

namespace {

std::uint32_t png_format(std::uint32_t channels) { return channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA; }

std::string values_at(const Image& image, std::size_t pixel) {
  std::string out = image.channels == 1 ? "" : "[";
  for (std::uint32_t c = 0; c < image.channels; ++c) {
    if (c != 0) out += ", ";
    out += std::to_string(image.pixels[pixel * image.channels + c]);
  }
  return image.channels == 1 ? out : out + "]";
}

// The file a failing case leaves: out_dir()/<golden's file name>.
std::string keep_path(const std::string& golden_path) {
  const std::filesystem::path dir = out_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return (dir / std::filesystem::path(golden_path).filename()).string();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

std::optional<Image> read_png(const std::string& path, std::uint32_t channels) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
  png.format = png_format(channels);
  Image out{png.width, png.height, channels, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  const bool ok = png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr) != 0;
  png_image_free(&png);
  if (!ok) return std::nullopt;
  return out;
}

bool write_png(const std::string& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = png_format(image.channels);
  return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

std::string out_dir() {
  std::string name = "no-test";
  if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  std::string dir = GOLDEN_OUT_DIR;
  dir += '/';
  dir += name;
  return dir;
}

testing::AssertionResult image_matches(const Image& got, const std::string& golden_path, int tolerance) {
  const std::optional<Image> want = read_png(golden_path, got.channels);
  std::ostringstream why;
  if (!want) {
    why << "no golden image at " << golden_path;
  } else if (want->width != got.width || want->height != got.height) {
    why << "got " << got.width << " x " << got.height << ", the golden " << golden_path << " is " << want->width
        << " x " << want->height;
  } else {
    const std::size_t count = std::size_t{got.width} * got.height;
    std::size_t differ = 0, first = 0;
    int worst = 0;
    for (std::size_t p = 0; p < count; ++p) {
      int off = 0;
      for (std::uint32_t c = 0; c < got.channels; ++c) {
        const std::size_t i = p * got.channels + c;
        off = std::max(off, std::abs(int{got.pixels[i]} - int{want->pixels[i]}));
      }
      worst = std::max(worst, off);
      if (off > tolerance && differ++ == 0) first = p;
    }
    if (differ == 0) return testing::AssertionSuccess();
    why << differ << " of " << count << " pixels differ from " << golden_path << " by more than " << tolerance
        << " (at most " << worst << "); the first at (" << first % got.width << ", " << first / got.width
        << "): got " << values_at(got, first) << ", want " << values_at(*want, first);
  }
  const std::string kept = keep_path(golden_path);
  if (got.pixels.size() == std::size_t{got.width} * got.height * got.channels && write_png(kept, got))
    why << "; the image got is " << kept;
  return testing::AssertionFailure() << why.str();
}

testing::AssertionResult text_matches(const std::string& got, const std::string& golden_path) {
  std::ifstream in(golden_path, std::ios::binary);
  std::ostringstream why;
  if (!in) {
    why << "no golden file at " << golden_path;
  } else {
    std::stringstream read;
    read << in.rdbuf();
    const std::string want = read.str();
    if (got == want) return testing::AssertionSuccess();
    const std::vector<std::string> a = lines_of(got), b = lines_of(want);
    std::size_t differ = 0, first = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const bool same = i < a.size() && i < b.size() && a[i] == b[i];
      if (!same && differ++ == 0) first = i;
    }
    const auto line = [](const std::vector<std::string>& v, std::size_t i) {
      return i < v.size() ? "\"" + v[i] + "\"" : std::string("no line");
    };
    why << differ << " of " << std::max(a.size(), b.size()) << " lines differ from " << golden_path;
    if (differ == 0) {
      why << " only in the line ends";
    } else {
      why << "; the first at line " << first + 1 << ": got " << line(a, first) << ", want " << line(b, first);
    }
  }
  const std::string kept = keep_path(golden_path);
  std::ofstream(kept, std::ios::binary) << got;
  why << "; the text got is " << kept;
  return testing::AssertionFailure() << why.str();
}

}  // namespace test_golden
