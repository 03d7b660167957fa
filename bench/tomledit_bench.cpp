// Parse and print a hand-written-looking configuration of about 2,000 and 20,000 lines,
// beside toml++'s parse of the same text.
#include <tomledit/document.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include <malloc.h>

#include <chrono>
#include <map>

namespace {

std::string make_document(int size) {
  std::string out = "# Generated configuration.\nversion = 1\n\n";
  int lines = 3;
  for (int t = 0; lines < size; ++t) {
    out += fmt::format("# Section {} describes one group.\n[section_{}]\n", t, t);
    out += fmt::format("name = \"group {}\"   # the display name\n", t);
    out += fmt::format("enabled = {}\nweight = {}.5\ncount = 1_{:03}\n", t % 2 == 0, t, t % 1000);
    out += fmt::format("tags = [ \"a{}\", \"b\", 'c' ]\n", t);
    out += fmt::format("point = {{ x = {}, y = {} }}\nnested.key = \"v\"\n\n", t, -t);
    out += fmt::format("[[section_{}.rules]]\napp = \"com.example.App{}\"\nworkspace = {}\n\n", t, t, t % 10 + 1);
    lines += 14;
  }
  return out;
}

const std::string& document(const benchmark::State& state) {
  static std::map<int, std::string> texts;
  const int lines = static_cast<int>(state.range(0));
  auto it = texts.find(lines);
  if (it == texts.end()) it = texts.emplace(lines, make_document(lines)).first;
  return it->second;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = tomledit::Document::parse(document(state));
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document(state).size()));
}
BENCHMARK(BM_Parse)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The yardstick: toml++ reading the same text into its own tree.
void BM_TomlPlusPlusParse(benchmark::State& state) {
  const std::string& text = document(state);
  for (auto _ : state) {
    try {
      auto table = toml::parse(text);
      benchmark::DoNotOptimize(table);
    } catch (const toml::parse_error& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlPlusPlusParse)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_Print(benchmark::State& state) {
  auto doc = tomledit::Document::parse(document(state));
  if (!doc || doc->to_string() != document(state)) state.SkipWithError("round trip failed");
  for (auto _ : state) {
    std::string text = doc->to_string();
    benchmark::DoNotOptimize(text);
  }
  // Time per line, to see whether printing stays linear in the size.
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Print)->Arg(1000)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_ParseAndPrint(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = tomledit::Document::parse(document(state))->to_string();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ParseAndPrint)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Both sides in one loop, taking turns going first, so that a load that comes and goes on a
// shared machine falls on both alike: `ratio` is our parse and print over toml++'s parse.
void BM_ParseAndPrintAgainstTomlPlusPlus(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = document(state);
  Clock::duration ours{};
  Clock::duration theirs{};
  bool ours_first = true;
  auto run_ours = [&] {
    const auto start = Clock::now();
    std::string printed = tomledit::Document::parse(text)->to_string();
    benchmark::DoNotOptimize(printed);
    ours += Clock::now() - start;
  };
  auto run_theirs = [&] {
    const auto start = Clock::now();
    auto table = toml::parse(text);
    benchmark::DoNotOptimize(table);
    theirs += Clock::now() - start;
  };
  try {
    for (auto _ : state) {
      if (ours_first) {
        run_ours();
        run_theirs();
      } else {
        run_theirs();
        run_ours();
      }
      ours_first = !ours_first;
    }
  } catch (const toml::parse_error& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["tomlpp_us"] = std::chrono::duration<double, std::micro>(theirs).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}
BENCHMARK(BM_ParseAndPrintAgainstTomlPlusPlus)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PrintAfterOneEdit(benchmark::State& state) {
  auto doc = tomledit::Document::parse(document(state));
  doc->set({"section_70", "name"}, "renamed");
  for (auto _ : state) {
    std::string text = doc->to_string();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PrintAfterOneEdit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep glibc from handing the heap back to the system after each iteration: whether it
  // does depends on how freed chunks happen to coalesce, and each time it does the next
  // iteration pays a page fault per 4 KiB it touches again. That is a cost of the loop, not
  // of one parse, and it would fall on one side and not the other.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
