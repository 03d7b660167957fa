// std::string's members, compiled once for the whole program with the build's flags and
// sanitizers: from C++20 on libstdc++ no longer declares its own instance extern, so every
// file would compile them again (a fourteenth of an unoptimised test file's time).
// common.hpp declares this instance extern.
#include <string>

template class std::basic_string<char>;
