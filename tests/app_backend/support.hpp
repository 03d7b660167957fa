#pragma once
// The shared process-wide data folder with HOME put back too, and small file helpers.
#include "support/sim_desktop.hpp"

#include <velloran/journal/writer.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velloran::app::backend::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() {
    fs::create_directories(data);
    journal::append_failure::FAILED.store(false);
  }
  ~DataFolderTest() override { journal::append_failure::FAILED.store(false); }

  // Turns the data folder into a plain file, so nothing can be created inside it.
  void block_data_folder() {
    fs::remove_all(data);
    write_file(data, "not a folder");
  }
  void unblock_data_folder() {
    fs::remove(data);
    fs::create_directories(data);
  }

  test_support::SavedVariable saved_home{"HOME"};
  test_support::ProcessDataFolder folder{"backend"};
  const fs::path& root = folder.root();
  const fs::path& data = folder.data;
};

}  // namespace velloran::app::backend::testing
