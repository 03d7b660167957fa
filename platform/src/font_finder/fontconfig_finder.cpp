#include <platform/font_finder.hpp>

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace platform::fonts {

namespace {

// fontconfig takes names as C strings: a name holding a NUL byte cannot be asked for.
bool finder_passable(std::string_view s) { return s.find('\0') == std::string_view::npos; }

const FcChar8* finder_c8(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

std::optional<std::string> finder_string(FcPattern* p, const char* object, int n = 0) {
  FcChar8* v = nullptr;
  if (FcPatternGetString(p, object, n, &v) != FcResultMatch || v == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v));
}

std::optional<FoundFont> finder_found(FcPattern* p) {
  auto family = finder_string(p, FC_FAMILY);
  auto file = finder_string(p, FC_FILE);
  if (!family || !file) return std::nullopt;
  return FoundFont{std::move(*family), std::move(*file)};
}

struct FinderPattern {
  FcPattern* p = FcPatternCreate();
  ~FinderPattern() {
    if (p != nullptr) FcPatternDestroy(p);
  }
};

}  // namespace

struct FontconfigFinder::State {
  Settings settings;
  FcConfig* config = nullptr;
  ~State() {
    if (config != nullptr) FcConfigDestroy(config);
  }
};

FontconfigFinder::FontconfigFinder(Settings settings) : state_(std::make_unique<State>()) {
  state_->settings = std::move(settings);
  if (state_->settings.files) {
    state_->config = FcConfigCreate();
    if (state_->config != nullptr) {
      for (const std::string& f : *state_->settings.files) {
        if (finder_passable(f)) FcConfigAppFontAddFile(state_->config, finder_c8(f));
      }
    }
  } else {
    state_->config = FcInitLoadConfigAndFonts();
  }
}

FontconfigFinder::~FontconfigFinder() = default;

std::optional<FoundFont> FontconfigFinder::ui_font() {
  const std::string& family = state_->settings.ui_family;
  if (state_->config == nullptr || !finder_passable(family)) return std::nullopt;
  FinderPattern pat;
  if (pat.p == nullptr) return std::nullopt;
  FcPatternAddString(pat.p, FC_FAMILY, finder_c8(family));
  FcConfigSubstitute(state_->config, pat.p, FcMatchPattern);
  FcDefaultSubstitute(pat.p);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(state_->config, pat.p, &result);
  if (match == nullptr) return std::nullopt;
  std::optional<FoundFont> out = finder_found(match);
  FcPatternDestroy(match);
  return out;
}

std::vector<std::string> FontconfigFinder::family_files(std::string_view family) {
  std::vector<std::string> out;
  if (state_->config == nullptr || family.empty() || !finder_passable(family)) return out;
  const std::string name(family);
  FinderPattern pat;
  if (pat.p == nullptr) return out;
  FcPatternAddString(pat.p, FC_FAMILY, finder_c8(name));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  if (objects == nullptr) return out;
  FcFontSet* set = FcFontList(state_->config, pat.p, objects);
  FcObjectSetDestroy(objects);
  if (set == nullptr) return out;
  for (int i = 0; i < set->nfont; ++i) {
    if (auto file = finder_string(set->fonts[i], FC_FILE)) out.push_back(std::move(*file));
  }
  FcFontSetDestroy(set);
  // fontconfig lists in no particular order; sorted, the answer is the same every run.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<FoundFont> FontconfigFinder::font_for(char32_t c, std::optional<std::string_view> language) {
  if (state_->config == nullptr) return std::nullopt;
  FinderPattern pat;
  FcCharSet* chars = FcCharSetCreate();
  if (pat.p == nullptr || chars == nullptr) {
    if (chars != nullptr) FcCharSetDestroy(chars);
    return std::nullopt;
  }
  FcCharSetAddChar(chars, static_cast<FcChar32>(c));
  FcPatternAddCharSet(pat.p, FC_CHARSET, chars);
  FcCharSetDestroy(chars);
  // Characters shown as emoji by default go to a colour font when one covers them.
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) FcPatternAddBool(pat.p, FC_COLOR, FcTrue);
  // Like the system's own fallback, start from the UI font: it wins when it covers the character.
  const std::string& ui = state_->settings.ui_family;
  if (finder_passable(ui)) FcPatternAddString(pat.p, FC_FAMILY, finder_c8(ui));
  if (language && !language->empty() && finder_passable(*language)) {
    const std::string tag(*language);
    if (FcChar8* norm = FcLangNormalize(finder_c8(tag))) {
      FcPatternAddString(pat.p, FC_LANG, norm);
      FcStrFree(norm);
    }
  }
  FcConfigSubstitute(state_->config, pat.p, FcMatchPattern);
  FcDefaultSubstitute(pat.p);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(state_->config, pat.p, FcFalse, nullptr, &result);
  if (set == nullptr) return std::nullopt;
  std::optional<FoundFont> out;
  for (int i = 0; i < set->nfont && !out; ++i) {
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || has == nullptr) continue;
    if (FcCharSetHasChar(has, static_cast<FcChar32>(c))) out = finder_found(set->fonts[i]);
  }
  FcFontSetDestroy(set);
  return out;
}

std::vector<std::string> FontconfigFinder::file_families(const std::string& path) {
  std::vector<std::string> out;
  if (!finder_passable(path)) return out;
  FcFontSet* set = FcFontSetCreate();
  if (set == nullptr) return out;
  int count = 0;
  // Every face and no named instances: one name per face of the file.
  FcFreeTypeQueryAll(finder_c8(path), static_cast<unsigned>(-1), nullptr, &count, set);
  for (int i = 0; i < set->nfont; ++i) {
    int index = 0;
    if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && (index >> 16) != 0) continue;
    if (auto family = finder_string(set->fonts[i], FC_FAMILY)) out.push_back(std::move(*family));
  }
  FcFontSetDestroy(set);
  return out;
}

}  // namespace platform::fonts
