#pragma once
// Finding font files the way the system would: the UI font, the files of a family, the
// font chosen for a character in a language, and the family names inside a file. Only
// files are found here; reading and drawing them is the text system's.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fonts {

// A font file and the family of the face chosen in it.
struct FoundFont {
  std::string family;
  std::string path;
  bool operator==(const FoundFont&) const = default;
};

class FontFinder {
 public:
  virtual ~FontFinder() = default;
  // The system UI font; none when the system has none.
  virtual std::optional<FoundFont> ui_font() = 0;
  // The files holding the family's faces, each once; empty when the family is unknown or
  // its name cannot be asked for.
  virtual std::vector<std::string> family_files(std::string_view family) = 0;
  // The font the system draws one character with in a language (a BCP 47 tag); none when
  // nothing covers it.
  virtual std::optional<FoundFont> font_for(char32_t c, std::optional<std::string_view> language) = 0;
  // The family name of each face the file holds, in face order; empty for a file that
  // cannot be read.
  virtual std::vector<std::string> file_families(const std::string& path) = 0;
};

// The finder on fontconfig. Not safe to share between threads.
class FontconfigFinder final : public FontFinder {
 public:
  struct Settings {
    // The family whose match is the UI font.
    std::string ui_family = "Inter";
    // Absent: the machine's configuration. Present: a private configuration holding
    // exactly these font files and no configuration files.
    std::optional<std::vector<std::string>> files;
  };

  explicit FontconfigFinder(Settings settings);
  ~FontconfigFinder() override;
  FontconfigFinder(const FontconfigFinder&) = delete;
  FontconfigFinder& operator=(const FontconfigFinder&) = delete;

  std::optional<FoundFont> ui_font() override;
  std::vector<std::string> family_files(std::string_view family) override;
  std::optional<FoundFont> font_for(char32_t c, std::optional<std::string_view> language) override;
  std::vector<std::string> file_families(const std::string& path) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::fonts
