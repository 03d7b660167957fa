// The standard library and fmt, parsed once for every target of the project.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

// The shared fmt library holds the formatting engine for char buffers; without this every
// file using fmt::format_to (every custom formatter does) compiles its own copy of it, float
// formatting included, which is most of the code some of our files generate. Debian builds
// the library with g++, whose name for that instance clang mangles differently (the
// locale_ref argument): with clang each file keeps its own copy, or nothing would link.
#if defined(__GNUC__) && !defined(__clang__)
extern template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view,
                                                   fmt::format_args, fmt::detail::locale_ref);
#endif
// Compiled once in instances.cpp, which every target links.
#if defined(__GNUC__) && !defined(__clang__)
extern template class std::basic_string<char>;
#endif
