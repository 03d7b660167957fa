// Reading and summarising a full journal: a rotated generation just past 4 MiB and a
// current file of 4 MiB, as the Activity pane does after each change.
#include <velloran/journal/doctor.hpp>
#include <velloran/journal/read.hpp>
#include <velloran/journal/writer.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace j = velloran::journal;

j::ArrangedWindow arranged(std::uint32_t number, std::mt19937& rng) {
  j::ArrangedWindow w;
  w.window = number;
  w.pid = static_cast<std::int32_t>(400 + number % 9);
  w.bundle_id = "com.example.application" + std::to_string(number % 9);
  w.frame = j::Rect{static_cast<std::int32_t>(rng() % 1500), static_cast<std::int32_t>(25 + rng() % 900), 700, 900};
  w.owner = j::WorkspaceId::from_index(number % 12);
  w.role = number % 5 == 0 ? j::WindowRole::Floating : j::WindowRole::Tiled;
  w.parked = number % 7 == 0;
  return w;
}

// A day of journal: a snapshot, then diffs, halvorns and recalls, over and over.
void write_generation(const fs::path& path, std::uint64_t& t, std::mt19937& rng) {
  std::string out;
  j::Arrangement arrangement;
  arrangement.displays = {j::Rect{0, 25, 1512, 957}, j::Rect{1512, 0, 2560, 1415}};
  arrangement.active = {j::WorkspaceId::from_index(0), j::WorkspaceId::from_index(5)};
  for (std::uint32_t n = 0; n < 24; ++n) arrangement.windows.push_back(arranged(100 + n, rng));
  std::uint64_t step = 0;
  while (out.size() <= j::ROTATE_BYTES) {
    t += 700 + rng() % 2000;
    j::JournalEvent event;
    switch (step++ % 40) {
      case 0: event = j::event::Snapshot{arrangement}; break;
      case 7: case 21: {
        j::Halvorn h{static_cast<j::HalvornKind>(rng() % 8), static_cast<std::uint32_t>(100 + rng() % 24), "com.example.application3",
                     j::WorkspaceId::from_index(2), j::Rect{1, 2, 3, 4}, std::nullopt};
        event = j::event::Halvorn{step % 2 ? j::HalvornState::Begin : j::HalvornState::End, h, 3000 + rng() % 9000};
        break;
      }
      case 11: event = j::event::Recall{"com.example.application4", static_cast<std::uint32_t>(100 + rng() % 24), j::WorkspaceId{}, false}; break;
      case 13: event = j::event::WrongPlacement{"com.example.application5", 100, j::PlacementSource::Recall,
                                                j::WorkspaceId{}, j::WorkspaceId::from_index(3), 4000};
        break;
      case 17: event = j::event::Remembered{"com.example.application1", 3}; break;
      case 29: event = j::event::MarkedWrong{}; break;
      default: {
        j::event::Diff d;
        auto n = static_cast<std::uint32_t>(100 + rng() % 24);
        j::ArrangedWindow before = arranged(n, rng);
        d.changes.push_back(j::WindowChange{n, before, arranged(n, rng)});
        event = std::move(d);
        break;
      }
    }
    j::encode_into(j::JournalLine{t, std::move(event)}, out);
    out.push_back('\n');
  }
  std::ofstream(path, std::ios::binary) << out;
}

struct Journal {
  Journal() {
    char tmpl[] = "/tmp/velloran-journal-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::mt19937 rng(7);
    std::uint64_t t = 1'700'000'000'000;
    write_generation(dir / "journal.jsonl.1", t, rng);
    write_generation(dir / "journal.jsonl", t, rng);
    now = t;
    paths = {dir / "journal.jsonl.1", dir / "journal.jsonl"};
    bytes = fs::file_size(paths[0]) + fs::file_size(paths[1]);
  }
  ~Journal() { fs::remove_all(dir); }
  fs::path dir;
  std::vector<fs::path> paths;
  std::uint64_t now = 0;
  std::uint64_t bytes = 0;
};

Journal& journal() {
  static Journal j;
  return j;
}

void BM_Read(benchmark::State& state) {
  auto& jn = journal();
  std::size_t records = 0;
  for (auto _ : state) {
    auto result = j::read(jn.paths);
    if (!result || result->skipped != 0) state.SkipWithError("journal did not read cleanly");
    records = result ? result->records.size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jn.bytes));
}

void BM_Summarise(benchmark::State& state) {
  auto& jn = journal();
  auto result = j::read(jn.paths);
  for (auto _ : state) {
    auto summary = j::doctor::Summary::build(result->records, jn.now - 86'400'000, jn.now);
    benchmark::DoNotOptimize(summary);
  }
}

void BM_ReadAndSummarise(benchmark::State& state) {
  auto& jn = journal();
  for (auto _ : state) {
    auto result = j::read(jn.paths);
    auto summary = j::doctor::Summary::build(result->records, jn.now - 86'400'000, jn.now);
    benchmark::DoNotOptimize(summary);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jn.bytes));
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summarise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSummarise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
