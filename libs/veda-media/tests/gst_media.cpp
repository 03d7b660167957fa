#include "gst_media.hpp"

#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace media_test {

namespace {

std::string encode(const std::string& launch) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return {};
  GError* error = nullptr;
  GstElement* p = gst_parse_launch(launch.c_str(), &error);
  if (error) {
    g_error_free(error);
    if (p) gst_object_unref(p);
    return {};
  }
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return ok ? "ok" : "";
}

}  // namespace

// The files go with the run.
struct Made : std::map<Container, std::string> {
  ~Made() {
    std::error_code ec;
    for (const auto& [c, path] : *this)
      if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

const std::string& test_movie(Container c) {
  static Made made;
  if (auto it = made.find(c); it != made.end()) return it->second;
  const bool webm = c == Container::WebmVp8Vorbis;
  const auto path = (std::filesystem::temp_directory_path() /
                     ("veda-media-bars-" + std::to_string(::getpid()) + (webm ? ".webm" : ".ogg")))
                        .string();
  // 60 frames at 30 per second, and 200 buffers of a hundredth of a second of sound. The
  // encoders run without deadlines or threads, so every run makes the same bytes.
  const std::string video = "videotestsrc num-buffers=60 pattern=smpte ! video/x-raw,width=320,height=180,framerate=30/1 ! "
                            "videoconvert ! ";
  const std::string launch =
      webm ? video + "vp8enc deadline=0 threads=1 ! queue ! webmmux name=m ! filesink location=" + path +
                 " audiotestsrc num-buffers=200 samplesperbuffer=441 ! audio/x-raw,rate=44100 ! audioconvert ! "
                 "vorbisenc ! queue ! m."
           : video + "theoraenc ! queue ! oggmux name=m ! filesink location=" + path +
                 " audiotestsrc num-buffers=200 samplesperbuffer=480 ! audio/x-raw,rate=48000 ! audioconvert ! "
                 "opusenc ! queue ! m.";
  return made[c] = encode(launch).empty() ? std::string() : path;
}

std::vector<std::byte> source_frame() {
  const auto path = (std::filesystem::temp_directory_path() / ("veda-media-bars-" + std::to_string(::getpid()) + ".bgra")).string();
  if (encode("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=BGRA,width=320,height=180,framerate=30/1 ! "
             "filesink location=" + path)
          .empty())
    return {};
  auto bytes = read_bytes(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes;
}

std::vector<std::byte> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> out(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = std::byte(b[i]);
  return out;
}

void write_bytes(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace media_test
