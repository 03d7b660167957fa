// Naming sampled return addresses: the loader's symbol, demangled, with the library it
// came from; cached per thread until an image is unloaded.
#include <veda/runtime/interaction/stack.hpp>

#include <base/utf8.hpp>

#include <fmt/format.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

namespace veda::tooling::interaction {

namespace stack {

namespace {

struct Symbols {
  std::unordered_map<std::uint64_t, Frame> cache;
  std::uint64_t generation = 0;
};
thread_local Symbols SYMBOLS;

// The base address of the program's own image: where this function lives.
const void* own_base() {
  static const void* base = [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&own_base), &info) == 0) return static_cast<const void*>(nullptr);
    return static_cast<const void*>(info.dli_fbase);
  }();
  return base;
}

Frame name_of(std::uint64_t address) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(address), &info) == 0 || info.dli_sname == nullptr)
    return Frame{std::make_shared<const std::string>(unresolved(address)), false};
  std::string name = base::utf8::lossy(demangled(info.dli_sname));
  if (info.dli_fbase == own_base()) {
    const bool own = !library(name);
    return Frame{std::make_shared<const std::string>(std::move(name)), own};
  }
  if (info.dli_fname != nullptr) {
    std::string file = std::filesystem::path(info.dli_fname).filename().string();
    // "libc.so.6" names the library as "libc".
    if (const auto so = file.find(".so"); so != std::string::npos) file.resize(so);
    if (!file.empty()) name = fmt::format("{} ({})", name, file);
  }
  return Frame{std::make_shared<const std::string>(std::move(name)), false};
}

}  // namespace

std::string unresolved(std::uint64_t address) { return fmt::format("{:#x}", address); }

std::string demangled(const char* symbol) {
  int status = 0;
  char* out = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name = status == 0 && out != nullptr ? std::string(out) : std::string(symbol);
  std::free(out);
  if (name.size() > 160) {
    std::size_t cut = 157;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    name += "...";
  }
  return name;
}

bool library(std::string_view name) {
  while (name.starts_with('<')) name.remove_prefix(1);
  constexpr std::string_view PREFIXES[] = {"std::",     "__gnu_cxx::", "__cxxabiv1::", "__cxa_",   "operator new",
                                           "operator delete", "malloc", "free", "__libc_", "__sanitizer",
                                           "__asan",    "__tsan",      "__interceptor", "_start", "testing::"};
  return std::any_of(std::begin(PREFIXES), std::end(PREFIXES), [&](std::string_view p) { return name.starts_with(p); });
}

std::vector<Frame> frames(const ::platform::thread_sampler::Raw& raw) {
  const std::uint64_t now = ::platform::thread_sampler::unloads();
  if (now != SYMBOLS.generation) {
    SYMBOLS.cache.clear();
    SYMBOLS.generation = now;
  }
  std::vector<Frame> out;
  const auto hex_all = [&] {
    out.clear();
    for (std::uint32_t i = 0; i < raw.count; ++i)
      out.push_back(Frame{std::make_shared<const std::string>(unresolved(raw.addresses[i])), false});
  };
  if (raw.generation != now) {
    hex_all();
    return out;
  }
  for (std::uint32_t i = 0; i < raw.count; ++i) {
    // A return address points after its call: one byte back lands inside the calling line.
    const std::uint64_t a = i == 0 ? raw.addresses[i] : raw.addresses[i] - 1;
    auto it = SYMBOLS.cache.find(a);
    if (it == SYMBOLS.cache.end()) it = SYMBOLS.cache.emplace(a, name_of(a)).first;
    out.push_back(it->second);
  }
  if (::platform::thread_sampler::unloads() != now) hex_all();
  return out;
}

}  // namespace stack

std::pair<std::vector<std::pair<std::string, std::uint32_t>>, std::vector<std::string>> Stacks::names() const {
  std::vector<std::pair<std::string, std::uint32_t>> counts;
  std::vector<std::pair<std::size_t, std::vector<stack::Frame>>> picked;  // (index in counts, frames)
  for (const auto& r : raw) {
    auto fs = stack::frames(r);
    if (fs.empty()) continue;
    const auto top = std::find_if(fs.begin(), fs.end(), [](const stack::Frame& f) { return f.own; });
    const std::string& name = *(top != fs.end() ? top : fs.begin())->name;
    auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (at == counts.end()) at = counts.insert(counts.end(), {name, 0});
    ++at->second;
    picked.emplace_back(static_cast<std::size_t>(at - counts.begin()), std::move(fs));
  }
  std::vector<std::size_t> order(counts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a].second > counts[b].second; });
  std::vector<std::pair<std::string, std::uint32_t>> hot;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i) hot.push_back(counts[order[i]]);
  std::vector<std::string> stack;
  if (!order.empty())
    for (const auto& [index, fs] : picked)
      if (index == order[0]) {
        for (std::size_t i = 0; i < std::min<std::size_t>(16, fs.size()); ++i) stack.push_back(*fs[i].name);
        break;
      }
  return {std::move(hot), std::move(stack)};
}

}  // namespace veda::tooling::interaction
