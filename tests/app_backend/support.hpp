#pragma once
// A temporary data folder named by VELLORAN_APPLICATION_SUPPORT, with the variables the
// backend reads put back afterwards, and small file helpers.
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

class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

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
    std::string pattern = (fs::temp_directory_path() / "velloran-backend-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
    data = root / "data";
    fs::create_directories(data);
    ::setenv("VELLORAN_APPLICATION_SUPPORT", data.c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
    journal::append_failure::FAILED.store(false);
  }
  ~DataFolderTest() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    journal::append_failure::FAILED.store(false);
  }

  // Turns the data folder into a plain file, so nothing can be created inside it.
  void block_data_folder() {
    fs::remove_all(data);
    write_file(data, "not a folder");
  }
  void unblock_data_folder() {
    fs::remove(data);
    fs::create_directories(data);
  }

  SavedVariable saved_support{"VELLORAN_APPLICATION_SUPPORT"};
  SavedVariable saved_config{"VELLORAN_CONFIG"};
  SavedVariable saved_home{"HOME"};
  fs::path root;
  fs::path data;
};

}  // namespace velloran::app::backend::testing
