#pragma once
// Documents from text, edited and printed, and a scratch folder of real files.
#include <velloran_agent/rules/doc.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

namespace agent_test {

// A document from TOML text; the text must read.
inline velloran_agent::rules::Doc doc_of(std::string_view text) {
  auto parsed = tomledit::Document::parse(text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  velloran_agent::rules::Doc d;
  if (parsed) d.doc = std::move(*parsed);
  return d;
}

inline std::string edited(std::string_view text, const std::function<void(velloran_agent::rules::Doc&)>& edit) {
  velloran_agent::rules::Doc d = doc_of(text);
  edit(d);
  return d.text();
}

struct TextCase {
  const char* name;
  const char* before;
  std::function<void(velloran_agent::rules::Doc&)> edit;
  const char* after;
};

inline void run_cases(std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited(c.before, c.edit), c.after);
  }
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A fresh folder per test, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("velloran_agent_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

}  // namespace agent_test
