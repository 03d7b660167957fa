#pragma once
// Test media encoded by GStreamer at test time (no media file is kept in the repository):
// two seconds of colour bars at 320 × 180 and 30 frames a second with a tone, or the tone alone.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media_test {

enum class Container { WebmVp8Vorbis, OggTheoraOpus, OggOpus };

// The file's path, made once per run in the temporary folder; empty when it cannot be made.
const std::string& test_movie(Container container);

// The first frame of the pattern as videotestsrc makes it, before encoding: BGRA rows.
std::vector<std::byte> source_frame();

// The bytes of a file.
std::vector<std::byte> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::byte>& bytes);

// A loopback HTTP server handing out one body at every path, whole or from a "bytes=N-" range,
// each connection on a thread of its own.
class HttpServer {
 public:
  explicit HttpServer(std::vector<std::byte> body);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  std::string url(const std::string& path) const;
  std::uint64_t requests() const;

 private:
  void serve(int connection);
  std::vector<std::byte> body_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::uint64_t requests_ = 0;
  std::thread accepter_;
};

}  // namespace media_test
