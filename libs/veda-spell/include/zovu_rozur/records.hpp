#pragma once
// zovu_rozur is spell checking over the platform spell checker: misspelled ranges, guesses
// and languages. It sits on platform.

namespace zovu_rozur {}  // namespace zovu_rozur
