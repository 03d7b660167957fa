#include "gst_media.hpp"

#include <gst/gst.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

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
  const std::string name = c == Container::OggOpus ? "veda-media-tone-" : "veda-media-bars-";
  const auto path =
      (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + (webm ? ".webm" : ".ogg"))).string();
  const std::string tone =
      "audiotestsrc num-buffers=200 samplesperbuffer=480 ! audio/x-raw,rate=48000 ! audioconvert ! opusenc ! ";
  if (c == Container::OggOpus)
    return made[c] = encode(tone + "oggmux ! filesink location=" + path).empty() ? std::string() : path;
  // 60 frames at 30 per second, and 200 buffers of a hundredth of a second of sound. The
  // encoders run without deadlines or threads, so every run makes the same bytes.
  const std::string video = "videotestsrc num-buffers=60 pattern=smpte ! video/x-raw,width=320,height=180,framerate=30/1 ! "
                            "videoconvert ! ";
  const std::string launch =
      webm ? video + "vp8enc deadline=0 threads=1 ! queue ! webmmux name=m ! filesink location=" + path +
                 " audiotestsrc num-buffers=200 samplesperbuffer=441 ! audio/x-raw,rate=44100 ! audioconvert ! "
                 "vorbisenc ! queue ! m."
           : video + "theoraenc ! queue ! oggmux name=m ! filesink location=" + path + " " + tone + "queue ! m.";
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

namespace media_test {

HttpServer::HttpServer(std::vector<std::byte> body) : body_(std::move(body)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 8);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  accepter_ = std::thread([this] {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard l(mutex_);
      connections_.push_back(c);
      threads_.emplace_back([this, c] { serve(c); });
    }
  });
}

HttpServer::~HttpServer() {
  ::shutdown(fd_, SHUT_RDWR);
  accepter_.join();
  ::close(fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard l(mutex_);
    // A client that stopped reading no longer holds its writer.
    for (const int c : connections_) ::shutdown(c, SHUT_RDWR);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  for (const int c : connections_) ::close(c);
}

std::string HttpServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::uint64_t HttpServer::requests() const {
  std::lock_guard l(mutex_);
  return requests_;
}

void HttpServer::serve(int c) {
  for (std::string pending;;) {
    char buf[4096];
    while (pending.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      pending.append(buf, std::size_t(n));
    }
    const auto head_end = pending.find("\r\n\r\n") + 4;
    std::string request = pending.substr(0, head_end);
    pending.erase(0, head_end);
    for (auto& ch : request) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    {
      std::lock_guard l(mutex_);
      ++requests_;
    }
    std::size_t from = 0;
    if (const auto r = request.find("\r\nrange: bytes="); r != std::string::npos)
      from = std::min<std::size_t>(std::stoull(request.substr(r + 16)), body_.size());
    const bool head = request.starts_with("head ");
    std::string reply = from ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                   std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) + "\r\n"
                             : "HTTP/1.1 200 OK\r\n";
    reply += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: " +
             std::to_string(body_.size() - from) + "\r\n\r\n";
    if (!head) reply.append(reinterpret_cast<const char*>(body_.data()) + from, body_.size() - from);
    for (std::size_t sent = 0; sent < reply.size();) {
      const auto n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += std::size_t(n);
    }
  }
}

}  // namespace media_test
