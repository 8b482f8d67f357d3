// databank_bench.cpp - the databank store on a databank of 100,000 entries (about 3 MB)
// whose wanted key stands on the last line, read from the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "databank/data.h"

namespace {

// Keys run from KEY000001 to KEY100000, so the key the lookups want is on the file's last line.
constexpr int kEntries = 100000;

// A scratch prefix holding the databank "bench" in its program folder.
class BenchDatabank {
 public:
  BenchDatabank() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/korvan-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/temp");
    ::setenv("KORVAN_PREFIX", (root_ + "/prefix").c_str(), 1);
    ::setenv("KORVAN_HOME", (root_ + "/home").c_str(), 1);
    ::setenv("TEMP", (root_ + "/temp").c_str(), 1);
    ::unsetenv("XEB");
    // The environment variables are set before the file is written and before any Data call in the
    // benchmarks.
    Fill();
  }
  ~BenchDatabank() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  void Fill() {
    std::string content;
    char line[64];
    for (int i = 1; i <= kEntries; ++i) {
      // Each line is 32 bytes (9 + 1 + 6 + 14 + 2), so 100,000 lines make 3,200,000 bytes; i %
      // 100000 turns entry 100000's value into v00000.
      const int size = std::snprintf(line, sizeof line, "KEY%06d=v%05d-abcdefghijklm\r\n", i, i % 100000);
      content.append(line, static_cast<std::size_t>(size));
    }
    // Binary mode keeps the CR LF endings byte for byte.
    std::ofstream(root_ + "/home/bench", std::ios::binary | std::ios::trunc) << content;
    bytes_ = static_cast<long long>(content.size());
  }
  long long Bytes() const { return bytes_; }

  platform::Environment env;

 private:
  std::string root_;
  long long bytes_ = 0;
};

void BM_QueryLastKey(benchmark::State& state) {
  BenchDatabank databank;
  // This untimed query reads the file once so the timed loop finds it in the page cache.
  Data::Query(databank.env, "bench", "KEY100000");  // into the page cache
  for (auto _ : state) benchmark::DoNotOptimize(Data::Query(databank.env, "bench", "key100000"));
  // Each iteration is counted as the whole file, whatever part the lookup reads.
  state.SetBytesProcessed(state.iterations() * databank.Bytes());
}
BENCHMARK(BM_QueryLastKey)->Unit(benchmark::kMillisecond);

void BM_QueryMissingKey(benchmark::State& state) {
  BenchDatabank databank;
  for (auto _ : state) benchmark::DoNotOptimize(Data::Query(databank.env, "bench", "NOSUCHKEY"));
  state.SetBytesProcessed(state.iterations() * databank.Bytes());
}
BENCHMARK(BM_QueryMissingKey)->Unit(benchmark::kMillisecond);

void BM_SetEntryLastKey(benchmark::State& state) {
  BenchDatabank databank;
  int round = 0;
  // Each round stores a different value (1, 2, 3, ...), so no call writes the value already there.
  for (auto _ : state) Data::SetEntry(databank.env, "bench", "KEY100000", std::to_string(++round));
  state.SetBytesProcessed(state.iterations() * databank.Bytes());
}
BENCHMARK(BM_SetEntryLastKey)->Unit(benchmark::kMillisecond);

void BM_CountLines(benchmark::State& state) {
  BenchDatabank databank;
  for (auto _ : state) benchmark::DoNotOptimize(Data::CountLines(databank.env, "bench"));
  state.SetBytesProcessed(state.iterations() * databank.Bytes());
}
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);

}  // namespace
