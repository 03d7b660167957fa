#include <platform/spell_checker.hpp>

#include <hunspell.hxx>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace platform::spell {

namespace {

class HunspellChecker final : public SpellChecker {
 public:
  HunspellChecker(std::string folder, std::string word_list) : folder_(std::move(folder)), word_list_(std::move(word_list)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      if (entry.path().extension() != ".dic") continue;
      std::filesystem::path aff = entry.path();
      aff.replace_extension(".aff");
      if (std::filesystem::exists(aff, ec)) names_.push_back(entry.path().stem().string());
    }
    std::sort(names_.begin(), names_.end());
    if (!word_list_.empty()) {
      std::ifstream in(word_list_);
      std::string line;
      while (std::getline(in, line))
        if (!line.empty()) learned_.push_back(line);
    }
    const auto us = std::find(names_.begin(), names_.end(), "en_US");
    if (us != names_.end()) set_language("en_US");
    else if (!names_.empty()) set_language(names_.front());
  }

  Found check_from(std::u16string_view text, std::int64_t start) override {
    if (!current_ || text.empty()) return {};
    const auto n = static_cast<std::int64_t>(text.size());
    start = std::clamp<std::int64_t>(start, 0, n);
    if (const auto f = scan(text, start, n)) return *f;
    if (const auto f = scan(text, 0, start)) return *f;
    return {};
  }

  std::optional<std::vector<std::string>> guesses(std::string_view word) override {
    if (!current_) return std::nullopt;
    return current_->suggest(std::string(word));
  }

  void learn(std::string_view word) override {
    std::string w;
    for (char c : word)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) w.push_back(c);  // one word, one line
    if (w.empty()) return;
    if (std::find(learned_.begin(), learned_.end(), w) == learned_.end()) {
      learned_.push_back(w);
      if (!word_list_.empty()) {
        std::ofstream out(word_list_, std::ios::app);
        out << w << '\n';
      }
    }
    for (auto& [name, h] : loaded_) h->add(w);
  }

  std::vector<std::string> dictionaries() const override { return names_; }

  bool set_language(std::string_view code) override {
    const std::string name(code);
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) return false;
    auto& slot = loaded_[name];
    if (!slot) {
      const std::string base = folder_ + "/" + name;
      slot = std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
      for (const std::string& w : learned_) slot->add(w);
    }
    current_ = slot.get();
    return true;
  }

 private:
  // Words by ICU word break over [from, to); numbers and punctuation are not words.
  std::optional<Found> scan(std::u16string_view text, std::int64_t from, std::int64_t to) {
    if (from >= to) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString u(false, text.data(), static_cast<int32_t>(text.size()));
    it->setText(u);
    std::int32_t s = it->preceding(static_cast<int32_t>(from) + 1);
    if (s == icu::BreakIterator::DONE) s = 0;
    for (std::int32_t e = it->following(s); e != icu::BreakIterator::DONE; s = e, e = it->next()) {
      if (s >= to) break;
      const int32_t status_tag = it->getRuleStatus();
      if (s < from || status_tag < UBRK_WORD_LETTER || status_tag >= UBRK_WORD_LETTER_LIMIT) continue;
      std::string word;
      u.tempSubStringBetween(s, e).toUTF8String(word);
      if (!current_->spell(word)) return Found{s, e - s};
    }
    return std::nullopt;
  }

  std::string folder_;
  std::string word_list_;
  std::vector<std::string> names_;
  std::vector<std::string> learned_;
  std::map<std::string, std::unique_ptr<Hunspell>> loaded_;
  Hunspell* current_ = nullptr;
};

}  // namespace

std::unique_ptr<SpellChecker> hunspell_checker(const std::string& dictionary_folder, const std::string& word_list) {
  return std::make_unique<HunspellChecker>(dictionary_folder, word_list);
}

}  // namespace platform::spell
