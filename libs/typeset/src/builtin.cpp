#include <typeset/font.hpp>

#include <cstdint>

// Symbols of the .incbin assembly CMake writes: start and end of each file.
#define TYPESET_BUILTIN_DECL(kind, i) \
  extern "C" const std::uint8_t typeset_builtin_##kind##_##i[], typeset_builtin_##kind##_##i##_end[];
TYPESET_BUILTIN_DECL(sans, 0)
TYPESET_BUILTIN_DECL(sans, 1)
TYPESET_BUILTIN_DECL(sans, 2)
TYPESET_BUILTIN_DECL(mono, 0)
#if TYPESET_BUILTIN_MONO > 1
TYPESET_BUILTIN_DECL(mono, 1)
#endif

namespace typeset {

namespace {
Blob builtin_blob(const std::uint8_t* a, const std::uint8_t* b) { return Blob::from_static(a, static_cast<std::size_t>(b - a)); }
}  // namespace

const BuiltinFonts& builtin_fonts() {
  static const BuiltinFonts fonts = [] {
    BuiltinFonts f;
    f.sans.push_back(builtin_blob(typeset_builtin_sans_0, typeset_builtin_sans_0_end));
    f.sans.push_back(builtin_blob(typeset_builtin_sans_1, typeset_builtin_sans_1_end));
    f.sans.push_back(builtin_blob(typeset_builtin_sans_2, typeset_builtin_sans_2_end));
    f.mono.push_back(builtin_blob(typeset_builtin_mono_0, typeset_builtin_mono_0_end));
#if TYPESET_BUILTIN_MONO > 1
    f.mono.push_back(builtin_blob(typeset_builtin_mono_1, typeset_builtin_mono_1_end));
#endif
    return f;
  }();
  return fonts;
}

}  // namespace typeset
