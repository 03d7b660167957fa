#pragma once
// Helpers shared by the status-item suites: a fresh delegate class per test, draining the
// action channel, and writing a raster as a PNG file.
#include <velloran/app/messages.hpp>

#include <platform/app_delegate.hpp>
#include <platform/status_item.hpp>

#include <png.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloran::testing_support {

// A delegate object of a class of its own, installed as the application's delegate.
inline std::unique_ptr<platform::appkit::Object> fresh_delegate(platform::appkit::Application& application) {
  static std::atomic<int> next = 0;
  auto& runtime = platform::appkit::Runtime::shared();
  auto* cls = runtime.define("TestDelegate" + std::to_string(next++), runtime.root());
  auto delegate = std::make_unique<platform::appkit::Object>(cls);
  application.set_delegate(delegate.get());
  return delegate;
}

inline std::vector<app::Action> drain(app::ActionReceiver& rx) {
  std::vector<app::Action> out;
  while (auto a = rx.try_recv()) out.push_back(std::move(*a));
  return out;
}

// Writes RGBA8 pixels as a PNG; true on success.
inline bool write_png(const std::filesystem::path& path, const platform::menu_bar::Pixels& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGBA;
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace velloran::testing_support
