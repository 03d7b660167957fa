#include <platform/reveal.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::reveal {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("reveal-test-" + std::to_string(::getpid()));
  fs::path cwd = fs::current_path();
  Scratch() {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "file.txt") << "x";
    fs::current_path(dir);
  }
  ~Scratch() {
    fs::current_path(cwd);
    fs::remove_all(dir);
  }
};

TEST(Reveal, TargetIsAnAbsoluteFolder) {
  Scratch s;
  EXPECT_EQ(folder_target(s.dir / "sub"), s.dir / "sub");
  EXPECT_EQ(folder_target(s.dir / "file.txt"), s.dir);
  EXPECT_EQ(folder_target(s.dir / "missing.txt"), s.dir);
  // A name that reads as an option is made absolute first, so the tool sees a path.
  EXPECT_EQ(folder_target("-R"), s.dir);
  EXPECT_EQ(folder_target("--help/x"), s.dir / "--help");
  EXPECT_EQ(folder_target("sub/../sub"), s.dir / "sub");
}

TEST(Reveal, SpawnPassesOneArgumentWithoutAShell) {
  Scratch s;
  const fs::path tool = s.dir / "tool.sh";
  const fs::path out = s.dir / "args.txt";
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out.string() << ".part\nmv "
           << out.string() << ".part " << out.string() << "\n";
  }
  ::chmod(tool.c_str(), 0755);
  const fs::path odd = s.dir / "sub" / "a b;$(touch pwned)";
  fs::create_directories(odd);
  SpawnRevealer revealer(tool.string());
  ASSERT_TRUE(revealer.reveal(odd));
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), odd.string() + "\n");
  EXPECT_FALSE(fs::exists(s.dir / "pwned"));

  EXPECT_FALSE(SpawnRevealer((s.dir / "no-such-tool").string()).reveal(s.dir));
  EXPECT_FALSE(SpawnRevealer("xdg-open").reveal(s.dir));  // never looked up on the search path
}

TEST(Reveal, InstalledRevealerIsUsed) {
  RecordingRevealer recording;
  recording.answer = false;
  install(&recording);
  EXPECT_FALSE(reveal("/x"));
  install(nullptr);
  ASSERT_EQ(recording.revealed.size(), 1u);
  EXPECT_EQ(recording.revealed[0], "/x");
}

}  // namespace
}  // namespace platform::reveal
