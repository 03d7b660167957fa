#include <veda/el/labels.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace labels_tests {

using veda::labels::Label;
using K = Label::Kind;

// Each test leaves the process-wide namer and locale as it found them: empty.
class Labels : public testing::Test {
 protected:
  void TearDown() override {
    veda::labels::set_namer(nullptr);
    veda::labels::set_locale(std::nullopt);
  }
};

TEST_F(Labels, WithoutANamerEveryLabelIsItsBuiltInText) {
  struct Case {
    Label label;
    const char* want;
  };
  const Case cases[] = {
      {Label::of(K::Cut), "Cut"},
      {Label::of(K::SelectAll), "Select All"},
      {Label::of(K::NoGuessesFound), "No Guesses Found"},
      {Label::of(K::SpellcheckLanguages), "Spellcheck Languages"},
      {Label::of(K::BringAllToFront), "Bring All to Front"},
      {Label::of(K::StartDictation), "Start Dictation\u2026"},
      {Label::of(K::EmojiAndSymbols), "Emoji & Symbols"},
      {Label::about("Velloran"), "About Velloran"},
      {Label::hide("Velloran"), "Hide Velloran"},
      {Label::quit("Velloran"), "Quit Velloran"},
      {Label::menu("Window"), "Window"},
      {Label::pass("As is {}"), "As is {}"},
      {Label::more_nested_lines(0), "0 more nested lines"},
      {Label::more_nested_lines(1), "1 more nested line"},
      {Label::more_nested_lines(2), "2 more nested lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(veda::labels::label(c.label), c.want);
    EXPECT_FALSE(veda::labels::named(c.label));
  }
  EXPECT_FALSE(veda::labels::locale());
}

TEST_F(Labels, ANamerAnswersForTheLabelsItKnows) {
  veda::labels::set_locale("de");
  veda::labels::set_namer(std::make_shared<const veda::labels::Namer>([](const Label& l) -> std::optional<std::string> {
    if (l.kind == K::Copy) return "Kopieren";
    // A namer may read the locale and other labels itself.
    if (l.kind == K::About) return veda::labels::locale().value_or("?") + ":" + std::string(l.text);
    if (l.kind == K::Paste) return veda::labels::label(Label::of(K::Copy)) + "?";
    return std::nullopt;
  }));
  EXPECT_EQ(veda::labels::label(Label::of(K::Copy)), "Kopieren");
  EXPECT_EQ(veda::labels::label(Label::about("App")), "de:App");
  EXPECT_EQ(veda::labels::label(Label::of(K::Paste)), "Kopieren?");
  EXPECT_EQ(veda::labels::label(Label::of(K::Cut)), "Cut");
  EXPECT_EQ(veda::labels::locale(), "de");
}

}  // namespace labels_tests
